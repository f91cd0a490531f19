// Chips that modules register on the simulated buses answer the firmware's
// transfers through the device-I/O layer (board run in-process).
#include "BoardImpl.hpp"
#include "devio/DeviceIo.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>

#include <cstring>
#include <thread>

namespace {

// The firmware's side, written against the device-I/O layer the way a driver
// uses the kernel interfaces.
int spiTransfer(int fd, const uint8_t *tx, uint8_t *rx, uint32_t len) {
    // Zeroed first, so the fields not set here hold no stray values. The ioctl returns the number
    // of bytes transferred, which is why the tests compare it with the length.
    spi_ioc_transfer t{};
    t.tx_buf = reinterpret_cast<uintptr_t>(tx);
    t.rx_buf = reinterpret_cast<uintptr_t>(rx);
    t.len = len;
    t.speed_hz = 1000000;
    t.bits_per_word = 8;
    return devio::devIoctl(fd, SPI_IOC_MESSAGE(1), &t);
}

// One output line held by the firmware.
class OutputLine {
public:
    // Requests the line as an output and keeps only the line's own descriptor, which stays valid
    // after the chip is closed. If the open or the request fails, m_fd stays -1 and set() returns
    // false.
    OutputLine(int chip, int line) {
        int chipFd = devio::devOpen(("/dev/gpiochip" + std::to_string(chip)).c_str(), O_RDWR);
        gpiohandle_request req{};
        req.lineoffsets[0] = static_cast<uint32_t>(line);
        req.lines = 1;
        req.flags = GPIOHANDLE_REQUEST_OUTPUT;
        if (chipFd >= 0 && devio::devIoctl(chipFd, GPIO_GET_LINEHANDLE_IOCTL, &req) == 0)
            m_fd = req.fd;
        if (chipFd >= 0)
            devio::devClose(chipFd);
    }
    ~OutputLine() {
        if (m_fd >= 0)
            devio::devClose(m_fd);
    }
    // A copy would close the same descriptor a second time.
    OutputLine(const OutputLine &) = delete;
    OutputLine &operator=(const OutputLine &) = delete;
    bool set(int level) {
        gpiohandle_data data{};
        // Index 0 is the line at lineoffsets[0] of the request, the only one this handle holds.
        data.values[0] = static_cast<uint8_t>(level);
        return m_fd >= 0 && devio::devIoctl(m_fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data) == 0;
    }

private:
    int m_fd = -1;
};

// Answers every byte with its complement and remembers what it saw.
class ComplementChip : public sim::SpiChip {
public:
    bool transfer(sim::SpiMessage &message) override {
        // Copied before the loop fills in rx, so it shows the message as it reached the chip.
        last = message;
        // Writes into rx by index without resizing it, so rx must already be as long as tx.
        for (auto &t : message.transfers)
            for (size_t i = 0; i < t.tx.size(); ++i)
                t.rx[i] = static_cast<uint8_t>(~t.tx[i]);
        return true;
    }
    sim::SpiMessage last;
};

// A register file of 16 bytes: write [reg, data...]; read [reg, parameter bytes] then n bytes.
class RegisterChip : public sim::I2cChip {
public:
    bool transfer(std::vector<sim::I2cMessage> &messages) override {
        // A message list has to begin with a write whose first byte is a register from 0 to 15;
        // everything else is refused.
        if (messages.empty() || messages[0].read || messages[0].data.empty() || messages[0].data[0] >= 16)
            return false;
        uint8_t reg = messages[0].data[0];
        // A second message is filled as the read, and bytes after the register in the first one
        // are then ignored. Register numbers wrap: a read of two bytes from 15 gives registers 15
        // and 0.
        if (messages.size() > 1) {
            for (size_t i = 0; i < messages[1].data.size(); ++i)
                messages[1].data[i] = regs[(reg + i) % 16];
            return true;
        }
        // Starts at 1 because byte 0 is the register: {3, 0x11, 0x22} puts 0x11 in register 3 and
        // 0x22 in register 4.
        for (size_t i = 1; i < messages[0].data.size(); ++i)
            regs[(reg + i - 1) % 16] = messages[0].data[i];
        return true;
    }
    uint8_t regs[16] = {};
};

class Recorder : public sim::GpioListener {
public:
    void lineChanged(int chip, int line, int value) override { seen.push_back({chip, line, value}); }
    std::vector<std::array<int, 3>> seen;
};

// Runs a board on a thread of its own while the test body plays the firmware. ORVEX_ROOT and the
// board use the same temporary directory, which is how the device-I/O calls find this board's
// nodes. These chips and the listener are registered before the loop starts.
class ChipRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVEX_ROOT", root.path().c_str(), 1);
        ASSERT_TRUE(board.create());
        board.addSpiChip("/dev/spidev1.0", -1, spiChip);
        board.addSpiChip(sim::BoardImpl::kBoardSpi, 12, boardChip);
        board.addI2cChip(2, 0x20, i2cChip);
        board.addGpioListener(recorder);
        loop = std::thread([this] { board.run(); });
    }
    // The stop request comes first, since join() waits until run() returns. The thread must be
    // joined before the fixture goes, because destroying a joinable std::thread ends the program.
    void TearDown() override {
        board.requestStop();
        loop.join();
    }
    // Declared before board, whose initializer uses its path; it is therefore also destroyed after
    // the board, and the directory outlives it.
    simtest::TempDir root;
    sim::BoardImpl board{root.path()};
    std::shared_ptr<ComplementChip> spiChip = std::make_shared<ComplementChip>();
    std::shared_ptr<ComplementChip> boardChip = std::make_shared<ComplementChip>();
    std::shared_ptr<RegisterChip> i2cChip = std::make_shared<RegisterChip>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::thread loop;
};

TEST_F(ChipRegistryTest, SpiChipsAnswerOnTheirNodeAndSelect) {
    int dev = devio::devOpen("/dev/spidev1.0", O_RDWR);
    ASSERT_GE(dev, 0);
    const uint8_t tx[] = {0x00, 0x0F, 0xA5};
    uint8_t rx[3] = {};
    ASSERT_EQ(spiTransfer(dev, tx, rx, 3), 3);
    // The complements of the bytes sent: 0x00 gives 0xFF, 0x0F gives 0xF0 and 0xA5 gives 0x5A.
    EXPECT_EQ(rx[0], 0xFF);
    EXPECT_EQ(rx[1], 0xF0);
    EXPECT_EQ(rx[2], 0x5A);
    EXPECT_EQ(spiChip->last.select, -1);
    EXPECT_EQ(spiChip->last.transfers.at(0).speedHz, 1000000u);
    devio::devClose(dev);

    // On the board bus the multiplexer decides who answers.
    std::vector<std::unique_ptr<OutputLine>> mux;
    // Each entry is chip, line, level. The last two lines are high and make 8 + 4 = 12; the third
    // counts 4, so clearing it below leaves 8. The vector keeps the line handles open for the rest
    // of the test.
    for (auto [chip, line, level] : {std::array{2, 7, 0}, {3, 1, 0}, {2, 0, 1}, {4, 1, 1}}) {
        mux.push_back(std::make_unique<OutputLine>(chip, line));
        ASSERT_TRUE(mux.back()->set(level));
    }
    EXPECT_EQ(board.spiMuxValue(), 12);
    int bus = devio::devOpen(sim::BoardImpl::kBoardSpi, O_RDWR);
    ASSERT_GE(bus, 0);
    ASSERT_EQ(spiTransfer(bus, tx, rx, 3), 3);
    EXPECT_EQ(rx[2], 0x5A);
    EXPECT_EQ(boardChip->last.select, 12);
    mux[2]->set(0); // select 8: nobody there, the bus reads zeros
    ASSERT_EQ(spiTransfer(bus, tx, rx, 3), 3);
    // rx[2] still held 0x5A from the transfer before, so a zero here shows that the buffer was
    // written.
    EXPECT_EQ(rx[2], 0x00);
    devio::devClose(bus);

    // Listeners saw every write of the firmware, unchanged levels included.
    std::array<int, 3> lastWrite{2, 0, 0};
    ASSERT_FALSE(recorder->seen.empty());
    EXPECT_EQ(recorder->seen.back(), lastWrite);
}

TEST_F(ChipRegistryTest, I2cChipsAnswerOnTheirBusAndAddress) {
    int dev = devio::devOpen("/dev/i2c-2", O_RDWR);
    ASSERT_GE(dev, 0);
    // Sets the address for the plain write below; the I2C_RDWR messages carry their own address.
    ASSERT_EQ(devio::devIoctl(dev, I2C_SLAVE, 0x20ul), 0);
    const uint8_t write[] = {3, 0x11, 0x22};
    ASSERT_EQ(devio::devWrite(dev, write, sizeof write), 3);
    auto writeRead = [dev](uint16_t address, uint8_t reg, uint8_t *rx, uint16_t len) {
        // Writes the register number and reads len bytes in one combined transfer. Success returns
        // the number of messages, 2, not a number of bytes.
        i2c_msg msgs[2] = {{address, 0, 1, &reg}, {address, I2C_M_RD, len, rx}};
        i2c_rdwr_ioctl_data rdwr{msgs, 2};
        return devio::devIoctl(dev, I2C_RDWR, &rdwr);
    };
    uint8_t rx[2] = {};
    ASSERT_EQ(writeRead(0x20, 3, rx, 2), 2);
    EXPECT_EQ(rx[0], 0x11);
    EXPECT_EQ(rx[1], 0x22);
    // The board MCU lives on bus 1 only.
    EXPECT_EQ(writeRead(0x62, 3, rx, 2), -1);
    EXPECT_EQ(errno, EREMOTEIO);
    devio::devClose(dev);
}

// Chips are called without any of the board's locks held: one may look at
// the board and drive lines from its callback, as the board MCU drives its
// interrupt line.
class BoardReadingChip : public sim::SpiChip {
public:
    explicit BoardReadingChip(sim::Board &board) : m_board(board) {}
    bool transfer(sim::SpiMessage &) override {
        // Read during the callback; the test expects 1, so the message being answered is already
        // counted when the chip is called.
        messagesSeen = m_board.counters().spiMessages;
        m_board.gpioDrive(6, 3, 1);
        lineSeen = m_board.gpioValue(6, 3);
        return true;
    }
    uint64_t messagesSeen = 0;
    // Neither level of a line, so a chip that was never called does not pass for one that saw a 0.
    int lineSeen = -1;

private:
    sim::Board &m_board;
};

TEST_F(ChipRegistryTest, AChipMayUseTheBoardFromItsCallback) {
    auto chip = std::make_shared<BoardReadingChip>(board);
    board.addSpiChip("/dev/spidev2.0", -1, chip); // registered while the loop runs
    int fd = devio::devOpen("/dev/spidev2.0", O_RDWR);
    ASSERT_GE(fd, 0);
    const uint8_t tx[1] = {0x42};
    uint8_t rx[1] = {};
    EXPECT_EQ(spiTransfer(fd, tx, rx, 1), 1);
    devio::devClose(fd);
    EXPECT_EQ(chip->messagesSeen, 1u);
    EXPECT_EQ(chip->lineSeen, 1);
}

TEST_F(ChipRegistryTest, PhysicalMemoryMappingsShareOneFile) {
    // Maps the same physical range once through the board and once through the device-I/O layer,
    // then writes on each side and reads on the other. Index 5 is byte offset 20, so the word lies
    // at 0x20080014. The pointers are volatile so that each access really reaches memory.
    auto *simSide = static_cast<volatile uint32_t *>(board.mapPhysical(0x20080000, 8192));
    ASSERT_NE(simSide, nullptr);
    auto *firmwareSide = static_cast<volatile uint32_t *>(devio::mapPhysical(0x20080000, 8192));
    ASSERT_NE(firmwareSide, nullptr);
    firmwareSide[5] = 0x55555555;
    EXPECT_EQ(simSide[5], 0x55555555u);
    simSide[5] = 0x5AAAAAAA;
    EXPECT_EQ(firmwareSide[5], 0x5AAAAAAAu);
    devio::devMunmap(const_cast<uint32_t *>(firmwareSide), 8192);
    // A range that starts at kPhysicalSize gets no mapping.
    EXPECT_EQ(board.mapPhysical(sim::BoardImpl::kPhysicalSize, 4096), nullptr);
}

} // namespace
