/*
 * Emulates a tty in memory: settings are kept as the raw termios bytes that the ioctls exchange,
 * and input waits in a bounded queue. receive fills the queue and read drains it, by line or by
 * byte depending on the stored ICANON flag. Written data is not stored but passed straight to the
 * sink. One mutex guards settings, modem lines and queue, and is not held while the sink runs.
 */
#include "SerialPort.hpp"

#include "devio/SimWire.hpp"

#include <asm/ioctls.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simserial {
namespace {

constexpr size_t kTermiosSize = devio::wire::kKernelTermiosSize;
constexpr size_t kRxLimit = 4096; // the driver's buffer: more is lost

// Copies four bytes in native order, which avoids any alignment demand on the offset. Yields 0
// when fewer than four remain.
uint32_t word(const std::vector<uint8_t> &bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

std::vector<uint8_t> intBytes(uint32_t v) {
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &v, 4);
    return out;
}

// Returns 0 for a speed that is not in the table, B0 included.
int baud(uint32_t cflag) {
    static constexpr std::pair<uint32_t, int> kSpeeds[] = {
        {B1200, 1200},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (auto [bits, value] : kSpeeds)
        if ((cflag & CBAUD) == bits)
            return value;
    return 0;
}

} // namespace

SerialPort::SerialPort(std::string device) : m_device(std::move(device)), m_termios(kTermiosSize, 0) {
    // A tty as the kernel opens it: 9600 baud, 8 bits, canonical with echo.
    const uint32_t flags[4] = {ICRNL | IXON, OPOST | ONLCR, B9600 | CS8 | CREAD | HUPCL | CLOCAL,
                               ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN};
    // Fills the first 16 bytes in the order that flag() indexes; the rest stays zero.
    std::memcpy(m_termios.data(), flags, sizeof flags);
    // RTS starts off. CTS and DSR stay on for good, because the modem ioctls below change only RTS
    // and DTR.
    m_modem = TIOCM_DTR | TIOCM_CTS | TIOCM_DSR;
}

// Takes no lock itself, so callers must already hold m_mutex.
uint32_t SerialPort::flag(size_t index) const {
    return word(m_termios, 4 * index);
}

sim::DeviceAnswer SerialPort::ioctl(uint64_t request, const std::vector<uint8_t> &arg) {
    std::lock_guard lock(m_mutex);
    sim::DeviceAnswer answer;
    switch (request) {
    case TCGETS:
        answer.arg = m_termios;
        return answer;
    // The exact size check keeps m_termios large enough for every flag() lookup. TCSETSF differs
    // from the other two in also discarding unread input.
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
        if (arg.size() != kTermiosSize)
            return sim::DeviceAnswer::failure(EINVAL);
        m_termios = arg;
        if (request == TCSETSF)
            m_rx.clear();
        return answer;
    case TIOCMGET:
        answer.arg = intBytes(m_modem);
        return answer;
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC: {
        if (arg.size() != 4)
            return sim::DeviceAnswer::failure(EINVAL);
        const uint32_t bits = word(arg, 0) & (TIOCM_RTS | TIOCM_DTR); // the lines the port drives
        // SET replaces both driven lines, BIS only turns lines on and BIC only turns them off. BIC
        // with RTS and CTS given clears RTS alone, as the mask above removed CTS.
        m_modem = request == TIOCMSET   ? (m_modem & ~uint32_t(TIOCM_RTS | TIOCM_DTR)) | bits
                  : request == TIOCMBIS ? m_modem | bits
                                        : m_modem & ~bits;
        return answer;
    }
    case FIONREAD:
        answer.arg = intBytes(uint32_t(m_rx.size()));
        return answer;
    case TIOCOUTQ:
        answer.arg = intBytes(0); // written bytes leave at once
        return answer;
    case TCFLSH: {
        // Starts as a value that matches no selector, so an argument of the wrong size ends in
        // EINVAL.
        uint64_t which = ~0ull;
        if (arg.size() == sizeof which)
            std::memcpy(&which, arg.data(), sizeof which);
        if (which != TCIFLUSH && which != TCOFLUSH && which != TCIOFLUSH)
            return sim::DeviceAnswer::failure(EINVAL);
        if (which != TCOFLUSH)
            m_rx.clear();
        return answer;
    }
    case TCSBRK:
    case TCXONC:
        return answer;
    default:
        return sim::DeviceAnswer::failure(ENOTTY);
    }
}

// Non-blocking: nothing to read is EAGAIN. In canonical mode only a whole
// line is handed out.
sim::DeviceAnswer SerialPort::read(size_t length) {
    std::lock_guard lock(m_mutex);
    size_t available = m_rx.size();
    if (flag(3) & ICANON) {
        auto end = std::find(m_rx.begin(), m_rx.end(), uint8_t('\n'));
        // Counts up to and including the first newline: "ab\ncd" offers 3 bytes. A read of 2 then
        // takes "ab" and leaves the newline for the next one.
        available = end == m_rx.end() ? 0 : size_t(end - m_rx.begin()) + 1;
    }
    // Checked before the empty case, so a zero-length read does not fail with EAGAIN.
    if (length == 0)
        return {};
    if (available == 0)
        return sim::DeviceAnswer::failure(EAGAIN);
    sim::DeviceAnswer answer;
    const size_t n = std::min(length, available);
    answer.data.assign(m_rx.begin(), m_rx.begin() + long(n));
    m_rx.erase(m_rx.begin(), m_rx.begin() + long(n));
    answer.result = int32_t(n);
    return answer;
}

sim::DeviceAnswer SerialPort::write(const std::vector<uint8_t> &data) {
    // Must run without m_mutex: the loop's sink calls lineFormat on this same port, which would
    // deadlock. The full length is reported as written even if the loop loses the message.
    if (m_sink && !data.empty())
        m_sink(*this, data);
    sim::DeviceAnswer answer;
    answer.result = int32_t(data.size());
    return answer;
}

// Keeps the oldest bytes when full: with 4090 queued and 10 arriving, the first 6 are stored and
// the other 4 dropped.
void SerialPort::receive(const std::vector<uint8_t> &bytes) {
    std::lock_guard lock(m_mutex);
    for (uint8_t b : bytes)
        if (m_rx.size() < kRxLimit)
            m_rx.push_back(b);
}

uint32_t SerialPort::lineFormat() const {
    std::lock_guard lock(m_mutex);
    // Other c_cflag bits, such as CREAD or HUPCL, may differ between the ports without garbling
    // the data.
    return flag(2) & (CBAUD | CSIZE | CSTOPB | PARENB | PARODD);
}

std::string SerialPort::describeTermios() const {
    std::lock_guard lock(m_mutex);
    char text[128];
    std::snprintf(text, sizeof text, "iflag %x oflag %x cflag %x lflag %x speed %d", flag(0), flag(1), flag(2), flag(3),
                  baud(flag(2)));
    return text;
}

uint32_t SerialPort::modemBits() const {
    std::lock_guard lock(m_mutex);
    return m_modem;
}

std::vector<uint8_t> SerialPort::pending() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy and consumes nothing; it includes an unfinished line that a canonical read
    // would hold back.
    return {m_rx.begin(), m_rx.end()};
}

} // namespace simserial
