// The wire between the device-I/O layer and vorn-sim, byte for byte.
//
// Each case makes one call of the layer on a node of a recording stand-in
// and compares the request packet with the bytes written out below, then
// answers with written-out bytes and checks what the caller gets; the real
// simulator is given written-out packets and its answers are compared. The bytes
// do not depend on the caller's word size: a 32-bit ARM firmware sends these
// very packets to a 64-bit simulator, so this test, built for the device and
// run under emulation, must pass with the same table. In particular I2C_RDWR,
// whose struct i2c_msg is 12 bytes in a 32-bit program and 16 in a 64-bit
// one, travels as 8-byte messages without the buffer pointer, and
// SPI_IOC_MESSAGE carries 1 or 0 where the caller's buffer addresses were.
#include "devio/DeviceIo.hpp"
#include "devio/SimWire.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// "01 0a | ff" -> {0x01, 0x0a, 0xff}: blanks and bars only group the bytes for the reader.
std::vector<uint8_t> hex(const std::string &text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '|')
            digits += c;
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// One device node under a private root that records each request packet and
// answers it with the packet it was given.
class RecordingNode {
public:
    RecordingNode() {
        char pattern[] = "/tmp/devio-wire-XXXXXX";
        m_root = ::mkdtemp(pattern);
        std::filesystem::create_directories(m_root + "/dev");
        ::setenv("ORVEX_ROOT", m_root.c_str(), 1);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = m_root + "/dev/i2c-7";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_listen.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (::bind(m_listen.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            ::listen(m_listen.get(), 1) == 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~RecordingNode() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    void answerWith(std::vector<uint8_t> packet) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(packet);
        m_request.clear();
    }
    std::vector<uint8_t> request() const {
        std::lock_guard lock(m_mutex);
        return m_request;
    }

private:
    void serve() {
        orvex::UniqueFd client;
        while (!m_stop) {
            pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {client.get(), POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            if (fds[0].revents)
                client.reset(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!fds[1].revents)
                continue;
            std::vector<uint8_t> packet(devio::wire::kMaxPacket);
            const ssize_t n = ::recv(client.get(), packet.data(), packet.size(), 0);
            if (n <= 0) {
                client.reset();
                continue;
            }
            packet.resize(size_t(n));
            std::vector<uint8_t> answer;
            {
                std::lock_guard lock(m_mutex);
                m_request = packet;
                answer = m_answer;
            }
            ::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

    std::string m_root;
    orvex::UniqueFd m_listen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_answer, m_request;
};

// The packets are little-endian, as on both the device and the PC.
// Request head: op u32 | argLen u32 | request u64 | dataLen u32 | reserved u32.
// Reply head:   result i32 | error i32 | argLen u32 | dataLen u32.
TEST(SimWire, EveryRequestHasOneLayoutForEveryCaller) {
    RecordingNode node;
    const int fd = devio::devOpen("/dev/i2c-7", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(devio::devIsForwarded(fd));

    uint8_t reg = 0x23, word[2] = {0, 0};
    uint8_t spiTx[2] = {0xA1, 0xB2}, spiRx[3] = {0, 0, 0};
    i2c_smbus_data smbusData{};
    unsigned long funcs = 0;
    gpiohandle_data lines{};
    uint8_t serial[4] = {};

    const struct {
        const char *what;
        std::function<int()> call;
        std::string request; // as the simulator must receive it
        std::string answer;  // as the simulator sends it
        int result;
        std::function<void()> check;
    } cases[] = {
        {"I2C_RDWR: register pointer written, two bytes read, no buffer pointers",
         [&] {
             i2c_msg msgs[2] = {{0x62, 0, 1, &reg}, {0x62, I2C_M_RD, 2, word}};
             i2c_rdwr_ioctl_data rdwr{msgs, 2};
             return devio::devIoctl(fd, I2C_RDWR, &rdwr);
         },
         "01000000 10000000 0707000000000000 01000000 00000000 | 6200 0000 0100 0000 | 6200 0100 0200 0000 | 23",
         "02000000 00000000 00000000 02000000 | 5aa5", 2,
         [&] {
             EXPECT_EQ(word[0], 0x5A);
             EXPECT_EQ(word[1], 0xA5);
         }},
        {"I2C_SMBUS word read: the fields without the data pointer, the block back",
         [&] {
             i2c_smbus_ioctl_data smbus{I2C_SMBUS_READ, 0x10, I2C_SMBUS_WORD_DATA, &smbusData};
             return devio::devIoctl(fd, I2C_SMBUS, &smbus);
         },
         "01000000 08000000 2007000000000000 00000000 00000000 | 01 10 0000 03000000",
         "00000000 00000000 00000000 22000000 | 3412" + std::string(64, '0'), 0,
         [&] { EXPECT_EQ(smbusData.word, 0x1234); }},
        {"SPI_IOC_MESSAGE(2): the kernel's transfers, 1 or 0 for the buffers",
         [&] {
             spi_ioc_transfer t[2]{};
             t[0].tx_buf = reinterpret_cast<uintptr_t>(spiTx);
             t[0].len = 2;
             t[0].speed_hz = 1000000;
             t[0].bits_per_word = 8;
             t[1].rx_buf = reinterpret_cast<uintptr_t>(spiRx);
             t[1].len = 3;
             t[1].delay_usecs = 5;
             t[1].cs_change = 1;
             return devio::devIoctl(fd, SPI_IOC_MESSAGE(2), t);
         },
         "01000000 40000000 006b404000000000 02000000 00000000"
         " | 0100000000000000 0000000000000000 02000000 40420f00 0000 08 00 00 00 00 00"
         " | 0000000000000000 0100000000000000 03000000 00000000 0500 00 01 00 00 00 00 | a1b2",
         "05000000 00000000 00000000 05000000 | 0000c1c2c3", 5,
         [&] {
             EXPECT_EQ(spiRx[0], 0xC1);
             EXPECT_EQ(spiRx[2], 0xC3);
         }},
        {"I2C_SLAVE: a value argument as 64 bits", [&] { return devio::devIoctl(fd, I2C_SLAVE, 0x62ul); },
         "01000000 08000000 0307000000000000 00000000 00000000 | 6200000000000000",
         "00000000 00000000 00000000 00000000", 0, [] {}},
        {"I2C_FUNCS: the caller's unsigned long comes back as 64 bits",
         [&] { return devio::devIoctl(fd, I2C_FUNCS, &funcs); },
         "01000000 08000000 0507000000000000 00000000 00000000 | 0000000000000000",
         "00000000 00000000 08000000 00000000 | 0100060000000000", 0, [&] { EXPECT_EQ(funcs, 0x060001ul); }},
        {"GPIOHANDLE_SET_LINE_VALUES: the kernel's 64-byte structure",
         [&] {
             lines.values[0] = 1;
             lines.values[2] = 1;
             return devio::devIoctl(fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &lines);
         },
         "01000000 40000000 09b440c000000000 00000000 00000000 | 010001" + std::string(122, '0'),
         "00000000 00000000 40000000 00000000 | 010001" + std::string(122, '0'), 0, [] {}},
        {"read: the byte count in place of a request number",
         [&] { return int(devio::devRead(fd, serial, sizeof serial)); },
         "02000000 00000000 0400000000000000 00000000 00000000", "03000000 00000000 00000000 03000000 | 414243", 3,
         [&] { EXPECT_EQ(std::string(reinterpret_cast<char *>(serial), 3), "ABC"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        node.answerWith(hex(c.answer));
        EXPECT_EQ(c.call(), c.result) << std::strerror(errno);
        EXPECT_EQ(node.request(), hex(c.request));
        c.check();
    }
    devio::devClose(fd);
}

// The kernel's own numbers of the requests that travel, which encode the
// size of their structures: the same for a 32-bit and a 64-bit caller.
TEST(SimWire, RequestNumbersAreTheKernelsOnEveryArchitecture) {
    EXPECT_EQ(uint32_t(GPIO_GET_CHIPINFO_IOCTL), 0x8044B401u);
    EXPECT_EQ(uint32_t(GPIO_GET_LINEINFO_IOCTL), 0xC048B402u);
    EXPECT_EQ(uint32_t(GPIO_GET_LINEHANDLE_IOCTL), 0xC16CB403u);
    EXPECT_EQ(uint32_t(GPIO_GET_LINEEVENT_IOCTL), 0xC030B404u);
    EXPECT_EQ(uint32_t(GPIOHANDLE_GET_LINE_VALUES_IOCTL), 0xC040B408u);
    EXPECT_EQ(uint32_t(SPI_IOC_MESSAGE(1)), 0x40206B00u);
    EXPECT_EQ(uint32_t(SPI_IOC_WR_MAX_SPEED_HZ), 0x40046B04u);
    EXPECT_EQ(uint32_t(I2C_RDWR), 0x0707u);
    EXPECT_EQ(uint32_t(I2C_SMBUS), 0x0720u);
}

// The simulator takes an I2C transaction in the wire's own form, whoever
// sent it: the same bytes from a 32-bit and from a 64-bit firmware.
TEST(SimWire, TheSimulatorAnswersACombinedTransactionInTheWiresForm) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    const int fd = devio::devOpen("/dev/i2c-1", O_RDWR);
    ASSERT_GE(fd, 0);
    const struct {
        const char *what;
        std::string request;
        std::string answer;
    } cases[] = {
        {"the board MCU's register 10: pointer written, four bytes read",
         "01000000 10000000 0707000000000000 01000000 00000000 | 6200 0000 0100 0000 | 6200 0100 0400 0000 | 0a",
         "02000000 00000000 00000000 04000000 | 78563412"},
        {"a message whose reserved field is not 0 (EINVAL)",
         "01000000 08000000 0707000000000000 00000000 00000000 | 6200 0100 0400 0100",
         "ffffffff 16000000 00000000 00000000"},
        {"messages of the kernel's 12-byte form (EINVAL: no whole number of messages)",
         "01000000 0c000000 0707000000000000 00000000 00000000 | 6200 0100 0400 0000 | 00100000",
         "ffffffff 16000000 00000000 00000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> packet = hex(c.request);
        ASSERT_EQ(::send(fd, packet.data(), packet.size(), 0), ssize_t(packet.size()));
        std::vector<uint8_t> reply(devio::wire::kMaxPacket);
        const ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
        ASSERT_GT(n, 0);
        reply.resize(size_t(n));
        EXPECT_EQ(reply, hex(c.answer));
    }
    devio::devClose(fd);
}

} // namespace
