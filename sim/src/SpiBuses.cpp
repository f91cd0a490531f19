/*
 * Answers the device-I/O layer's requests on SPI nodes. Reads, writes and transfer ioctls take a
 * copy of the device's settings, become one SpiMessage and end in send(), which finds the chip,
 * checks the bus session and logs the result. The other spidev ioctls change or read the stored
 * settings in setting(). One mutex guards settings, chips, session, counters and log, and it is
 * released while a chip or the multiplexer reader is called.
 */
#include "SpiBuses.hpp"

#include "Text.hpp"
#include "devio/SimWire.hpp"

#include <linux/spi/spidev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <sstream>

namespace sim {
namespace {

// The log drops its oldest message beyond this depth, so a long run does not grow it without end.
constexpr size_t kLogDepth = 64;

std::string usage(const char *text) {
    return std::string("error usage: ") + text;
}

} // namespace

SpiBuses::SpiBuses(std::string boardDevice, std::function<int()> muxValue)
    : m_boardDevice(std::move(boardDevice)), m_muxValue(std::move(muxValue)) {}

// Registering the same device and select again replaces the earlier chip. A transfer already under
// way keeps its own shared_ptr, so the replaced chip lives until that transfer ends.
void SpiBuses::addChip(const std::string &device, int select, std::shared_ptr<SpiChip> chip) {
    std::lock_guard lock(m_mutex);
    m_chips[{device, select}] = std::move(chip);
}

DeviceReply SpiBuses::request(const std::string &device, uint32_t op, uint64_t request, const std::vector<uint8_t> &arg,
                              const std::vector<uint8_t> &data) {
    // The size field of a transfer ioctl varies with the number of transfers, so type, number and
    // direction are compared instead of the whole request value.
    if (op == uint32_t(devio::wire::Op::Read) || op == uint32_t(devio::wire::Op::Write) ||
        (op == uint32_t(devio::wire::Op::Ioctl) && _IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 &&
         _IOC_DIR(request) == _IOC_WRITE)) {
        Settings settings;
        {
            std::lock_guard lock(m_mutex);
            // A copy, so the transfer runs without the lock and a setting changed meanwhile does
            // not affect it. The first use of a device creates its entry with the defaults.
            settings = m_settings[device];
        }
        if (op != uint32_t(devio::wire::Op::Ioctl))
            return transfer(device, settings, op, request, data);
        return message(device, settings, request, arg, data);
    }
    if (op != uint32_t(devio::wire::Op::Ioctl))
        return DeviceReply::failure(EINVAL);
    if (_IOC_TYPE(request) != SPI_IOC_MAGIC)
        return DeviceReply::failure(ENOTTY);
    return setting(device, request, arg);
}

// Half-duplex read() and write() of spidev: one transfer at the maximum speed.
DeviceReply SpiBuses::transfer(const std::string &device, const Settings &settings, uint32_t op, uint64_t request,
                               const std::vector<uint8_t> &data) {
    bool read = op == uint32_t(devio::wire::Op::Read);
    SpiMessage message;
    message.device = device;
    message.mode = settings.mode;
    SpiTransfer t;
    // For a read, the request field carries the byte count; for a write, the length is that of the
    // data.
    size_t len = read ? request : data.size();
    // A read still clocks bytes out, so the chip sees zeros. What it answers to a write is logged
    // but not returned.
    t.tx = read ? std::vector<uint8_t>(len, 0) : data;
    t.rx.assign(len, 0);
    t.speedHz = settings.maxSpeed;
    t.bitsPerWord = settings.bits;
    message.transfers.push_back(std::move(t));
    if (!send(message))
        return DeviceReply::failure(EIO);
    DeviceReply reply;
    reply.result = static_cast<int32_t>(len);
    if (read)
        reply.data = message.transfers[0].rx;
    return reply;
}

// SPI_IOC_MESSAGE(n)
DeviceReply SpiBuses::message(const std::string &device, const Settings &settings, uint64_t request,
                              const std::vector<uint8_t> &arg, const std::vector<uint8_t> &data) {
    size_t size = _IOC_SIZE(request);
    // The ioctl number encodes the size of the whole transfer array: with 32-byte entries, two
    // transfers give 64. The argument must hold exactly that many bytes, or the reads below would
    // not match the array.
    if (size == 0 || size % sizeof(spi_ioc_transfer) != 0 || arg.size() != size)
        return DeviceReply::failure(EINVAL);
    size_t count = size / sizeof(spi_ioc_transfer);
    // Summed in 64 bits, since each length is a 32-bit value and their sum could wrap. The limit
    // is checked before any buffer is allocated.
    uint64_t requested = 0;
    for (size_t i = 0; i < count; ++i)
        requested += fromBytes<spi_ioc_transfer>(arg, i * sizeof(spi_ioc_transfer)).len;
    if (requested > devio::wire::kMaxData)
        return DeviceReply::failure(EMSGSIZE);
    SpiMessage message;
    message.device = device;
    message.mode = settings.mode;
    size_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        auto x = fromBytes<spi_ioc_transfer>(arg, i * sizeof(spi_ioc_transfer));
        SpiTransfer t;
        t.tx.assign(x.len, 0);
        // tx_buf is an address in the caller's process, so it is only tested for null. The bytes
        // come from data, where the non-null buffers lie end to end. With lengths 2, 3 (null) and
        // 4, the transfers send data bytes 0-1, three zeros and data bytes 2-5.
        if (x.tx_buf != 0) {
            if (offset + x.len > data.size())
                return DeviceReply::failure(EFAULT);
            std::memcpy(t.tx.data(), data.data() + offset, x.len);
            offset += x.len;
        }
        t.rx.assign(x.len, 0);
        // A zero speed or word size in a transfer means the device's own setting.
        t.speedHz = x.speed_hz ? x.speed_hz : settings.maxSpeed;
        t.delayUs = x.delay_usecs;
        t.bitsPerWord = x.bits_per_word ? x.bits_per_word : settings.bits;
        t.csChange = x.cs_change;
        message.transfers.push_back(std::move(t));
    }
    if (!send(message))
        return DeviceReply::failure(EIO);
    DeviceReply reply;
    size_t total = 0;
    // The receive bytes of all transfers are joined in order, also for those without a transmit
    // buffer: lengths 2, 3 and 4 answer 9 bytes.
    for (const auto &t : message.transfers) {
        reply.data.insert(reply.data.end(), t.rx.begin(), t.rx.end());
        total += t.rx.size();
    }
    reply.result = static_cast<int32_t>(total);
    return reply;
}

// Settings: writes take the value, reads answer it.
DeviceReply SpiBuses::setting(const std::string &device, uint64_t request, const std::vector<uint8_t> &arg) {
    unsigned dir = _IOC_DIR(request), size = _IOC_SIZE(request);
    bool write = dir == _IOC_WRITE;
    std::lock_guard lock(m_mutex);
    // Injected failures count setting writes on all devices together, before the ioctl number is
    // looked at. With skip 1 and count 2, the first write passes, the next two fail with EINVAL
    // and the fourth passes. Reads neither fail nor use up the counts.
    if (write && m_setupFailures > 0) {
        if (m_setupSkip > 0) {
            --m_setupSkip;
        } else {
            --m_setupFailures;
            return DeviceReply::failure(EINVAL);
        }
    }
    Settings &state = m_settings[device];
    DeviceReply reply;
    switch (_IOC_NR(request)) {
    case 1: // mode (8 bits)
        if (size != 1 || arg.size() != 1)
            return DeviceReply::failure(EINVAL);
        // Only the low byte is replaced; the flags above it stay. A mode of 0x104 written with 3
        // becomes 0x103.
        if (write)
            state.mode = (state.mode & ~0xFFu) | arg[0];
        reply.arg = {static_cast<uint8_t>(state.mode)};
        break;
    case 5: // mode (32 bits)
        if (size != 4 || arg.size() != 4)
            return DeviceReply::failure(EINVAL);
        if (write)
            state.mode = fromBytes<uint32_t>(arg);
        reply.arg = toBytes(state.mode);
        break;
    case 2: // LSB first
        if (size != 1 || arg.size() != 1)
            return DeviceReply::failure(EINVAL);
        if (write)
            state.lsbFirst = arg[0];
        reply.arg = {state.lsbFirst};
        break;
    case 3: // bits per word
        if (size != 1 || arg.size() != 1)
            return DeviceReply::failure(EINVAL);
        if (write) {
            // Zero selects the usual 8 bits. Sizes above 32 are refused before the stored value
            // changes.
            uint8_t bits = arg[0] ? arg[0] : 8;
            if (bits > 32)
                return DeviceReply::failure(EINVAL);
            state.bits = bits;
        }
        reply.arg = {state.bits};
        break;
    case 4: // maximum speed
        if (size != 4 || arg.size() != 4)
            return DeviceReply::failure(EINVAL);
        if (write) {
            uint32_t hz = fromBytes<uint32_t>(arg);
            if (hz == 0)
                return DeviceReply::failure(EINVAL);
            state.maxSpeed = hz;
        }
        reply.arg = toBytes(state.maxSpeed);
        break;
    default:
        return DeviceReply::failure(ENOTTY);
    }
    return reply;
}

// Fills the receive buffers of message in place, so callers read the answer from the transfers
// they passed in. False comes only from the chip itself.
bool SpiBuses::send(SpiMessage &message) {
    // The multiplexer is read before our lock is taken: the GPIO chips never
    // call into the buses while they hold their own.
    int select = message.device == m_boardDevice ? m_muxValue() : -1;
    std::shared_ptr<SpiChip> chip;
    {
        std::lock_guard lock(m_mutex);
        ++m_messages;
        // Only the board bus has selections to track. On other devices, message.select keeps its
        // initial value and no violation is counted.
        if (message.device == m_boardDevice) {
            message.select = select;
            // Between two selections every message goes to one chip with one
            // mode and one speed; anything else means two users shared the bus.
            uint32_t speed = message.transfers.empty() ? 0 : message.transfers.front().speedHz;
            bool mixed = false;
            for (const auto &t : message.transfers)
                mixed |= t.speedHz != speed;
            // The first message after a selection ended fixes the session's values. A mismatch
            // does not update them, so every later message that still differs counts again.
            if (!m_session.active) {
                m_session = {true, message.select, message.mode, speed};
            } else if (m_session.select != message.select || m_session.mode != message.mode ||
                       m_session.speed != speed) {
                mixed = true;
            }
            // One violation per message at most, whether its transfers differ in speed, it differs
            // from the session, or both.
            if (mixed)
                ++m_violations;
        }
        // The shared_ptr is copied out under the lock so the chip can be called after it is
        // released.
        auto it = m_chips.find({message.device, message.select});
        if (it != m_chips.end())
            chip = it->second;
    }
    // Nobody answers: the receive bytes stay zero.
    bool ok = chip ? chip->transfer(message) : true;
    // Logged after the chip has run, so the entry holds the received bytes, and failed transfers
    // are logged too. With several threads the log follows the order of completion, not of
    // arrival.
    std::lock_guard lock(m_mutex);
    m_log.push_back(message);
    if (m_log.size() > kLogDepth)
        m_log.pop_front();
    return ok;
}

// Only the flag is cleared; the next board message overwrites the other session values.
void SpiBuses::selectionEnded() {
    std::lock_guard lock(m_mutex);
    m_session.active = false;
}

uint64_t SpiBuses::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

uint64_t SpiBuses::violations() const {
    std::lock_guard lock(m_mutex);
    return m_violations;
}

void SpiBuses::registerCommands(ControlServer &control) {
    control.registerCommand("spi", [this](const std::vector<std::string> &a) -> std::string {
        // Answered before the lock is taken, because the multiplexer reader must not run under it,
        // as in send().
        if (a.size() == 1 && a[0] == "mux")
            return "ok " + std::to_string(m_muxValue());
        std::lock_guard lock(m_mutex);
        if (a.size() == 1 && a[0] == "stats")
            return "ok messages " + std::to_string(m_messages) + " violations " + std::to_string(m_violations);
        if (a.size() == 1 && a[0] == "last") {
            if (m_log.empty())
                return "error no message yet";
            const SpiMessage &m = m_log.back();
            std::ostringstream out;
            out << "ok " << m.device << " select " << m.select << " mode " << m.mode;
            for (const auto &t : m.transfers)
                out << " | speed " << t.speedHz << " tx " << text::hex(t.tx) << " rx " << text::hex(t.rx);
            return out.str();
        }
        if ((a.size() == 2 || a.size() == 3) && a[0] == "fail-setup") {
            // spi fail-setup <count> [skip]: after skip setting writes, the next count fail
            auto n = text::number(a[1], 0, 1000000);
            auto skip = a.size() == 3 ? text::number(a[2], 0, 1000000) : std::optional<int64_t>(0);
            if (!n || !skip)
                return "error bad count";
            // Both counts are replaced together, and only once both are valid. A count of 0
            // switches the injection off.
            m_setupFailures = int(*n);
            m_setupSkip = int(*skip);
            return "ok";
        }
        return usage("spi mux|stats|last|fail-setup <count> [skip]");
    });
}

} // namespace sim
