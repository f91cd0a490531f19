/*
 * Simulates an I/O-board microcontroller as an SPI chip: transfer() checks a frame's shape, then
 * handleWrite() or handleRead() works on the stored state according to the command's lowest bit. A
 * control client reads and changes the same state through control(), and news is reported with
 * raise(), which sets status bits and lets updateLine() drive the interrupt line. On the fed
 * variant, pin changes reported to lineChanged() decide whether the controller runs and restart it
 * through start(). m_mutex guards the state; transfer(), control(), powerOn() and lineChanged()
 * take it, and the private helpers expect it to be held.
 */
#include "simio/IoBoard.hpp"

#include "LoopFixture.hpp"
#include "sim/ControlServer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace simio {
namespace {

using simchips::arg;
using simchips::hex;

// Bits of the interrupt status word. raise() sets them, command 39 chooses which of them reach the
// line, and command 52 reads and clears them.
constexpr uint16_t kIrqStartUp = 0x0001;
constexpr uint16_t kIrqInputs = 0x0004;
constexpr uint16_t kIrqEvent = 0x0200;
constexpr uint16_t kIrqAnalog = 0x0800;
constexpr uint32_t kChannelMask = 0x00FFFFFF;
// Channels 12 to 23, the ones that board type 2 accepts as outputs.
constexpr uint32_t kTypeUOutputs = 0x00FFF000;

// The MCU's pins on the main board (chip, line).
constexpr int kFeedChip = 4, kFeedLine = 4;
constexpr int kResetChip = 3, kResetLine = 15; // low holds the MCU in reset
constexpr int kBootChip = 4, kBootLine = 5;    // high: the boot loader starts

// What a sound board measures on the production fixture (command 18): 3.3 V,
// 7.5 V, -7.5 V, 15 V, -15 V, main and GPIO 24 V, 48 V (mV), the MCU's
// temperature (0.1 degrees C), the two ADC references (mV).
constexpr int32_t kFixtureVoltages[] = {3300, 7500, -7500, 15000, -15000, 24000, 24000, 48000, 300, 2500, 2500, 0};

// One entry of the command set; the length checks in handleWrite() and handleRead() work from it.
// channels is 0 where perChannel is false and is not used then.
struct Command {
    uint8_t code;
    uint8_t length; // data bytes, or bytes per channel
    bool perChannel;
    int channels; // channels a per-channel command addresses
};

// Odd codes are writes and even codes are reads. A code added here also needs a case in
// handleWrite() or handleRead(), or it is refused by their default branch.
constexpr Command kCommands[] = {
    {6, 4, false, 0},  {8, 2, false, 0},  {10, 4, false, 0}, {12, 1, false, 0}, {14, 1, false, 0}, {16, 1, false, 0},
    {18, 4, true, 12}, {20, 2, false, 0}, {22, 6, false, 0}, {23, 0, false, 0}, {24, 4, false, 0}, {26, 8, false, 0},
    {30, 4, false, 0}, {31, 4, false, 0}, {32, 4, false, 0}, {33, 4, false, 0}, {35, 5, true, 24}, {37, 15, true, 24},
    {38, 2, false, 0}, {39, 2, false, 0}, {40, 1, false, 0}, {41, 1, false, 0}, {44, 2, true, 24}, {46, 2, true, 24},
    {48, 4, false, 0}, {50, 4, false, 0}, {51, 4, false, 0}, {52, 2, false, 0}, {56, 4, false, 0},
};

const Command *find(uint8_t code) {
    for (const Command &c : kCommands)
        if (c.code == code)
            return &c;
    return nullptr;
}

// Appends the low bytes of value, least significant first: 0x12345678 with 4 bytes gives 78 56 34
// 12. A negative voltage keeps its two's-complement pattern.
void putLe(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The caller must make sure that four bytes exist from at onwards; handleWrite() does so with its
// length check before decoding.
uint32_t le32(const std::vector<uint8_t> &d, size_t at = 0) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

} // namespace

IoBoard::IoBoard(sim::Board &board, IoBoardConfig config)
    : m_board(board), m_config(config), m_loop(std::make_unique<LoopFixture>()) {
    // Negative readings are stored as their 32-bit pattern, and get() casts them back to signed.
    // Without the fixture the voltages stay zero until the control client sets them.
    if (m_config.fedByBoard)
        for (int i = 0; i < kVoltages; ++i)
            m_voltages[i] = uint32_t(kFixtureVoltages[i]);
}

IoBoard::~IoBoard() = default;

void IoBoard::powerOn() {
    std::lock_guard lock(m_mutex);
    if (!m_config.fedByBoard) {
        raise(kIrqStartUp);
        return;
    }
    // The pins may have reached their levels before this object listened, so they are read here
    // instead of waiting for a change.
    m_powered = m_board.gpioValue(kFeedChip, kFeedLine) == 1;
    m_inReset = m_board.gpioValue(kResetChip, kResetLine) == 0;
    if (m_powered && !m_inReset)
        start();
}

// The feed and the reset and boot-select pins (production fixture only).
void IoBoard::lineChanged(int chip, int line, int value) {
    if (!m_config.fedByBoard)
        return;
    const bool feed = chip == kFeedChip && line == kFeedLine;
    const bool reset = chip == kResetChip && line == kResetLine;
    // Other lines are dropped before the lock is taken. The boot-select pin is not followed
    // either: start() samples it, so a change counts from the next start.
    if (!feed && !reset)
        return;
    std::lock_guard lock(m_mutex);
    const bool wasRunning = m_powered && !m_inReset;
    if (feed)
        m_powered = value != 0;
    else
        m_inReset = value == 0;
    const bool running = m_powered && !m_inReset;
    // Starting needs both feed and released reset, in either order, and happens on the transition:
    // a repeated write of the same level does not wipe the configuration.
    if (running && !wasRunning) {
        start();
    } else if (!m_powered && feed) {
        m_bootLoader = false;
        m_intStatus = 0;
        updateLine();
    }
}

// The MCU leaves reset: its boot loader when the boot-select pin is high,
// else its application, which starts from its power-on configuration and
// reports a hardware reset.
void IoBoard::start() {
    m_bootLoader = m_board.gpioValue(kBootChip, kBootLine) == 1;
    m_direction = m_enabled = m_outputs = 0;
    m_outputConfig = {};
    m_analogConfig = {};
    // The mask is cleared before the start-up bit is raised, so that bit stays pending with the
    // line high until the firmware unmasks it with command 39.
    m_intMask = 0;
    m_intStatus = 0;
    m_events.clear();
    if (!m_bootLoader) {
        m_startupReason = m_reasonAfterStart;
        raise(kIrqStartUp);
    }
    // Needed for the boot loader, where raise() is not called: a line still low from before the
    // restart goes high again.
    updateLine();
    m_log.add(m_bootLoader ? "started: boot loader" : "started: application");
}

std::string IoBoard::mode() const {
    if (!m_config.fedByBoard)
        return "application";
    return !m_powered ? "off" : m_inReset ? "reset" : m_bootLoader ? "boot-loader" : "application";
}

// An input channel takes its voltage from the loop fixture when that supplies one. The loop is
// told which channels really drive: those that are outputs, enabled and switched on. Otherwise the
// value set by the control client counts.
uint16_t IoBoard::analogVoltage(int channel) const {
    const bool input = !(m_direction >> channel & 1);
    if (input)
        if (auto mv = m_loop->inputMv(channel, m_direction & m_enabled & m_outputs))
            return *mv;
    return m_analogVoltage[channel];
}

void IoBoard::raise(uint16_t bits) {
    m_intStatus |= bits;
    updateLine();
}

void IoBoard::updateLine() {
    // The line is active low: it is 0 while a status bit is also set in the mask. Status 0x0004
    // with mask 0x0001 leaves it at 1. Whoever changes either word must call this afterwards.
    m_board.gpioDrive(kIrqChip, kIrqLine, (m_intStatus & m_intMask) ? 0 : 1);
}

bool IoBoard::transfer(sim::SpiMessage &message) {
    std::lock_guard lock(m_mutex);
    std::string why;
    bool ok = false;
    // A frame is two transfers, the prologue and the data. cmd falls back to 0 for other shapes,
    // so the log lines below have a number to show.
    const bool shaped = message.transfers.size() == 2 && !message.transfers[0].tx.empty();
    const uint8_t cmd = shaped ? message.transfers[0].tx[0] : 0;
    if (!answering()) {
        // Nobody drives the bus: the firmware reads zeros.
        for (auto &t : message.transfers)
            std::fill(t.rx.begin(), t.rx.end(), 0);
        m_log.add("cmd " + std::to_string(cmd) + " not answered: " + mode());
        // Success is returned because a silent chip does not make an SPI transfer fail; the
        // firmware has to notice the zeros itself. Such frames are not counted as refused.
        return true;
    }
    if (!shaped) {
        why = "not a prologue and data";
    } else if (simchips::Faults::take(m_faults.fail)) {
        m_log.add("cmd " + std::to_string(cmd) + " failed (injected)");
        return false;
    } else {
        const auto &prologue = message.transfers[0].tx;
        auto &data = message.transfers[1];
        const bool write = cmd & 1;
        // A write prologue is the command and a second byte; a read prologue has three more bytes,
        // which must be zero.
        if (prologue.size() != (write ? 2u : 5u) || (!write && (prologue[2] | prologue[3] | prologue[4]) != 0)) {
            why = "bad prologue";
        } else if (write) {
            ok = handleWrite(cmd, prologue[1], data.tx, why);
            if (ok)
                m_log.add("cmd " + std::to_string(cmd) + " " + std::to_string(prologue[1]) + " w " + hex(data.tx));
        } else {
            std::vector<uint8_t> answer;
            ok = handleRead(cmd, prologue[1], data.rx.size(), answer, why);
            // The answer must fill the data transfer exactly, since rx has the size the master
            // clocked.
            if (ok && answer.size() != data.rx.size()) {
                ok = false;
                why = "length " + std::to_string(data.rx.size()) + " for an answer of " + std::to_string(answer.size());
            }
            if (ok) {
                // Injected garbage keeps the right length and spoils just the content, starting
                // A5, 9E, D3. The log shows the spoiled bytes, as the firmware received them.
                if (simchips::Faults::take(m_faults.garbage))
                    for (size_t i = 0; i < answer.size(); ++i)
                        answer[i] = static_cast<uint8_t>(0xA5 ^ (i * 0x3B));
                data.rx = answer;
                m_log.add("cmd " + std::to_string(cmd) + " " + std::to_string(prologue[1]) + " r " + hex(answer));
            }
        }
    }
    if (!ok) {
        ++m_refused;
        m_log.add("cmd " + std::to_string(cmd) + " refused: " + why);
    }
    return ok;
}

bool IoBoard::handleWrite(uint8_t cmd, uint8_t second, const std::vector<uint8_t> &data, std::string &why) {
    const Command *c = find(cmd);
    if (c == nullptr) {
        why = "unknown command";
        return false;
    }
    // For per-channel commands the second byte is the first channel. Command 35 with 5 bytes per
    // channel, starting at 22, accepts 10 bytes (22 + 2 = 24) and refuses 15 (25 is past 24).
    if (c->perChannel) {
        if (data.size() % c->length != 0 || data.empty() || second + data.size() / c->length > size_t(c->channels)) {
            why = "channels past the board";
            return false;
        }
    } else if (data.size() != c->length || second != c->length + 2) {
        why = "length does not match";
        return false;
    }
    const bool typeU = m_config.boardType == 2;
    switch (cmd) {
    case 23:
        m_commErrors.fill(0);
        break;
    case 31: {
        uint32_t word = le32(data);
        // The check comes before the assignment, so a refused word leaves the old directions in
        // force. Type 2 accepts bits 12 to 23, other types bits 0 to 23.
        if ((word & ~kChannelMask) || (typeU && (word & ~kTypeUOutputs))) {
            why = "direction outside the board's outputs";
            return false;
        }
        m_direction = word;
        break;
    }
    case 33: {
        uint32_t word = le32(data);
        if (word & ~kChannelMask) {
            why = "enable bits above 23";
            return false;
        }
        m_enabled = word;
        break;
    }
    case 35:
        for (size_t i = 0; i < data.size() / 5; ++i)
            std::memcpy(m_outputConfig[second + i].data(), data.data() + 5 * i, 5);
        break;
    case 37:
        for (size_t i = 0; i < data.size() / 15; ++i)
            std::memcpy(m_analogConfig[second + i].data(), data.data() + 15 * i, 15);
        break;
    case 39:
        m_intMask = static_cast<uint16_t>(data[0] | data[1] << 8);
        // Unmasking a bit that is already pending pulls the line low at once, without a new event.
        updateLine();
        break;
    case 41:
        m_flexRelay = data[0];
        break;
    case 51: {
        uint32_t word = le32(data);
        if ((word & ~kChannelMask) || (typeU && (word & ~kTypeUOutputs))) {
            why = "output outside the board's outputs";
            return false;
        }
        // The word is stored whatever the directions and enables say; analogVoltage() combines the
        // three when the loop asks what is driven.
        m_outputs = word;
        break;
    }
    default:
        why = "not a write command";
        return false;
    }
    return true;
}

bool IoBoard::handleRead(uint8_t cmd, uint8_t second, size_t want, std::vector<uint8_t> &out, std::string &why) {
    const Command *c = find(cmd);
    if (c == nullptr || (cmd & 1)) {
        why = "unknown command";
        return false;
    }
    // As with writes, the second byte counts the whole frame, here with a prologue of five:
    // command 30 returns 4 bytes, so it must be 9.
    if (!c->perChannel && second != c->length + 5) {
        why = "length does not match";
        return false;
    }
    switch (cmd) {
    case 6:
        out.assign(m_fw.begin(), m_fw.end());
        break;
    case 8:
        out = {m_config.boardType, m_config.hwVersion};
        break;
    case 10:
        putLe(out, 0x12345678, 4);
        break;
    case 12:
        out = {m_startupReason};
        break;
    case 14:
        out = {m_pll};
        break;
    case 16:
        out = {m_stack};
        break;
    case 20:
        putLe(out, m_voltageStatus, 2);
        break;
    case 22:
        out.assign(m_commErrors.begin(), m_commErrors.end());
        break;
    case 24:
        putLe(out, m_events.size(), 4);
        break;
    case 26:
        // Hands out the oldest event and removes it; an empty queue answers eight zeros. Command
        // 24 gives the count beforehand. The event interrupt bit is left alone, since command 52
        // clears it.
        if (m_events.empty()) {
            out.assign(8, 0);
        } else {
            out.assign(m_events.front().begin(), m_events.front().end());
            m_events.pop_front();
        }
        break;
    case 30:
        putLe(out, m_direction, 4);
        break;
    case 32:
        putLe(out, m_enabled, 4);
        break;
    case 38:
        putLe(out, m_intMask, 2);
        break;
    case 40:
        out = {m_flexRelay};
        break;
    case 48:
        putLe(out, m_inputs, 4);
        break;
    case 50:
        putLe(out, m_outputs, 4);
        break;
    case 52:
        putLe(out, m_intStatus, 2);
        // Reading takes over the pending news, so the line goes high until something is raised
        // again. The control client's "get status" looks without clearing.
        m_intStatus = 0; // read to clear
        updateLine();
        break;
    case 56:
        putLe(out, m_analogInputs, 4);
        break;
    case 18:
    case 44:
    case 46:
        break; // per channel, below

    default:
        why = "not a read command";
        return false;
    }
    if (c->perChannel) {
        // want is the size of the data transfer and decides how many channels are answered:
        // command 44 from channel 3 with 4 bytes returns channels 3 and 4.
        if (want == 0 || want % c->length != 0 || second + want / c->length > size_t(c->channels)) {
            why = "channels past the board";
            return false;
        }
        for (size_t ch = second; ch < second + want / c->length; ++ch) {
            if (cmd == 18)
                putLe(out, m_voltages[ch], 4);
            else
                putLe(out, cmd == 44 ? m_analogResult[ch] : analogVoltage(int(ch)), 2);
        }
    }
    return true;
}

} // namespace simio

namespace simio {

std::string IoBoard::get(const std::vector<std::string> &a) {
    const std::string &name = a[1];
    // Parsed up front for the fields that need a channel; the others ignore a missing or bad one.
    auto channel = arg(a, 2, 0, kChannels - 1);
    if (name == "outconfig" || name == "anaconfig") {
        if (!channel)
            return "error usage: io get " + name + " <channel 0-23>";
        return "ok " + (name == "outconfig" ? hex(m_outputConfig[*channel].data(), 5)
                                            : hex(m_analogConfig[*channel].data(), 15));
    }
    if (name == "analog" || name == "analog-voltage" || name == "voltage") {
        if (!channel || (name == "voltage" && *channel >= kVoltages))
            return "error usage: io get " + name + " <channel>";
        // The cast makes a stored negative voltage print with its sign, for example -7500 and not
        // 4294959796.
        int64_t v = name == "analog"    ? m_analogResult[*channel]
                    : name == "voltage" ? int32_t(m_voltages[*channel])
                                        : analogVoltage(int(*channel));
        return "ok " + std::to_string(v);
    }
    if (name == "fw")
        return "ok " + hex(m_fw.data(), 4);
    if (name == "mode")
        return "ok " + mode();
    if (name == "fixture")
        return "ok " + m_loop->describe();
    if (name == "comm-errors")
        return "ok " + hex(m_commErrors.data(), 6);
    const std::pair<const char *, int64_t> words[] = {
        {"type", m_config.boardType},
        {"hw", m_config.hwVersion},
        {"startup", m_startupReason},
        {"pll", m_pll},
        {"stack", m_stack},
        {"voltage-status", m_voltageStatus},
        {"events", int64_t(m_events.size())},
        {"direction", m_direction},
        {"enabled", m_enabled},
        {"mask", m_intMask},
        {"status", m_intStatus},
        {"relay", m_flexRelay},
        {"inputs", m_inputs},
        {"output", m_outputs},
        {"analog-inputs", m_analogInputs},
        {"refused", int64_t(m_refused)},
        {"line", m_board.gpioValue(kIrqChip, kIrqLine)},
    };
    for (const auto &[n, v] : words)
        if (name == n)
            return "ok " + std::to_string(v);
    return "error unknown field " + name;
}

std::string IoBoard::set(const std::vector<std::string> &a) {
    const std::string &name = a[1];
    if (name == "analog" || name == "analog-voltage" || name == "voltage") {
        auto channel = arg(a, 2, 0, name == "voltage" ? kVoltages - 1 : kChannels - 1);
        // Voltages may be given signed or as the raw 32-bit word: -7500 and 4294959796 store the
        // same bits.
        auto value = arg(a, 3, name == "voltage" ? INT32_MIN : 0, name == "voltage" ? 0xFFFFFFFF : 0xFFFF);
        if (!channel || !value || a.size() != 4)
            return "error usage: io set " + name + " <channel> <value>";
        if (name == "voltage")
            m_voltages[*channel] = uint32_t(*value);
        else if (name == "analog")
            m_analogResult[*channel] = uint16_t(*value);
        else
            m_analogVoltage[*channel] = uint16_t(*value);
        return "ok";
    }
    if (name == "fw" || name == "comm-errors") {
        const size_t n = name == "fw" ? 4 : 6;
        if (a.size() != 2 + n)
            return "error usage: io set " + name + " <" + std::to_string(n) + " bytes>";
        // The bytes are gathered first, so a bad one in the middle leaves the old field whole.
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < n; ++i) {
            auto b = arg(a, 2 + i, 0, 255);
            if (!b)
                return "error bad byte";
            bytes.push_back(uint8_t(*b));
        }
        std::memcpy(name == "fw" ? m_fw.data() : m_commErrors.data(), bytes.data(), n);
        return "ok";
    }
    auto value = arg(a, 2, 0, 0xFFFFFFFF);
    if (!value || a.size() != 3)
        return "error usage: io set <field> <value>";
    // Narrower fields keep the low bits of the value, and channel words are cut to 24 bits, where
    // the SPI commands would refuse the extra ones.
    const uint32_t v = uint32_t(*value);
    if (name == "type") {
        m_config.boardType = uint8_t(v);
    } else if (name == "hw") {
        m_config.hwVersion = uint8_t(v);
    } else if (name == "startup") {
        m_startupReason = uint8_t(v);
        m_reasonAfterStart = uint8_t(v); // and after every later start
    } else if (name == "pll") {
        m_pll = uint8_t(v);
    } else if (name == "stack") {
        m_stack = uint8_t(v);
    } else if (name == "voltage-status") {
        m_voltageStatus = uint16_t(v);
    } else if (name == "direction") {
        m_direction = v & kChannelMask;
    } else if (name == "enabled") {
        m_enabled = v & kChannelMask;
    } else if (name == "output") {
        m_outputs = v & kChannelMask;
    } else if (name == "mask") {
        m_intMask = uint16_t(v);
        updateLine();
    } else if (name == "relay") {
        m_flexRelay = uint8_t(v);
    } else if (name == "inputs") {
        // The interrupt reports a change, so setting the same inputs again raises nothing. The
        // comparison uses the masked value because that is what is stored.
        const bool changed = (v & kChannelMask) != m_inputs;
        m_inputs = v & kChannelMask;
        if (changed)
            raise(kIrqInputs);
    } else if (name == "analog-inputs") {
        const bool changed = (v & kChannelMask) != m_analogInputs;
        m_analogInputs = v & kChannelMask;
        if (changed)
            raise(kIrqAnalog);
    } else if (name == "irq") {
        // Adds the given bits to those pending; it cannot clear any. The mask still decides
        // whether the line falls.
        raise(uint16_t(v));
    } else {
        return "error unknown field " + name;
    }
    return "ok";
}

std::string IoBoard::control(const std::vector<std::string> &a) {
    static const char *usage = "error usage: io get|set <field> ... | event <8 bytes> | log [clear] | "
                               "fault none|fail|garbage [count] | fixture loop|none | broken|short <a> <b>";
    if (a.empty())
        return usage;
    // Held for the whole request, so get(), set() and fixture() see and change a consistent state
    // while SPI frames arrive on another thread.
    std::lock_guard lock(m_mutex);
    const std::string &what = a[0];
    if (what == "get" && a.size() >= 2)
        return get(a);
    if (what == "set" && a.size() >= 3)
        return set(a);
    if (what == "event") {
        if (a.size() != 9)
            return "error usage: io event <8 bytes>";
        std::array<uint8_t, 8> e{};
        for (size_t i = 0; i < 8; ++i) {
            auto b = arg(a, 1 + i, 0, 255);
            if (!b)
                return "error bad byte";
            e[i] = uint8_t(*b);
        }
        // Queued before the interrupt is raised, so that firmware woken by the line finds the
        // event.
        m_events.push_back(e);
        raise(kIrqEvent);
        return "ok";
    }
    if (what == "log") {
        if (a.size() == 2 && a[1] == "clear") {
            m_log.clear();
            return "ok";
        }
        return m_log.dump();
    }
    if (what == "fault")
        return m_faults.control(a, 1);
    if (what == "fixture" || what == "broken" || what == "short")
        return fixture(a);
    return usage;
}

// The GPIO loop: "fixture loop|none", "broken <a> <b>", "short <a> <b>"
// (terminals 1-24).
std::string IoBoard::fixture(const std::vector<std::string> &a) {
    if (a[0] == "fixture") {
        if (a.size() != 2 || (a[1] != "loop" && a[1] != "none"))
            return "error usage: io fixture loop|none";
        m_loop->fit(a[1] == "loop");
        return "ok";
    }
    // Terminals are numbered from 1, unlike the channels, which start at 0.
    auto first = arg(a, 1, 1, LoopFixture::kTerminals), second = arg(a, 2, 1, LoopFixture::kTerminals);
    if (!first || !second || a.size() != 3)
        return "error usage: io " + a[0] + " <terminal 1-24> <terminal 1-24>";
    // Wires and shorts belong to a fitted loop, so "fixture loop" has to come first.
    if (!m_loop->fitted())
        return "error no loop fixture";
    if (a[0] == "broken")
        return m_loop->breakWire(int(*first), int(*second)) ? "ok" : "error no wire between those terminals";
    return m_loop->addShort(int(*first), int(*second)) ? "ok" : "error a terminal shorted to itself";
}

namespace {

// Connects the simulated board to the SPI bus, the GPIO listeners and the "io" verb. The object is
// shared between this module and the board it is registered on.
class IoBoardModule final : public sim::Module {
public:
    explicit IoBoardModule(IoBoardConfig config) : m_config(config) {}
    std::string name() const override { return "ioboard"; }
    bool start(sim::Context &context) override {
        m_board = std::make_shared<IoBoard>(context.board, m_config);
        context.board.addSpiChip("/dev/spidev0.66", IoBoard::kMux, m_board);
        context.board.addGpioListener(m_board);
        // The handler holds a plain pointer and does not keep the object alive, so the verb must
        // not run once the last shared owner is gone.
        IoBoard *board = m_board.get();
        context.control.registerCommand("io", [board](const std::vector<std::string> &a) { return board->control(a); });
        // Comes after the listener is registered, so a pin change between reading the levels and
        // listening cannot be missed.
        m_board->powerOn();
        return true;
    }
    void stop() override {}

private:
    IoBoardConfig m_config;
    std::shared_ptr<IoBoard> m_board;
};

} // namespace

std::unique_ptr<sim::Module> makeIoBoardModule(IoBoardConfig config) {
    return std::make_unique<IoBoardModule>(config);
}

} // namespace simio
