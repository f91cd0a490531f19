/*
 * Simulates a microcontroller that a client reaches through numbered registers on an I2C bus.
 * transfer sorts a bus message into a register read or write, while lineChanged follows the reset
 * pin and restarts the simulated firmware. News is latched in m_irq by raise, which pulls the
 * interrupt line low through updateLine; reading the interrupt status hands the bits over and
 * releases the line. The "mcu" control verb lets a test inject news, faults and measurements into
 * the same state. m_mutex guards that state and is taken again by nested calls, so it must be
 * recursive.
 */
#include "BoardMcu.hpp"

#include "Text.hpp"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace sim {

namespace {

// The first byte of a bus message selects one of these. Device status and serial number have
// separate numbers for reading and writing, 34 and 35, 40 and 41.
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
    kSerialSet = 41,
    kButton = 42,
    kRestart = 45,
};

// Bits of the interrupt status word. raise latches them until the status is read, except that
// irqStatus adds kIrqPowerGood from the present level of the feed.
enum Irq : uint16_t {
    kIrqStartupReason = 1u << 0,
    kIrqPowerStatus = 1u << 3,
    kIrqPowerGood = 1u << 4,
    kIrqEvents = 1u << 9,
    kIrqDeviceStatus = 1u << 11,
    kIrqButton = 1u << 12,
};

constexpr uint8_t kStatusNormalBooting = 3;
constexpr uint8_t kStatusShutdown = 6;
constexpr uint8_t kStatusReboot = 8;

// The board's lines the MCU sees.
struct Pin {
    int chip, line;
};
constexpr Pin kUsbHsSwitch{0, 15}; // 1 switches the USB HS port's supply off
constexpr Pin kBootPin{3, 4};
constexpr Pin kResetPin{3, 6}; // high holds the MCU in reset
constexpr Pin kIoFeed{4, 4};
// Fault outputs of the USB switch chips, low on a fault: high on a sound board.
constexpr Pin kUsbFaultPins[] = {{3, 3}, {3, 5}, {3, 7}};

// Appends the low bytes first: put(out, 0x1234, 2) adds 0x34 and then 0x12.
void put(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

// m_supplyMa is computed from m_config, not from the moved-from parameter, so m_config has to be
// declared before it in the class.
BoardMcu::BoardMcu(Board &board, McuConfig config)
    : m_board(board), m_config(std::move(config)), m_supplyMa(m_config.boardType == 1 ? 195 : 230) {}

void BoardMcu::powerOn() {
    std::lock_guard lock(m_mutex);
    for (const Pin &pin : kUsbFaultPins)
        m_board.gpioDrive(pin.chip, pin.line, 1);
    m_deviceStatus = kStatusNormalBooting;
    raise(kIrqStartupReason | kIrqDeviceStatus);
}

void BoardMcu::lineChanged(int chip, int line, int value) {
    if (chip != kResetPin.chip || line != kResetPin.line)
        return;
    std::lock_guard lock(m_mutex);
    // The old level is kept to find the edge: just the change from high to low restarts the
    // firmware, and a repeated low does nothing. The boot pin is sampled at that moment, so it
    // must be set before reset is released.
    const bool wasInReset = m_inReset;
    m_inReset = value != 0;
    if (wasInReset && !m_inReset)
        restart(m_board.gpioValue(kBootPin.chip, kBootPin.line) == 1);
}

// Leaving reset: the boot loader with the boot pin high, else the application,
// which reports one start-up event and a reset as its start-up reason and has
// nothing pending.
void BoardMcu::restart(bool bootLoader) {
    m_bootLoader = bootLoader;
    m_irq = 0;
    m_events.clear();
    // The boot loader path stops after the clearing above and keeps the old device status and
    // start-up reason. The application path overwrites the reason, including one set by "mcu
    // reason".
    if (!bootLoader) {
        m_config.startupReason = m_afterRestart.reason;
        m_deviceStatus = kStatusNormalBooting;
        std::vector<uint8_t> event;
        put(event, m_afterRestart.eventCode, 2);
        event.push_back(1); // set
        event.push_back(0); // information
        put(event, m_afterRestart.eventData, 4);
        // Queues the same 8-byte event as often as m_afterRestart.events says; 0 leaves the queue
        // empty. Code 0x0102 with data 5 gives the bytes 02 01 01 00 05 00 00 00.
        m_events.assign(m_afterRestart.events, event);
        m_irq = m_afterRestart.irq;
    }
    updateLine();
}

bool BoardMcu::fed() const {
    return m_board.gpioValue(kIoFeed.chip, kIoFeed.line) == 1;
}

uint16_t BoardMcu::irqStatus() const {
    // Power good follows the feed and is not stored, so reading the status does not clear it.
    // updateLine looks at m_irq alone, so this bit computed here does not pull the line low.
    return m_irq | (m_config.powerGoodBit && fed() ? kIrqPowerGood : 0);
}

// Readings 7 and 9 depend on a board line: each has a second value for the time its supply is
// switched off. The index is not checked here, so callers must keep it below kReadings.
int32_t BoardMcu::reading(int index) const {
    if (index == 7)
        return fed() ? m_readings[7] : m_feedOff;
    if (index == 9)
        return m_board.gpioValue(kUsbHsSwitch.chip, kUsbHsSwitch.line) == 1 ? m_usbHsOff : m_readings[9];
    return m_readings[index];
}

void BoardMcu::raise(uint16_t bits) {
    m_irq |= bits;
    updateLine();
}

void BoardMcu::updateLine() {
    // The line is active low: it stays at 0 as long as one latched bit is left.
    m_board.gpioDrive(kIrqChip, kIrqLine, m_irq ? 0 : 1);
}

// An empty result means that the register does not exist, and transfer turns it into a failed
// transfer. Two registers change state when read: kEvent removes the oldest event and kIrqStatus
// clears the latched bits.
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
        // An index the MCU does not measure reads 0.
        put(out, parameter < kReadings ? uint32_t(reading(parameter)) : 0u, 4);
        break;
    case kPowerSupply:
        // Parameter 1 adds the I/O board's draw while that board is fed: a base of 195 mA and a
        // draw of 100 mA read as 295.
        put(out,
            parameter == 0   ? uint32_t(m_supplyMv)
            : parameter == 1 ? uint32_t(m_supplyMa + (fed() ? m_config.ioBoardDrawMa : 0))
                             : 0u,
            4);
        break;
    case kPowerStatus:
        put(out, m_powerStatus, 2);
        break;
    case kCommErrors:
        out.assign(m_commErrors, m_commErrors + 6);
        break;
    case kEventCount:
        // Capped because the register has one byte: 300 waiting events read as 255, where a plain
        // cast would give 44.
        out.push_back(static_cast<uint8_t>(std::min<size_t>(m_events.size(), 255)));
        break;
    case kEvent:
        // An empty queue still answers with a full event's length, 8 zero bytes, so the read
        // itself succeeds.
        if (m_events.empty()) {
            out.assign(8, 0);
        } else {
            out = m_events.front();
            m_events.pop_front();
        }
        break;
    case kIrqStatus:
        // Reading the status hands the news over and releases the line.
        put(out, irqStatus(), 2);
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
    // Each writable register accepts one exact data length; another length reaches the false at
    // the end, and the transfer fails.
    if (reg == kDeviceStatusSet && data.size() == 1) {
        m_statusWrites.push_back(data[0]);
        m_deviceStatus = data[0];
        // A shutdown request is confirmed as a device-status change.
        if (data[0] == kStatusShutdown)
            raise(kIrqDeviceStatus);
        return true;
    }
    if (reg == kSerialSet && data.size() == 8) {
        uint64_t serial = 0;
        // Byte 7 is the most significant, so the loop runs downwards, matching the order in which
        // put sends the number out. A corrupted write flips the lowest bit, turning 0x10 into
        // 0x11, so reading back shows a mismatch.
        for (int i = 7; i >= 0; --i)
            serial = serial << 8 | data[i];
        m_config.serial = m_corruptSerialWrites ? serial ^ 1 : serial;
        return true;
    }
    if (reg == kRestart && data.size() == 2) {
        // The two bytes act as a key against accidental restarts. An accepted request is counted
        // and shown in the device status, but queue and mode stay as they are until the reset pin
        // moves.
        if (data[0] != 0x55 || data[1] != 0xAA)
            return false;
        ++m_restartRequests;
        m_deviceStatus = kStatusReboot;
        return true;
    }
    return false;
}

bool BoardMcu::transfer(std::vector<I2cMessage> &messages) {
    {
        std::lock_guard lock(m_mutex);
        if (!answering())
            return false; // held in reset, or the boot loader: no acknowledge
    }
    // A register read: [reg, param low, param high, 0] then a read; a bare
    // register pointer (a system tool's word read) reads with parameter 0.
    const size_t pointer = messages.empty() ? 0 : messages[0].data.size();
    // The fourth pointer byte is accepted whatever its value. With the bytes 18, 7, 0, 0 the
    // register is kVoltage and the parameter 7.
    if (messages.size() == 2 && !messages[0].read && messages[1].read && (pointer == 4 || pointer == 1)) {
        uint8_t reg = messages[0].data[0];
        uint16_t parameter = pointer == 4 ? static_cast<uint16_t>(messages[0].data[1] | (messages[0].data[2] << 8)) : 0;
        {
            std::lock_guard lock(m_mutex);
            auto failing = m_failingReads.find(reg);
            if (failing != m_failingReads.end() && failing->second > 0) {
                // A count of 2 fails two reads: the first leaves 1, the second reaches 0 and drops
                // the entry, and the third succeeds. The check comes before readRegister, so a
                // failed read consumes no event or interrupt bits.
                if (--failing->second == 0)
                    m_failingReads.erase(failing);
                return false;
            }
        }
        std::vector<uint8_t> value = readRegister(reg, parameter);
        if (value.empty())
            return false;
        auto &out = messages[1].data;
        // The client's buffer sets the length: a longer one is filled with zeros, a shorter one
        // cuts the value. A short read of kEvent has still removed the whole event.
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

// What the application reports after its next restarts by the pins (m_mutex
// held): "after-restart reason <n> | event <code> <data> <count> | irq <bits>".
std::string BoardMcu::afterRestartCommand(const std::vector<std::string> &a) {
    auto arg = [&a](size_t i, int64_t min, int64_t max) {
        return i < a.size() ? text::number(a[i], min, max) : std::nullopt;
    };
    const std::string what = a.size() > 1 ? a[1] : "";
    if (what == "reason" && a.size() == 3) {
        if (auto reason = arg(2, 0, 255)) {
            m_afterRestart.reason = uint8_t(*reason);
            return "ok";
        }
    } else if (what == "event" && a.size() == 5) {
        // The three words are checked before one of them is stored, so a bad command leaves the
        // earlier settings intact.
        auto code = arg(2, 0, 0xFFFF), data = arg(3, 0, 0xFFFFFFFF), count = arg(4, 0, 255);
        if (code && data && count) {
            m_afterRestart.eventCode = uint16_t(*code);
            m_afterRestart.eventData = uint32_t(*data);
            m_afterRestart.events = uint8_t(*count);
            return "ok";
        }
    } else if (what == "irq" && a.size() == 3) {
        if (auto bits = arg(2, 0, 0xFFFF)) {
            m_afterRestart.irq = uint16_t(*bits);
            return "ok";
        }
    }
    return "error usage: mcu after-restart reason <n> | event <code> <data> <count> | irq <bits>";
}

// The measurements and counters a test sets (m_mutex held).
std::string BoardMcu::setCommand(const std::vector<std::string> &a) {
    auto arg = [&a](size_t i, int64_t min, int64_t max) {
        return i < a.size() ? text::number(a[i], min, max) : std::nullopt;
    };
    const std::string &what = a[0];
    if (what == "reading") {
        auto index = arg(1, 0, kReadings - 1), value = arg(2, INT32_MIN, INT32_MAX);
        if (!index || !value || a.size() != 3)
            return "error usage: mcu reading <index 0-9> <value>";
        m_readings[*index] = int32_t(*value);
        return "ok";
    }
    if (what == "reading-off") {
        // The range lets 8 through, so the next line has to exclude it.
        auto index = arg(1, 7, 9), value = arg(2, INT32_MIN, INT32_MAX);
        if (!index || *index == 8 || !value || a.size() != 3)
            return "error usage: mcu reading-off <7|9> <value>";
        (*index == 7 ? m_feedOff : m_usbHsOff) = int32_t(*value);
        return "ok";
    }
    if (what == "supply") {
        auto index = arg(1, 0, 1), value = arg(2, INT32_MIN, INT32_MAX);
        if (!index || !value || a.size() != 3)
            return "error usage: mcu supply <0|1> <value>";
        (*index == 0 ? m_supplyMv : m_supplyMa) = int32_t(*value);
        return "ok";
    }
    if (what == "io-draw") {
        auto value = arg(1, INT32_MIN, INT32_MAX);
        if (!value || a.size() != 2)
            return "error usage: mcu io-draw <mA>";
        m_config.ioBoardDrawMa = int32_t(*value);
        return "ok";
    }
    if (what == "comm-errors") {
        auto itErrors = arg(1, 0, 0xFFFF), lastIt = arg(2, 0, 255), frameErrors = arg(3, 0, 0xFFFF),
             lastCmd = arg(4, 0, 255);
        if (!itErrors || !lastIt || !frameErrors || !lastCmd || a.size() != 5)
            return "error usage: mcu comm-errors <interrupt errors> <last interrupt error> <frame errors> "
                   "<last command error>";
        // Builds the 6 bytes that kCommErrors returns: the arguments 258 3 1 4 give 02 01 03 01 00
        // 04.
        std::vector<uint8_t> record;
        put(record, uint64_t(*itErrors), 2);
        record.push_back(uint8_t(*lastIt));
        put(record, uint64_t(*frameErrors), 2);
        record.push_back(uint8_t(*lastCmd));
        std::copy(record.begin(), record.end(), m_commErrors);
        return "ok";
    }
    if (what == "serial-writes" && a.size() == 2 && (a[1] == "exact" || a[1] == "corrupt")) {
        m_corruptSerialWrites = a[1] == "corrupt";
        return "ok";
    }
    return "error usage: mcu serial-writes exact|corrupt";
}

void BoardMcu::registerCommands(ControlServer &control) {
    control.registerCommand("mcu", [this](const std::vector<std::string> &a) -> std::string {
        auto arg = [&a](size_t i, int64_t min, int64_t max) {
            return i < a.size() ? text::number(a[i], min, max) : std::nullopt;
        };
        if (a.empty())
            return "error usage: mcu reg|button|event|reason|power|irq|status|writes|restarts|line|fail-reg|mode|"
                   "reading|reading-off|supply|io-draw|comm-errors|serial-writes|after-restart ...";
        const std::string &what = a[0];
        // Held for the whole request, including setCommand and afterRestartCommand, which take no
        // lock themselves. readRegister and raise also run under it.
        std::lock_guard lock(m_mutex);
        if (what == "reg") {
            // Peeks without side effects where a read would consume news.
            auto reg = arg(1, 0, 255);
            auto param = a.size() > 2 ? arg(2, 0, 0xFFFF) : std::optional<int64_t>(0);
            if (!reg || !param)
                return "error usage: mcu reg <register> [parameter]";
            // Low byte first, as put writes it, so the text matches a bus read; m_irq and the line
            // stay untouched.
            if (*reg == kIrqStatus)
                return "ok " + text::hex({uint8_t(irqStatus()), uint8_t(irqStatus() >> 8)});
            if (*reg == kEvent)
                return "ok " + (m_events.empty() ? text::hex(std::vector<uint8_t>(8, 0)) : text::hex(m_events.front()));
            // Goes straight to readRegister, so it works in reset and in the boot loader too and
            // does not use up the failures set by fail-reg.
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
            // Raised after the event is queued, so a client woken by the line finds it there.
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
            // Acts like a change made by the MCU itself: it raises the interrupt but is not listed
            // by "writes", which shows what came over the bus.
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
        // Reset is tested first, because m_bootLoader keeps the result of the last restart while
        // the pin is held.
        if (what == "mode")
            return std::string("ok ") + (m_inReset ? "reset" : m_bootLoader ? "boot-loader" : "application");
        if (what == "after-restart")
            return afterRestartCommand(a);
        // A name added here needs its own branch in setCommand as well; without one it ends in the
        // usage text of serial-writes.
        if (what == "reading" || what == "reading-off" || what == "supply" || what == "io-draw" ||
            what == "comm-errors" || what == "serial-writes")
            return setCommand(a);
        if (what == "line")
            return "ok " + std::to_string(m_board.gpioValue(kIrqChip, kIrqLine));
        return "error unknown mcu request " + what;
    });
}

} // namespace sim
