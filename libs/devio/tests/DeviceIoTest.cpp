// The device-I/O layer against plain files and against the real simulator.
#include "devio/DeviceIo.hpp"
#include "devio/SimWire.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

TEST(DeviceIo, PlainFilesBelowTheRootAreLibc) {
    simtest::TempDir root;
    ::setenv("ORVEX_ROOT", root.path().c_str(), 1);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // devOpen.
    std::ofstream(root.path() + "/attr") << "offline\n";

    int fd = devio::devOpen("/attr", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(devio::devIsForwarded(fd));
    char buf[16] = {};
    // Seven letters and the newline make 8 bytes; the zeroed rest of buf ends the string for the
    // comparison below.
    EXPECT_EQ(devio::devRead(fd, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "offline\n");
    EXPECT_EQ(devio::devClose(fd), 0);

    EXPECT_EQ(devio::devOpen("/missing", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(DeviceIo, ForwardedNodesAnswerWithTheKernelsErrors) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());

    int fd = devio::devOpen("/dev/i2c-1", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(devio::devIsForwarded(fd));
    // A request the node does not know, and an out-of-range address.
    gpiochip_info info{};
    // This request number carries a direction and a size, so the layer forwards it instead of
    // refusing it itself; the ENOTTY is the simulator's answer.
    EXPECT_EQ(devio::devIoctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info), -1);
    EXPECT_EQ(errno, ENOTTY);
    // The ul suffix selects the by-value overload. 0x80 is one past 0x7f, the highest 7-bit
    // address.
    EXPECT_EQ(devio::devIoctl(fd, I2C_SLAVE, 0x80ul), -1);
    EXPECT_EQ(errno, EINVAL);
    // Plain read()/write() on i2c-dev go to the selected address.
    ASSERT_EQ(devio::devIoctl(fd, I2C_SLAVE, 0x62ul), 0);
    const uint8_t status[] = {35, 5};
    EXPECT_EQ(devio::devWrite(fd, status, sizeof status), 2);
    EXPECT_EQ(sim.value("mcu writes"), "5");
    // Nobody at 0x10: no acknowledge.
    ASSERT_EQ(devio::devIoctl(fd, I2C_SLAVE, 0x10ul), 0);
    uint8_t byte = 0;
    EXPECT_EQ(devio::devRead(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EREMOTEIO);
    devio::devClose(fd);

    // The simulator gone, a forwarded request fails instead of hanging.
    int spi = devio::devOpen("/dev/spidev0.66", O_RDWR);
    ASSERT_GE(spi, 0);
    sim.stop();
    uint8_t mode = 1;
    // Only the -1 is checked, since errno depends on whether the send or the receive meets the
    // closed socket first.
    EXPECT_EQ(devio::devIoctl(spi, SPI_IOC_WR_MODE, &mode), -1);
    devio::devClose(spi);
}

TEST(DeviceIo, PhysicalMemoryIsSharedWithTheSimulator) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    constexpr uint64_t kWindow = 0x20080000;
    // volatile makes each access below a real load or store, because another process reads and
    // changes the same bytes.
    auto *p = static_cast<volatile uint8_t *>(devio::mapPhysical(kWindow, 8192));
    ASSERT_NE(p, nullptr);
    p[0] = 0xF4;
    p[1] = 0x1D;
    // The window's last two words are the simulator's own (its cores'
    // passes): the last byte before them.
    p[8183] = 0x7E;
    EXPECT_EQ(sim.value("mem read 0x20080000 2"), "f41d");
    // Offset 8183 is 0x1ff7, hence this address; the 8 bytes after it, 8184 to 8191, are the two
    // reserved words.
    EXPECT_EQ(sim.value("mem read 0x20081ff7 1"), "7e");
    ASSERT_EQ(sim.control("mem write 0x20080010 a55a"), "ok");
    EXPECT_EQ(p[0x10], 0xA5);
    EXPECT_EQ(p[0x11], 0x5A);
    devio::devMunmap(const_cast<uint8_t *>(p), 8192);

    // mapPhysical rejects the address before it opens /dev/mem, so this holds whatever the
    // simulator does.
    EXPECT_EQ(devio::mapPhysical(kWindow + 4, 16), nullptr); // not page aligned
}

namespace wire = devio::wire;

// A simulator of its own for one GPIO chip: grants a line handle with the
// grant it is given (none: an older simulator) and answers value reads of the
// handle over the socket with `level`, counting them.
class FakeChip {
public:
    FakeChip(const std::string &root, std::optional<wire::LineGrant> grant) : m_grant(grant) {
        std::filesystem::create_directories(root + "/dev");
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = root + "/dev/gpiochip0";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_listen.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        // Binding creates the socket node that devOpen recognises. The socket already listens when
        // the constructor returns, so a client can connect before the thread reaches accept. If
        // either call fails no thread starts, and the destructor's joinable() check covers that.
        if (::bind(m_listen.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            ::listen(m_listen.get(), 4) == 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~FakeChip() {
        // serve() sees the flag after at most one 20 ms poll timeout once it is idle. The join
        // must come before the members that the thread uses are destroyed.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Both counters are atomic because the test thread and the serving thread use them at the same
    // time.
    std::atomic<int> level{0};
    std::atomic<int> socketReads{0};

private:
    void serve() {
        orvex::UniqueFd chip, handle;
        while (!m_stop) {
            // poll skips negative descriptors, so chip and handle need no special case before they
            // are open.
            pollfd fds[3] = {{m_listen.get(), POLLIN, 0}, {chip.get(), POLLIN, 0}, {handle.get(), POLLIN, 0}};
            if (::poll(fds, 3, 20) <= 0)
                continue;
            if (fds[0].revents)
                chip.reset(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // A client that hangs up also sets revents. The receive then gets no bytes and the
            // answer fails, so the descriptor is dropped; kept open, it would make every later
            // poll return at once.
            if (fds[1].revents && !answerChip(chip.get(), handle))
                chip.reset();
            if (fds[2].revents && !answerHandle(handle.get()))
                handle.reset();
        }
    }
    // The request's argument pointer refers to bytes in packet, so the caller owns the buffer and
    // must keep it until the reply is sent.
    static bool receive(int fd, std::vector<uint8_t> &packet, wire::Packet<wire::Request> &request) {
        packet.assign(wire::kMaxPacket, 0);
        ssize_t n = ::recv(fd, packet.data(), packet.size(), 0);
        return n > 0 && wire::split(packet.data(), size_t(n), request);
    }
    static void reply(int fd, const void *arg, uint32_t argLen, const void *data, uint32_t dataLen, int passFd) {
        // Zero result and zero error report success. argLen must match the size the client sent,
        // or the layer turns a line request into EIO.
        wire::Reply head{0, 0, argLen, dataLen};
        std::vector<uint8_t> bytes(sizeof head + argLen + dataLen);
        std::memcpy(bytes.data(), &head, sizeof head);
        std::memcpy(bytes.data() + sizeof head, arg, argLen);
        if (dataLen)
            std::memcpy(bytes.data() + sizeof head + argLen, data, dataLen);
        iovec iov{bytes.data(), bytes.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (passFd >= 0) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
        }
        ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    }
    bool answerChip(int fd, orvex::UniqueFd &handle) {
        std::vector<uint8_t> packet;
        wire::Packet<wire::Request> request;
        if (!receive(fd, packet, request) || request.head.request != GPIO_GET_LINEHANDLE_IOCTL)
            return false;
        // One end stays here as handle and the other becomes the client's line descriptor.
        // SOCK_SEQPACKET keeps message boundaries, so one recv takes exactly one request.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        handle.reset(pair[0]);
        // Sending a descriptor gives the receiver its own reference, so this copy can close when
        // the function returns.
        orvex::UniqueFd theirs(pair[1]);
        // The grant travels as the answer's data. Without data of that exact size, attachPage
        // gives up and the line keeps using the socket.
        if (m_grant)
            reply(fd, request.arg, request.head.argLen, &*m_grant, sizeof *m_grant, theirs.get());
        else
            reply(fd, request.arg, request.head.argLen, nullptr, 0, theirs.get());
        return true;
    }
    bool answerHandle(int fd) {
        std::vector<uint8_t> packet;
        wire::Packet<wire::Request> request;
        if (!receive(fd, packet, request) || request.head.request != GPIOHANDLE_GET_LINE_VALUES_IOCTL)
            return false;
        gpiohandle_data data{};
        data.values[0] = static_cast<uint8_t>(level.load());
        // Counted before the reply goes out, so the count is up to date by the time the client's
        // ioctl returns.
        ++socketReads;
        reply(fd, &data, sizeof data, nullptr, 0, -1);
        return true;
    }

    std::optional<wire::LineGrant> m_grant;
    orvex::UniqueFd m_listen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A page file as the simulator writes it: chip 0 line 3 held by owner 7 with value 1.
void writePage(const std::string &root, uint32_t magic, uint64_t generation) {
    std::vector<uint8_t> page(wire::kLinePageSize, 0);
    wire::LinePageHeader header{magic, wire::kLinePageVersion, generation, 1, 32, sizeof header, 0};
    std::memcpy(page.data(), &header, sizeof header);
    const uint64_t word = wire::lineWord(true, true, 7);
    std::memcpy(page.data() + sizeof header + 3 * sizeof word, &word, sizeof word);
    std::filesystem::create_directories(root + "/var/run");
    // The file has to reach its full size before the line is requested, as attach refuses a
    // shorter one; closing the temporary stream flushes it.
    std::ofstream(root + wire::kLinePagePath, std::ios::binary)
        .write(reinterpret_cast<const char *>(page.data()), std::streamsize(page.size()));
}

// A value read goes to the page only when the simulator granted the line and
// this client finds that very page; in every other case it asks the
// simulator, as with a simulator from before the page.
TEST(DeviceIo, LineValuesComeFromThePageOnlyWhenItIsTheGrantedOne) {
    constexpr uint32_t kMagic = wire::kLinePageMagic;
    // The grant always names generation 5, so a page with 6 or 0 in its header fails the
    // constructor's comparison, attach returns nullptr and the value comes over the socket.
    const struct {
        const char *what;
        bool grant;     // the answer names the page
        bool page;      // a page file exists
        uint32_t magic; // of the page file
        uint64_t pageGeneration;
        bool fromPage;
    } cases[] = {
        {"older simulator, no grant", false, true, kMagic, 5, false},
        {"granted, no page file", true, false, kMagic, 5, false},
        {"page of another run", true, true, kMagic, 6, false},
        {"page that is no page", true, true, 0x12345678, 5, false},
        {"page of a stopped simulator", true, true, kMagic, 0, false},
        {"the granted page", true, true, kMagic, 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new root for each case keeps an earlier case's page file and socket node out of this
        // one.
        simtest::TempDir root;
        ::setenv("ORVEX_ROOT", root.path().c_str(), 1);
        // The page must exist before the line is requested: the layer looks for it once, when the
        // grant arrives, and not again at each read.
        if (c.page)
            writePage(root.path(), c.magic, c.pageGeneration);
        std::optional<wire::LineGrant> grant;
        if (c.grant)
            grant = wire::LineGrant{5, 7, 0, 0};
        FakeChip fake(root.path(), grant);
        fake.level = 0; // the socket says 0, the page says 1

        int chip = devio::devOpen("/dev/gpiochip0", O_RDWR);
        ASSERT_GE(chip, 0);
        gpiohandle_request request{};
        request.lines = 1;
        request.lineoffsets[0] = 3;
        request.flags = GPIOHANDLE_REQUEST_INPUT;
        // On success the layer puts the received line descriptor into request.fd, which the caller
        // has to close.
        ASSERT_EQ(devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &request), 0);
        gpiohandle_data data{};
        ASSERT_EQ(devio::devIoctl(request.fd, GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data), 0);
        EXPECT_EQ(data.values[0], c.fromPage ? 1 : 0);
        // The count shows the route as well as the value: a page read must leave the socket
        // untouched, and a fallback must ask exactly once.
        EXPECT_EQ(fake.socketReads.load(), c.fromPage ? 0 : 1);
        // Forgets the line's entry and with it its hold on the page view.
        devio::devClose(request.fd);
        devio::devClose(chip);
    }
}

} // namespace
