// The board I2C bus against the simulated bus with the board MCU at 0x62.
#include "bsp/bsp_i2c.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint8_t kMcu = 0x62;

class BspI2cTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(BSPI2C_Init(), 1);
    }
    void TearDown() override { BSPI2C_DeInit(); }
    uint64_t transfers() {
        std::string stats = sim.value("i2c stats");
        return std::stoull(stats.substr(stats.find(' ') + 1));
    }
    simtest::SimProcess sim{{"--mac", "00:1b:5e:12:34:56"}};
    simtest::LogCapture log;
};

TEST_F(BspI2cTest, ReceiveAndTransmitUseTheRegisterProtocol) {
    uint8_t mac[6] = {};
    ASSERT_EQ(BSPI2C_Receive(1, kMcu, 38, 0, mac, sizeof mac), 1);
    EXPECT_EQ(mac[0], 0x00);
    EXPECT_EQ(mac[5], 0x56);
    EXPECT_EQ(sim.value("i2c last"), "bus 1 ack | w 0x62 26000000 | r 0x62 001b5e123456");

    const uint8_t voltage = 18;
    uint8_t rx[4];
    ASSERT_EQ(BSPI2C_Receive(1, kMcu, voltage, 0x0102, rx, sizeof rx), 1);
    EXPECT_EQ(sim.value("i2c last").substr(0, 30), "bus 1 ack | w 0x62 12020100 | ");

    const uint8_t status = 5;
    ASSERT_EQ(BSPI2C_Transmit(1, kMcu, 35, &status, 1), 1);
    EXPECT_EQ(sim.value("mcu writes"), "5");
}

TEST_F(BspI2cTest, TransmitSizeLimits) {
    std::vector<uint8_t> data(32, 0xEE);
    // 31 data bytes: reported, and 32 bytes go out.
    EXPECT_EQ(BSPI2C_Transmit(1, kMcu, 35, data.data(), 31), 0); // the MCU refuses the long write
    EXPECT_TRUE(log.contains("size < sizeof (BSPTWI_Handler.txBuffer) - 1u in "));
    std::string last = sim.value("i2c last");
    EXPECT_EQ(last, "bus 1 nack | w 0x62 23" + std::string(62, 'e'));

    // 32 data bytes: nothing is sent.
    uint64_t before = transfers();
    EXPECT_EQ(BSPI2C_Transmit(1, kMcu, 35, data.data(), 32), 0);
    EXPECT_EQ(transfers(), before);

    EXPECT_EQ(BSPI2C_Transmit(1, kMcu, 35, nullptr, 1), 0);
    EXPECT_TRUE(log.contains("pData != pNull in "));
    EXPECT_EQ(transfers(), before);
}

// A read with nothing to read into, or nothing to read, never reaches the bus.
TEST_F(BspI2cTest, ReceiveRefusesANullBufferOrSizeZero) {
    uint8_t buf[4];
    uint64_t before = transfers();
    EXPECT_EQ(BSPI2C_Receive(1, kMcu, 8, 0, nullptr, 4), 0);
    EXPECT_TRUE(log.contains("pData != pNull in "));
    EXPECT_EQ(BSPI2C_Receive(1, kMcu, 8, 0, buf, 0), 0);
    EXPECT_TRUE(log.contains("size > 0u in "));
    EXPECT_EQ(transfers(), before);
}

// When the address cannot be selected the transfer would go to the previous
// device: it is skipped and the failure reported.
TEST_F(BspI2cTest, FailedAddressSelectionSkipsTheTransfer) {
    uint8_t buf[1];
    ASSERT_EQ(BSPI2C_Receive(1, kMcu, 12, 0, buf, 1), 1);
    uint64_t before = transfers();

    ASSERT_EQ(sim.control("i2c fail-select 1"), "ok");
    const uint8_t status = 6;
    EXPECT_EQ(BSPI2C_Transmit(1, 0x50, 35, &status, 1), 0);
    EXPECT_TRUE(log.contains(" i2c BSPI2C1 set address error "));
    EXPECT_TRUE(log.contains("I2C-bus failure : [-1] "));
    EXPECT_EQ(transfers(), before);
    EXPECT_EQ(sim.value("mcu writes"), ""); // the MCU did not get the other device's write

    ASSERT_EQ(sim.control("i2c fail-select 1"), "ok");
    EXPECT_EQ(BSPI2C_Receive(1, 0x50, 12, 0, buf, 1), 0);
    EXPECT_EQ(transfers(), before);
}

TEST_F(BspI2cTest, TransferFailureAndRecovery) {
    uint8_t buf[1];
    ASSERT_EQ(sim.control("i2c fail 0x62 3"), "ok");
    EXPECT_EQ(BSPI2C_Receive(1, kMcu, 12, 0, buf, 1), 0);
    EXPECT_TRUE(log.contains("i2c BSPI2C1 write read failed "));
    EXPECT_TRUE(log.contains("I2C-bus failure : [-1] "));
    EXPECT_EQ(BSPI2C_Receive(1, kMcu, 12, 0, buf, 1), 1);
    EXPECT_EQ(buf[0], 6); // power-on reset
}

TEST_F(BspI2cTest, DeInitClosesAndInitReopens) {
    EXPECT_EQ(BSPI2C_DeInit(), 1);
    EXPECT_EQ(BSPTWI_Handler.BspI2cDev, nullptr);
    EXPECT_EQ(BSPI2C_DeInit(), 1); // not initialised: nothing to do
    uint8_t buf[1];
    EXPECT_EQ(BSPI2C_Receive(1, kMcu, 12, 0, buf, 1), 0);
    EXPECT_TRUE(log.contains("BspI2cDev != ((void *)0) in "));
    EXPECT_TRUE(log.contains("I2C-bus failure : [-1] "));

    EXPECT_EQ(BSPI2C_Init(), 1);
    EXPECT_EQ(BSPI2C_Receive(1, kMcu, 12, 0, buf, 1), 1);
}

TEST_F(BspI2cTest, InitFailsWithoutTheBus) {
    BSPI2C_DeInit();
    simtest::TempDir empty;
    ::setenv("ORVEX_ROOT", empty.path().c_str(), 1);
    EXPECT_EQ(BSPI2C_Init(), 0);
    EXPECT_TRUE(log.contains(" Can not open i2c /dev/i2c-1"));
    EXPECT_TRUE(log.contains(" -BSPI2C1_open "));
    EXPECT_EQ(BSPTWI_Handler.BspI2cDev, nullptr);
}

} // namespace
