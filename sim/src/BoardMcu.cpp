#include "BoardMcu.hpp"

#include "Text.hpp"

#include <sstream>

namespace sim {

namespace {

enum Reg : uint8_t {
    kFwVersion = 6,
    kHwInfo = 8,
    kEndianness = 10,
    kStartupReason = 12,
    kPllStatus = 14,
    kStackStatus = 16,
    kVoltage = 18,
    kPowerSupply = 20,
    kPowerStatus = 22,
    kCommErrors = 24,
    kEventCount = 26,
    kEvent = 28,
    kIrqStatus = 32,
    kDeviceStatus = 34,
    kDeviceStatusSet = 35,
    kMac = 38,
    kSerial = 40,
    kButton = 42,
    kRestart = 45,
};

enum Irq : uint16_t {
    kIrqStartupReason = 1u << 0,
    kIrqPowerStatus = 1u << 3,
    kIrqEvents = 1u << 9,
    kIrqDeviceStatus = 1u << 11,
    kIrqButton = 1u << 12,
};

constexpr uint8_t kStatusNormalBooting = 3;
constexpr uint8_t kStatusShutdown = 6;
constexpr uint8_t kStatusReboot = 8;

void put(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

BoardMcu::BoardMcu(Board &board, McuConfig config) : m_board(board), m_config(std::move(config)) {}

void BoardMcu::powerOn() {
    std::lock_guard lock(m_mutex);
    m_deviceStatus = kStatusNormalBooting;
    raise(kIrqStartupReason | kIrqDeviceStatus);
}

void BoardMcu::raise(uint16_t bits) {
    m_irq |= bits;
    updateLine();
}

void BoardMcu::updateLine() {
    m_board.gpioDrive(kIrqChip, kIrqLine, m_irq ? 0 : 1);
}

std::vector<uint8_t> BoardMcu::readRegister(uint8_t reg, uint16_t parameter) {
    std::lock_guard lock(m_mutex);
    std::vector<uint8_t> out;
    switch (reg) {
    case kFwVersion:
        out.assign(m_config.fwVersion, m_config.fwVersion + 4);
        break;
    case kHwInfo:
        put(out, m_config.hwVersion, 4);
        out.push_back(m_config.boardType);
        break;
    case kEndianness:
        put(out, 0x12345678, 4);
        break;
    case kStartupReason:
        out.push_back(m_config.startupReason);
        break;
    case kPllStatus:
    case kStackStatus:
        out.push_back(0);
        break;
    case kVoltage:
        // Millivolts of the selected rail; the firmware does not interpret them.
        put(out, 1000u + parameter, 4);
        break;
    case kPowerSupply:
        put(out, parameter == 0 ? 24000u : 5000u, 4);
        break;
    case kPowerStatus:
        put(out, m_powerStatus, 2);
        break;
    case kCommErrors:
        out.assign(6, 0);
        break;
    case kEventCount:
        out.push_back(static_cast<uint8_t>(std::min<size_t>(m_events.size(), 255)));
        break;
    case kEvent:
        if (m_events.empty()) {
            out.assign(8, 0);
        } else {
            out = m_events.front();
            m_events.pop_front();
        }
        break;
    case kIrqStatus:
        // Reading the status hands the news over and releases the line.
        put(out, m_irq, 2);
        m_irq = 0;
        updateLine();
        break;
    case kDeviceStatus:
        out.push_back(m_deviceStatus);
        break;
    case kMac:
        out = m_config.mac;
        break;
    case kSerial:
        put(out, m_config.serial, 8);
        break;
    case kButton:
        out = {m_buttonState, m_buttonDuration};
        break;
    default:
        break; // no such register
    }
    return out;
}

bool BoardMcu::writeRegister(uint8_t reg, const std::vector<uint8_t> &data) {
    std::lock_guard lock(m_mutex);
    if (reg == kDeviceStatusSet && data.size() == 1) {
        m_statusWrites.push_back(data[0]);
        m_deviceStatus = data[0];
        // A shutdown request is confirmed as a device-status change.
        if (data[0] == kStatusShutdown)
            raise(kIrqDeviceStatus);
        return true;
    }
    if (reg == kRestart && data.size() == 2) {
        if (data[0] != 0x55 || data[1] != 0xAA)
            return false;
        ++m_restartRequests;
        m_deviceStatus = kStatusReboot;
        return true;
    }
    return false;
}

bool BoardMcu::transfer(std::vector<I2cMessage> &messages) {
    // A register read: [reg, param low, param high, 0] then a read; a bare
    // register pointer (a system tool's word read) reads with parameter 0.
    const size_t pointer = messages.empty() ? 0 : messages[0].data.size();
    if (messages.size() == 2 && !messages[0].read && messages[1].read && (pointer == 4 || pointer == 1)) {
        uint8_t reg = messages[0].data[0];
        uint16_t parameter = pointer == 4 ? static_cast<uint16_t>(messages[0].data[1] | (messages[0].data[2] << 8)) : 0;
        {
            std::lock_guard lock(m_mutex);
            auto failing = m_failingReads.find(reg);
            if (failing != m_failingReads.end() && failing->second > 0) {
                if (--failing->second == 0)
                    m_failingReads.erase(failing);
                return false;
            }
        }
        std::vector<uint8_t> value = readRegister(reg, parameter);
        if (value.empty())
            return false;
        auto &out = messages[1].data;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = i < value.size() ? value[i] : 0;
        return true;
    }
    // A register write: [reg, data...].
    if (messages.size() == 1 && !messages[0].read && !messages[0].data.empty()) {
        const auto &d = messages[0].data;
        return writeRegister(d[0], std::vector<uint8_t>(d.begin() + 1, d.end()));
    }
    return false;
}

void BoardMcu::registerCommands(ControlServer &control) {
    control.registerCommand("mcu", [this](const std::vector<std::string> &a) -> std::string {
        auto arg = [&a](size_t i, int64_t min, int64_t max) {
            return i < a.size() ? text::number(a[i], min, max) : std::nullopt;
        };
        if (a.empty())
            return "error usage: mcu reg|button|event|reason|power|irq|status|writes|restarts|line|fail-reg ...";
        const std::string &what = a[0];
        std::lock_guard lock(m_mutex);
        if (what == "reg") {
            // Peeks without side effects where a read would consume news.
            auto reg = arg(1, 0, 255);
            auto param = a.size() > 2 ? arg(2, 0, 0xFFFF) : std::optional<int64_t>(0);
            if (!reg || !param)
                return "error usage: mcu reg <register> [parameter]";
            if (*reg == kIrqStatus)
                return "ok " + text::hex({uint8_t(m_irq), uint8_t(m_irq >> 8)});
            if (*reg == kEvent)
                return "ok " + (m_events.empty() ? text::hex(std::vector<uint8_t>(8, 0)) : text::hex(m_events.front()));
            auto value = readRegister(uint8_t(*reg), uint16_t(*param));
            return value.empty() ? "error no such register" : "ok " + text::hex(value);
        }
        if (what == "button") {
            auto state = arg(1, 0, 255), duration = arg(2, 0, 255);
            if (!state || !duration || a.size() != 3)
                return "error usage: mcu button <state> <duration>";
            m_buttonState = uint8_t(*state);
            m_buttonDuration = uint8_t(*duration);
            raise(kIrqButton);
            return "ok";
        }
        if (what == "event") {
            auto code = arg(1, 0, 0xFFFF), dir = arg(2, 0, 255), severity = arg(3, 0, 255),
                 data = arg(4, 0, 0xFFFFFFFF);
            if (!code || !dir || !severity || !data || a.size() != 5)
                return "error usage: mcu event <code> <direction> <severity> <data>";
            std::vector<uint8_t> event;
            put(event, uint64_t(*code), 2);
            event.push_back(uint8_t(*dir));
            event.push_back(uint8_t(*severity));
            put(event, uint64_t(*data), 4);
            m_events.push_back(event);
            raise(kIrqEvents);
            return "ok";
        }
        if (what == "reason") {
            auto reason = arg(1, 0, 255);
            if (!reason || a.size() != 2)
                return "error usage: mcu reason <value>";
            m_config.startupReason = uint8_t(*reason);
            raise(kIrqStartupReason);
            return "ok";
        }
        if (what == "power") {
            auto bits = arg(1, 0, 0xFFFF);
            if (!bits || a.size() != 2)
                return "error usage: mcu power <status bits>";
            m_powerStatus = uint16_t(*bits);
            raise(kIrqPowerStatus);
            return "ok";
        }
        if (what == "irq") {
            auto bits = arg(1, 0, 0xFFFF);
            if (!bits || a.size() != 2)
                return "error usage: mcu irq <bits>";
            raise(uint16_t(*bits));
            return "ok";
        }
        if (what == "status") {
            if (a.size() == 1)
                return "ok " + std::to_string(m_deviceStatus);
            auto status = arg(1, 0, 255);
            if (!status || a.size() != 2)
                return "error usage: mcu status [value]";
            m_deviceStatus = uint8_t(*status);
            raise(kIrqDeviceStatus);
            return "ok";
        }
        if (what == "writes") {
            std::string out = "ok";
            for (uint8_t v : m_statusWrites)
                out += " " + std::to_string(v);
            return out;
        }
        if (what == "fail-reg") {
            // The next <count> reads of one register fail (0 ends a fault).
            auto reg = arg(1, 0, 255), count = arg(2, 0, 1000000);
            if (!reg || !count || a.size() != 3)
                return "error usage: mcu fail-reg <register> <count>";
            if (*count == 0)
                m_failingReads.erase(uint8_t(*reg));
            else
                m_failingReads[uint8_t(*reg)] = unsigned(*count);
            return "ok";
        }
        if (what == "restarts")
            return "ok " + std::to_string(m_restartRequests);
        if (what == "line")
            return "ok " + std::to_string(m_board.gpioValue(kIrqChip, kIrqLine));
        return "error unknown mcu request " + what;
    });
}

} // namespace sim
