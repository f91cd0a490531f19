// SPI device object against the simulated spidev node.
#include "hal/spi.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr const char *kDevice = "/dev/spidev0.66";

// The device is created but not opened, so each test chooses how to open it. The name is replaced
// after spi_create, and "test" is what the expected log messages contain.
class SpiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        spi_create(&dev);
        std::strcpy(dev.name, "test");
    }
    void TearDown() override {
        if (dev.fd >= 0)
            spi_close(&dev);
    }
    simtest::SimProcess sim{{"--without", "ioboard"}}; // a bare bus for the test frames
    simtest::LogCapture log;
    spi dev{};
};

// Given null, spi_create allocates the object and marks it as owned, which is why the test hands
// it to spi_destroy. The fixture's object was passed in by the caller and so has owned 0.
TEST_F(SpiTest, CreateSetsTheDefaults) {
    spi *owned = spi_create(nullptr);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->owned, 1);
    EXPECT_EQ(owned->fd, -1);
    EXPECT_EQ(owned->maxSpeed, 30000000u);
    EXPECT_EQ(owned->transferSpeed, 1000000u);
    EXPECT_EQ(owned->mode, 0);
    EXPECT_EQ(owned->bitsPerWord, 8);
    EXPECT_EQ(owned->delay, 0);
    spi_destroy(owned);
    EXPECT_EQ(dev.owned, 0);
}

TEST_F(SpiTest, OpenWritesTheSettingsAndTransfersCarryTheObjectsSpeed) {
    ASSERT_EQ(spi_open(&dev, kDevice), 0);
    EXPECT_EQ(dev.open, 1);
    EXPECT_TRUE(log.contains("Open spi /dev/spidev0.66"));

    // Set after the open, yet no further set-up is needed: the value shows up as the speed of each
    // segment in the expected strings below.
    spi_setSpeed(&dev, 250000);
    const uint8_t data[] = {0x40, 0x0A, 0xFF};
    ASSERT_EQ(spi_write(&dev, data, sizeof data), 0);
    EXPECT_EQ(sim.value("spi last"), "/dev/spidev0.66 select 0 mode 0 | speed 250000 tx 400aff rx 000000");

    // Must follow the open, which resets the mode to 0.
    ASSERT_TRUE(spi_setMode(&dev, 3));
    const uint8_t reg[] = {0x80, 0x01, 0x02};
    const uint8_t payload[] = {0x11, 0x22};
    ASSERT_EQ(spi_regWrite(&dev, reg, payload, sizeof payload), 0);
    // Two segments in a single message: the three register bytes, then the payload.
    EXPECT_EQ(sim.value("spi last"),
              "/dev/spidev0.66 select 0 mode 3 | speed 250000 tx 800102 rx 000000 | speed 250000 tx 1122 rx 0000");

    // Full duplex: the receive buffer is overwritten with what the bus answered.
    uint8_t rx[2] = {0xAA, 0xAA};
    ASSERT_EQ(spi_ReadWrite(&dev, payload, rx, sizeof rx), 0);
    EXPECT_EQ(rx[0], 0);
    EXPECT_EQ(rx[1], 0);

    // The transceiver pads the transmit data to the longer of the two lengths.
    uint8_t answer[4] = {1, 2, 3, 4};
    // One prologue byte, one byte to send and four to receive: the second segment is max(1, 4) = 4
    // bytes long, so 0x11 goes out followed by three zeros.
    spi_transceiver_t x{reg, 1, payload, 1, answer, 4};
    ASSERT_EQ(spi_transceive(&dev, &x), 0);
    EXPECT_EQ(sim.value("spi last"),
              "/dev/spidev0.66 select 0 mode 3 | speed 250000 tx 80 rx 00 | speed 250000 tx 11000000 rx 00000000");
    EXPECT_EQ(answer[0], 0);
}

// A device that does not take one of its settings is not reported as open.
TEST_F(SpiTest, SetupFailuresAtOpenAreReported) {
    // skip is the number of set-up ioctls let through before the one that fails, so the rows
    // follow the order in which spi_open writes its settings: mode, bits per word, maximum speed.
    // Changing that order there means changing this table.
    const struct {
        int skip;
        const char *setting;
    } cases[] = {{0, "mode"}, {1, "bits per word"}, {2, "max speed"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(sim.control("spi fail-setup 1 " + std::to_string(c.skip)), "ok");
        spi_create(&dev);
        log.clear();
        EXPECT_EQ(spi_open(&dev, kDevice), -1);
        EXPECT_EQ(dev.fd, -1);
        EXPECT_EQ(dev.open, 0);
        EXPECT_TRUE(log.contains(std::string("set ") + c.setting + " error"));
    }
    // The next open succeeds again.
    spi_create(&dev);
    // The injected failure was used up by the open before, so all three settings are accepted now.
    EXPECT_EQ(spi_open(&dev, kDevice), 0);
}

// Covers the two guards in turn: first an object whose open failed and whose fd is still -1, then
// a null object.
TEST_F(SpiTest, ClosedAndMissingObjectsFail) {
    EXPECT_EQ(spi_open(&dev, "/dev/spidev9.9"), -1);
    EXPECT_TRUE(log.contains(" Can not open spi /dev/spidev9.9"));
    const uint8_t byte = 0;
    uint8_t rx = 0;
    EXPECT_EQ(spi_write(&dev, &byte, 1), -1);
    EXPECT_EQ(spi_ReadWrite(&dev, &byte, &rx, 1), -1);
    EXPECT_EQ(spi_regWrite(&dev, &byte, &byte, 1), -1);
    EXPECT_FALSE(spi_setMode(&dev, 1));
    EXPECT_EQ(dev.mode, 1); // stored even though it could not be written
    // One message each from spi_write, spi_ReadWrite, spi_regWrite and spi_setMode.
    EXPECT_EQ(log.count(" Spi test not open"), 4u);

    log.clear();
    EXPECT_EQ(spi_write(nullptr, &byte, 1), -1);
    EXPECT_EQ(spi_setSpeed(nullptr, 1), -1);
    EXPECT_FALSE(spi_setMode(nullptr, 1));
    EXPECT_EQ(spi_open(nullptr, kDevice), -1);
    // spi_setSpeed reports null through spi_assertNullSpi, but with the same text, so it counts
    // here as well.
    EXPECT_EQ(log.count("spi != ((void *)0) in "), 4u);
}

TEST_F(SpiTest, TransferErrorsAreLogged) {
    ASSERT_EQ(spi_open(&dev, kDevice), 0);
    // The object still holds its descriptor, so the write passes the open check and fails in the
    // ioctl. That is why the message carries the fd.
    sim.stop();
    const uint8_t byte = 0;
    EXPECT_EQ(spi_write(&dev, &byte, 1), -1);
    EXPECT_TRUE(log.contains(" Spi test fd " + std::to_string(dev.fd) + " write error errno "));
}

} // namespace
