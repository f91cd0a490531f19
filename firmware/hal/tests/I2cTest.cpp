// I2C device object against the simulated bus with the board MCU at 0x62.
#include "hal/i2c.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test gets its own simulator and a created but unopened device. The name is set after
// i2c_create and is the "bus" that the expected log messages contain.
class I2cTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        i2c_create(&dev);
        std::strcpy(dev.name, "bus");
    }
    void TearDown() override {
        if (dev.fd >= 0)
            i2c_close(&dev);
    }
    simtest::SimProcess sim{{"--board-type", "U"}};
    simtest::LogCapture log;
    i2c dev{};
};

// i2c_writeRead takes no transmit length, only that of the answer, and the tests here hand it four
// bytes to send. For the plain write, the simulator lists the value 5 without the leading 35.
TEST_F(I2cTest, RegisterReadAndWriteReachTheChip) {
    ASSERT_EQ(i2c_open(&dev, "/dev/i2c-1"), 0);
    ASSERT_EQ(i2c_setAddress(&dev, 0x62), 0);
    const uint8_t readHwInfo[4] = {8, 0, 0, 0};
    uint8_t rx[5] = {};
    ASSERT_EQ(i2c_writeRead(&dev, readHwInfo, rx, sizeof rx), 0);
    EXPECT_EQ(rx[4], 1); // board type U

    const uint8_t status[] = {35, 5};
    ASSERT_EQ(i2c_write(&dev, status, sizeof status), 0);
    EXPECT_EQ(sim.value("mcu writes"), "5");
}

TEST_F(I2cTest, AddressChecks) {
    // The order of the rows matters: the closed case has to come first, because the device stays
    // open once a later row has opened it. 0x80 is the first value past the 7-bit address range.
    const struct {
        bool open;
        uint8_t address;
        const char *message;
    } cases[] = {
        {false, 0x62, " i2c bus not open"},
        {true, 0x00, " i2c bus address = 0"},
        {true, 0x80, " i2c bus address out of range"},
        {true, 0xFF, " i2c bus address out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        if (c.open && dev.fd < 0) {
            ASSERT_EQ(i2c_open(&dev, "/dev/i2c-1"), 0);
        }
        // The last two rows expect the same text, so without clearing, the earlier message would
        // satisfy the later check.
        log.clear();
        EXPECT_EQ(i2c_setAddress(&dev, c.address), -1);
        EXPECT_TRUE(log.contains(c.message));
    }
    EXPECT_EQ(i2c_setAddress(nullptr, 0x62), -1);
    EXPECT_TRUE(log.contains("i2c != ((void *)0) in "));

    // Without a selected address nothing is transferred.
    log.clear();
    const uint8_t tx[4] = {};
    uint8_t rx[1];
    EXPECT_EQ(i2c_write(&dev, tx, 1), -1);
    EXPECT_EQ(i2c_writeRead(&dev, tx, rx, 1), -1);
    EXPECT_EQ(log.count(" i2c bus address = 0"), 2u);
    // The simulator's own count confirms that both calls stopped before reaching the bus, not just
    // that they returned -1.
    EXPECT_EQ(sim.value("i2c stats"), "transfers 0 injected 0");
}

// A transfer gets three attempts in all. Each failure with an attempt left logs an error and "Try
// again", and the last one logs "failed" instead. Two injected failures thus give two errors and a
// good answer, three give two errors, one "failed" and -1.
TEST_F(I2cTest, FailedTransfersAreRetriedThreeTimes) {
    ASSERT_EQ(i2c_open(&dev, "/dev/i2c-1"), 0);
    ASSERT_EQ(i2c_setAddress(&dev, 0x62), 0);
    const uint8_t tx[4] = {10, 0, 0, 0};
    uint8_t rx[4] = {};

    // Two failures, then the third attempt answers.
    ASSERT_EQ(sim.control("i2c fail 0x62 2"), "ok");
    EXPECT_EQ(i2c_writeRead(&dev, tx, rx, sizeof rx), 0);
    EXPECT_EQ(rx[0], 0x78);
    EXPECT_EQ(rx[3], 0x12);
    EXPECT_EQ(log.count("i2c bus write read error "), 2u);
    EXPECT_EQ(log.count("Try again"), 2u);
    EXPECT_FALSE(log.contains("failed"));

    // Three failures: the error, and -1.
    log.clear();
    ASSERT_EQ(sim.control("i2c fail 0x62 3"), "ok");
    const uint8_t status[] = {35, 5};
    EXPECT_EQ(i2c_write(&dev, status, sizeof status), -1);
    EXPECT_EQ(log.count("i2c bus write error "), 2u);
    EXPECT_EQ(log.count("i2c bus write failed "), 1u);
    // Each call made three attempts, 3 + 3 = 6 transfers, of which 2 + 3 = 5 were made to fail.
    EXPECT_EQ(sim.value("i2c stats"), "transfers 6 injected 5");
    // None of the failed attempts may have reached the MCU as a write.
    EXPECT_EQ(sim.value("mcu writes"), "");
}

} // namespace
