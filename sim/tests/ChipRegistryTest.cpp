// Chips that modules register on the simulated buses answer the firmware's
// transfers through the device-I/O layer (board run in-process).
#include "BoardImpl.hpp"
#include "hal/DeviceIo.hpp"
#include "hal/gpio.hpp"
#include "hal/i2c.hpp"
#include "hal/spi.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <linux/gpio.h>

#include <cstring>
#include <thread>

namespace {

// Answers every byte with its complement and remembers what it saw.
class ComplementChip : public sim::SpiChip {
public:
    bool transfer(sim::SpiMessage &message) override {
        last = message;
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
        if (messages.empty() || messages[0].read || messages[0].data.empty() || messages[0].data[0] >= 16)
            return false;
        uint8_t reg = messages[0].data[0];
        if (messages.size() > 1) {
            for (size_t i = 0; i < messages[1].data.size(); ++i)
                messages[1].data[i] = regs[(reg + i) % 16];
            return true;
        }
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
    void TearDown() override {
        gpio_closeAll();
        board.requestStop();
        loop.join();
    }
    simtest::TempDir root;
    sim::BoardImpl board{root.path()};
    std::shared_ptr<ComplementChip> spiChip = std::make_shared<ComplementChip>();
    std::shared_ptr<ComplementChip> boardChip = std::make_shared<ComplementChip>();
    std::shared_ptr<RegisterChip> i2cChip = std::make_shared<RegisterChip>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::thread loop;
};

TEST_F(ChipRegistryTest, SpiChipsAnswerOnTheirNodeAndSelect) {
    spi dev{};
    spi_create(&dev);
    ASSERT_EQ(spi_open(&dev, "/dev/spidev1.0"), 0);
    const uint8_t tx[] = {0x00, 0x0F, 0xA5};
    uint8_t rx[3] = {};
    ASSERT_EQ(spi_ReadWrite(&dev, tx, rx, 3), 0);
    EXPECT_EQ(rx[0], 0xFF);
    EXPECT_EQ(rx[1], 0xF0);
    EXPECT_EQ(rx[2], 0x5A);
    EXPECT_EQ(spiChip->last.select, -1);
    EXPECT_EQ(spiChip->last.transfers.at(0).speedHz, 1000000u);
    spi_close(&dev);

    // On the board bus the multiplexer decides who answers.
    for (auto [chip, line, level] : {std::array{2, 7, 0}, {3, 1, 0}, {2, 0, 1}, {4, 1, 1}}) {
        ASSERT_EQ(gpio_initPin(chip, line, GPIOHANDLE_REQUEST_OUTPUT), 0);
        ASSERT_EQ(gpio_setPin(chip, line, level), 0);
    }
    EXPECT_EQ(board.spiMuxValue(), 12);
    spi bus{};
    spi_create(&bus);
    ASSERT_EQ(spi_open(&bus, sim::BoardImpl::kBoardSpi), 0);
    ASSERT_EQ(spi_ReadWrite(&bus, tx, rx, 3), 0);
    EXPECT_EQ(rx[2], 0x5A);
    EXPECT_EQ(boardChip->last.select, 12);
    gpio_setPin(2, 0, 0); // select 8: nobody there, the bus reads zeros
    ASSERT_EQ(spi_ReadWrite(&bus, tx, rx, 3), 0);
    EXPECT_EQ(rx[2], 0x00);
    spi_close(&bus);

    // Listeners saw every write of the firmware, unchanged levels included.
    std::array<int, 3> lastWrite{2, 0, 0};
    ASSERT_FALSE(recorder->seen.empty());
    EXPECT_EQ(recorder->seen.back(), lastWrite);
}

TEST_F(ChipRegistryTest, I2cChipsAnswerOnTheirBusAndAddress) {
    i2c dev{};
    i2c_create(&dev);
    std::strcpy(dev.name, "bus2");
    ASSERT_EQ(i2c_open(&dev, "/dev/i2c-2"), 0);
    ASSERT_EQ(i2c_setAddress(&dev, 0x20), 0);
    const uint8_t write[] = {3, 0x11, 0x22};
    ASSERT_EQ(i2c_write(&dev, write, sizeof write), 0);
    const uint8_t read[4] = {3, 0, 0, 0};
    uint8_t rx[2] = {};
    ASSERT_EQ(i2c_writeRead(&dev, read, rx, 2), 0);
    EXPECT_EQ(rx[0], 0x11);
    EXPECT_EQ(rx[1], 0x22);
    // The board MCU lives on bus 1 only.
    ASSERT_EQ(i2c_setAddress(&dev, 0x62), 0);
    EXPECT_EQ(i2c_writeRead(&dev, read, rx, 2), -1);
    i2c_close(&dev);
}

TEST_F(ChipRegistryTest, PhysicalMemoryMappingsShareOneFile) {
    auto *simSide = static_cast<volatile uint32_t *>(board.mapPhysical(0x20080000, 8192));
    ASSERT_NE(simSide, nullptr);
    auto *firmwareSide = static_cast<volatile uint32_t *>(hal::mapPhysical(0x20080000, 8192));
    ASSERT_NE(firmwareSide, nullptr);
    firmwareSide[5] = 0x55555555;
    EXPECT_EQ(simSide[5], 0x55555555u);
    simSide[5] = 0x5AAAAAAA;
    EXPECT_EQ(firmwareSide[5], 0x5AAAAAAAu);
    hal::devMunmap(const_cast<uint32_t *>(firmwareSide), 8192);
    EXPECT_EQ(board.mapPhysical(sim::BoardImpl::kPhysicalSize, 4096), nullptr);
}

} // namespace
