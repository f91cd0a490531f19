/*
 * Turns the requests a client makes on an I2C device node into transactions for simulated chips.
 * request() sorts them: plain reads and writes, combined ioctls and SMBus ioctls each become a
 * list of messages, and each list goes through transfer(). That step counts the transaction,
 * applies an injected failure or looks up the chip, calls the chip with the lock released and logs
 * the outcome. Read bytes come back in the same message list, from which the reply is built. The
 * control verbs change and report the same counters, failures and log under the same mutex.
 */
#include "I2cBuses.hpp"

#include "Text.hpp"
#include "devio/SimWire.hpp"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

namespace sim {
namespace {

// Pushing a 65th record drops the oldest one.
constexpr size_t kLogDepth = 64;

std::string usage(const char *text) {
    return std::string("error usage: ") + text;
}

} // namespace

// A second chip added at the same bus and address replaces the first; a transaction already
// running on the old chip keeps it alive through its own pointer.
void I2cBuses::addChip(int bus, uint16_t address, std::shared_ptr<I2cChip> chip) {
    std::lock_guard lock(m_mutex);
    m_chips[{bus, address}] = std::move(chip);
}

// For a read, `request` is the byte count; for any op other than read or write it is the ioctl
// number. `address` is a reference because I2C_SLAVE has to leave its choice with the caller for
// the requests that follow.
DeviceReply I2cBuses::request(int bus, uint16_t &address, uint32_t op, uint64_t request,
                              const std::vector<uint8_t> &arg, const std::vector<uint8_t> &data) {
    if (op == uint32_t(devio::wire::Op::Read) || op == uint32_t(devio::wire::Op::Write)) {
        // Address 0 stands for nothing selected yet, so the request fails as if no chip had
        // acknowledged.
        if (address == 0)
            return DeviceReply::failure(EREMOTEIO);
        std::vector<I2cMessage> messages(1);
        messages[0].address = address;
        messages[0].read = op == uint32_t(devio::wire::Op::Read);
        // A read starts as a zeroed buffer of the requested size for the chip to fill, a write
        // carries the caller's bytes.
        messages[0].data = messages[0].read ? std::vector<uint8_t>(request, 0) : data;
        if (!transfer(bus, messages))
            return DeviceReply::failure(EREMOTEIO);
        DeviceReply reply;
        reply.result = static_cast<int32_t>(messages[0].data.size());
        if (messages[0].read)
            reply.data = messages[0].data;
        return reply;
    }
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        uint64_t selected = fromBytes<uint64_t>(arg);
        {
            std::lock_guard lock(m_mutex);
            // An injected failure is used up before the address is checked, so even an
            // out-of-range address consumes one. The earlier selection stays in force.
            if (m_selectFailures > 0) {
                --m_selectFailures;
                return DeviceReply::failure(EBUSY);
            }
        }
        // Only 7-bit addresses are taken: 0x7F passes, 0x80 gives EINVAL.
        if (selected > 0x7F)
            return DeviceReply::failure(EINVAL);
        address = static_cast<uint16_t>(selected);
        return {};
    }
    case I2C_TENBIT:
    case I2C_PEC:
        // Switching either mode off succeeds because it is never on; switching it on is refused.
        return fromBytes<uint64_t>(arg) ? DeviceReply::failure(EINVAL) : DeviceReply{};
    case I2C_RETRIES:
    case I2C_TIMEOUT:
        return {};
    case I2C_FUNCS: {
        DeviceReply reply;
        // Keep this mask in step with combined() and smbus(): it announces plain messages and just
        // the three SMBus sizes that smbus() accepts.
        reply.arg =
            toBytes(uint64_t(I2C_FUNC_I2C | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA));
        return reply;
    }
    case I2C_RDWR:
        return combined(bus, arg, data);
    case I2C_SMBUS:
        return smbus(bus, address, arg, data);
    default:
        return DeviceReply::failure(ENOTTY);
    }
}

// I2C_RDWR: the messages of one combined transaction, as the wire carries
// them whatever the caller's word size (devio::wire::I2cMessage).
DeviceReply I2cBuses::combined(int bus, const std::vector<uint8_t> &arg, const std::vector<uint8_t> &data) {
    using devio::wire::I2cMessage;
    if (arg.empty() || arg.size() % sizeof(I2cMessage) != 0)
        return DeviceReply::failure(EINVAL);
    size_t count = arg.size() / sizeof(I2cMessage);
    if (count > I2C_RDWR_IOCTL_MAX_MSGS)
        return DeviceReply::failure(EINVAL);
    std::vector<sim::I2cMessage> messages;
    // Write payloads lie back to back in `data`, and `offset` walks over them while reads leave it
    // alone. With write 2, read 4, write 3, the writes take bytes 0-1 and 2-4, and the reply
    // carries the 4 read bytes.
    size_t offset = 0, readTotal = 0;
    for (size_t i = 0; i < count; ++i) {
        auto m = fromBytes<I2cMessage>(arg, i * sizeof(I2cMessage));
        if (m.length > 8192 || (m.flags & I2C_M_TEN) || m.reserved != 0)
            return DeviceReply::failure(EINVAL);
        // The read bytes of all messages share one reply, so their sum is limited, not just each
        // length.
        if ((m.flags & I2C_M_RD) && (readTotal += m.length) > devio::wire::kMaxData)
            return DeviceReply::failure(EMSGSIZE);
        sim::I2cMessage msg;
        msg.address = m.address;
        msg.read = m.flags & I2C_M_RD;
        if (msg.read) {
            msg.data.assign(m.length, 0);
        } else {
            // Checked before the iterators are formed, so a message claiming more bytes than were
            // sent never reads past `data`.
            if (offset + m.length > data.size())
                return DeviceReply::failure(EFAULT);
            msg.data.assign(data.begin() + offset, data.begin() + offset + m.length);
            offset += m.length;
        }
        messages.push_back(std::move(msg));
    }
    if (!transfer(bus, messages))
        return DeviceReply::failure(EREMOTEIO);
    DeviceReply reply;
    // As with the real ioctl, success returns the number of messages, not bytes. The read data
    // follows in message order without separators, so the caller splits it by the lengths it asked
    // for.
    reply.result = static_cast<int32_t>(count);
    for (const auto &m : messages)
        if (m.read)
            reply.data.insert(reply.data.end(), m.data.begin(), m.data.end());
    return reply;
}

// I2C_SMBUS, as the system's i2c tools use it: byte, byte-data and word-data
// transfers become the messages the bus would carry.
DeviceReply I2cBuses::smbus(int bus, uint16_t address, const std::vector<uint8_t> &arg,
                            const std::vector<uint8_t> &data) {
    namespace wire = devio::wire;
    if (arg.size() != sizeof(wire::SmbusRequest))
        return DeviceReply::failure(EINVAL);
    const auto head = fromBytes<wire::SmbusRequest>(arg);
    const bool read = head.readWrite == I2C_SMBUS_READ;
    // Writes with a data part must bring the whole fixed-size block, even for one byte, which
    // keeps the copy of `length` bytes below in range. A plain byte write is exempt because its
    // value travels in `command`.
    if (head.readWrite > 1 || (!read && head.size != I2C_SMBUS_BYTE && data.size() != wire::kSmbusBlockSize))
        return DeviceReply::failure(EINVAL);
    if (address == 0)
        return DeviceReply::failure(EREMOTEIO);
    size_t length = 0; // data bytes of the transfer
    switch (head.size) {
    case I2C_SMBUS_BYTE:
    case I2C_SMBUS_BYTE_DATA:
        length = 1;
        break;
    case I2C_SMBUS_WORD_DATA:
        length = 2;
        break;
    default:
        return DeviceReply::failure(EOPNOTSUPP);
    }
    std::vector<I2cMessage> messages;
    if (head.size == I2C_SMBUS_BYTE) {
        // One byte read, or the command byte alone written.
        messages.push_back({address, read, read ? std::vector<uint8_t>(1, 0) : std::vector<uint8_t>{head.command}});
    } else if (read) {
        // Command and read go in one transfer, so the chip sees them as a single transaction and a
        // failure hits both.
        messages.push_back({address, false, {head.command}});
        messages.push_back({address, true, std::vector<uint8_t>(length, 0)});
    } else {
        // A word write of command 0x10 with data 0x34 0x12 becomes the one message 10 34 12.
        std::vector<uint8_t> bytes{head.command};
        bytes.insert(bytes.end(), data.begin(), data.begin() + long(length));
        messages.push_back({address, false, bytes});
    }
    if (!transfer(bus, messages))
        return DeviceReply::failure(EREMOTEIO);
    DeviceReply reply;
    if (read) {
        // The reply always has the full block size, with zeros after the one or two bytes read.
        reply.data.assign(wire::kSmbusBlockSize, 0);
        const auto &got = messages.back().data;
        std::copy(got.begin(), got.end(), reply.data.begin());
    }
    return reply;
}

// Needs at least one message, which all three callers ensure. The first message's address selects
// both the failure count and the chip.
bool I2cBuses::transfer(int bus, std::vector<I2cMessage> &messages) {
    uint16_t address = messages.front().address;
    bool ok = true;
    std::shared_ptr<I2cChip> chip;
    {
        std::lock_guard lock(m_mutex);
        ++m_transfers;
        auto fault = m_failures.find({bus, address});
        auto found = m_chips.find({bus, address});
        // Failures come before the chip lookup, so they also count down for an address without a
        // chip. With a count of 2 the next two transactions fail and the third goes through; the
        // entry then stays at 0, which has no effect.
        if (fault != m_failures.end() && fault->second > 0) {
            --fault->second;
            ++m_injected;
            ok = false;
        } else if (found == m_chips.end()) {
            ok = false; // nobody acknowledges the address
        } else {
            for (const auto &m : messages)
                if (m.address != address)
                    ok = false; // one chip per transaction on this board
            chip = found->second;
        }
    }
    if (ok && chip)
        ok = chip->transfer(messages);
    // Logged after the chip has run, so read messages show the bytes it returned, and failed
    // transactions are kept too. As the lock was released in between, the log follows the order of
    // completion, not of start.
    std::lock_guard lock(m_mutex);
    m_log.push_back({bus, messages, ok});
    if (m_log.size() > kLogDepth)
        m_log.pop_front();
    return ok;
}

uint64_t I2cBuses::transfers() const {
    std::lock_guard lock(m_mutex);
    return m_transfers;
}

uint64_t I2cBuses::injectedFailures() const {
    std::lock_guard lock(m_mutex);
    return m_injected;
}

void I2cBuses::registerCommands(ControlServer &control) {
    control.registerCommand("i2c", [this](const std::vector<std::string> &a) -> std::string {
        // Held for the whole verb, so the branches use the counters directly: transfers() and
        // injectedFailures() would lock the same non-recursive mutex again.
        std::lock_guard lock(m_mutex);
        if (a.size() == 3 && a[0] == "fail") {
            // i2c fail <address> <count>: the next transactions to the address fail
            auto address = text::number(a[1], 0, 0x7F);
            auto n = text::number(a[2], 0, 1000000);
            if (!address || !n)
                return "error bad address or count";
            // Sets the count rather than adding to it, so 0 cancels failures still pending.
            m_failures[{m_boardBus, uint16_t(*address)}] = int(*n);
            return "ok";
        }
        if (a.size() == 2 && a[0] == "fail-select") {
            auto n = text::number(a[1], 0, 1000000);
            if (!n)
                return "error bad count";
            m_selectFailures = int(*n);
            return "ok";
        }
        if (a.size() == 1 && a[0] == "stats")
            return "ok transfers " + std::to_string(m_transfers) + " injected " + std::to_string(m_injected);
        if (a.size() == 1 && a[0] == "last") {
            if (m_log.empty())
                return "error no transfer yet";
            const Record &r = m_log.back();
            std::ostringstream out;
            out << "ok bus " << r.bus << (r.ok ? " ack" : " nack");
            for (const auto &m : r.messages)
                out << " | " << (m.read ? "r" : "w") << " 0x" << std::hex << m.address << std::dec << " "
                    << text::hex(m.data);
            return out.str();
        }
        return usage("i2c fail <address> <count>|fail-select <count>|stats|last");
    });
}

} // namespace sim
