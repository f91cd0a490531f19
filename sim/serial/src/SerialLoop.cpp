/*
 * Couples the two ports by installing itself as the sink of both, so a write on one port runs
 * carry at once, in the writer's call. carry decides under the loop's mutex whether the message
 * gets through, then releases it and hands the bytes to the other port. The control verbs change
 * the same knobs and counters under that mutex, while verbs aimed at a single port rely on the
 * port's own lock.
 */
#include "SerialLoop.hpp"

#include "simchips/ChipCommon.hpp"

namespace simserial {

SerialLoop::SerialLoop(sim::Board &board, std::function<bool()> mcuRunning, std::shared_ptr<SerialPort> rs232,
                       std::shared_ptr<SerialPort> rs485)
    : m_board(board), m_mcuRunning(std::move(mcuRunning)), m_rs232(std::move(rs232)), m_rs485(std::move(rs485)) {
    // Both sinks hold a bare pointer to this object, so it has to outlive any write to either
    // port.
    m_rs232->setSink([this](SerialPort &from, const std::vector<uint8_t> &bytes) { carry(from, bytes); });
    m_rs485->setSink([this](SerialPort &from, const std::vector<uint8_t> &bytes) { carry(from, bytes); });
}

bool SerialLoop::relayClosed() const {
    // A missing callback counts as a running MCU. Both callers hold m_mutex, which is not
    // recursive, so the callback must not write to a port or call control.
    return !m_relayFitted || !m_mcuRunning || m_mcuRunning();
}

void SerialLoop::carry(SerialPort &from, const std::vector<uint8_t> &bytes) {
    const bool fromRs485 = &from == m_rs485.get();
    SerialPort &to = fromRs485 ? *m_rs232 : *m_rs485;
    const bool transmitting = m_board.gpioValue(kDirectionChip, kDirectionLine) == 1;
    std::vector<uint8_t> arriving;
    {
        std::lock_guard lock(m_mutex);
        // Counted before any check, so a message lost to the relay or the direction line still
        // uses up a pattern position. With ".x", message 1 takes index 0 and is carried, message 2
        // takes index 1 and is lost, and message 3 is back at index 0.
        const uint64_t number = ++m_sent[fromRs485 ? 1 : 0];
        const bool dropped = !m_losePattern.empty() && m_losePattern[(number - 1) % m_losePattern.size()] == 'x';
        // The equality covers both directions: line high passes only RS-485 to RS-232, line low
        // only the reverse.
        const bool through = m_loop && relayClosed() && transmitting == fromRs485 && !dropped;
        if (!through) {
            ++m_lost;
            return;
        }
        ++m_delivered;
        arriving = bytes;
        if (m_echo)
            arriving.insert(arriving.end(), bytes.begin(), bytes.end());
    }
    // The ports take their own locks here, after m_mutex is released. Garbling keeps the length
    // and still counts as delivered: 0x41 arrives as 0xE4.
    if (from.lineFormat() != to.lineFormat())
        for (auto &b : arriving)
            b = uint8_t(b ^ 0xA5); // framing the receiver does not expect
    to.receive(arriving);
}

std::string SerialLoop::portVerb(SerialPort &port, const std::vector<std::string> &a) {
    if (a.size() == 2 && a[1] == "termios")
        return "ok " + port.describeTermios();
    if (a.size() == 2 && a[1] == "modem")
        return "ok " + std::to_string(port.modemBits());
    if (a.size() == 2 && a[1] == "pending")
        return "ok " + simchips::hex(port.pending());
    // Goes straight into the receive queue, past the relay, the loss pattern and the counters.
    if (a.size() == 3 && a[1] == "send") {
        // Text arriving from outside the board.
        port.receive(std::vector<uint8_t>(a[2].begin(), a[2].end()));
        return "ok";
    }
    return "error usage: serial <1|2> termios|modem|pending|send <text>";
}

// lose <pattern>|none, lose-count <lost> <of>; under the loop's lock.
std::string SerialLoop::loseVerb(const std::vector<std::string> &a) {
    static constexpr size_t kLongest = 64;
    std::string pattern;
    if (a[0] == "lose" && a.size() == 2) {
        if (a[1] != "none") {
            if (a[1].size() > kLongest || a[1].find_first_not_of(".x") != std::string::npos)
                return "error usage: serial lose <pattern of . (carried) and x (lost), at most 64>|none";
            pattern = a[1];
        }
    } else if (a[0] == "lose-count" && a.size() == 3) {
        const auto lost = simchips::number(a[1], 0, int64_t(kLongest)),
                   of = simchips::number(a[2], 1, int64_t(kLongest));
        // Requiring lost <= of keeps the subtraction below from wrapping. For example, 2 of 5
        // gives "xx...".
        if (!lost || !of || *lost > *of)
            return "error usage: serial lose-count <lost> <of> (0 <= lost <= of, 1 <= of <= 64)";
        // The first <lost> messages of every <of> lost.
        pattern = std::string(size_t(*lost), 'x') + std::string(size_t(*of - *lost), '.');
    } else {
        return "error usage: serial lose <pattern>|none | lose-count <lost> <of>";
    }
    // A pattern without any 'x' is stored as empty, which carry treats as no loss. Restarting both
    // counters lines the next message in each direction up with the first character.
    m_losePattern = pattern.find('x') == std::string::npos ? std::string() : pattern;
    m_sent = {};
    return "ok";
}

std::string SerialLoop::control(const std::vector<std::string> &a) {
    static const char *usage = "error usage: serial loop|lose-alternate|echo|relay on|off | "
                               "lose <pattern>|none | lose-count <lost> <of> | stats | "
                               "<1|2> termios|modem|pending|send <text>";
    if (a.empty())
        return usage;
    // Handled before the lock is taken, since these verbs touch only the port.
    if (a[0] == "1" || a[0] == "2")
        return portVerb(a[0] == "1" ? *m_rs232 : *m_rs485, a);
    std::lock_guard lock(m_mutex);
    if (a[0] == "lose" || a[0] == "lose-count")
        return loseVerb(a);
    if (a.size() == 1 && a[0] == "stats")
        return "ok delivered " + std::to_string(m_delivered) + " lost " + std::to_string(m_lost) + " relay " +
               (relayClosed() ? "closed" : "open");
    if (a.size() != 2 || (a[1] != "on" && a[1] != "off"))
        return usage;
    const bool on = a[1] == "on";
    if (a[0] == "loop")
        m_loop = on;
    else if (a[0] == "lose-alternate")
        m_losePattern = on ? ".x" : "";
    else if (a[0] == "echo")
        m_echo = on;
    else if (a[0] == "relay")
        m_relayFitted = on;
    else
        return usage;
    // Switching this knob either way restarts the pattern. The other on/off knobs leave the count
    // alone, and the delivered and lost totals are never reset.
    if (a[0] == "lose-alternate")
        m_sent = {};
    return "ok";
}

} // namespace simserial
