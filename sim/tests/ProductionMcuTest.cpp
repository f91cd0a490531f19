// The board MCU as the production fixture sees it: its measurements, the boot
// loader entered and left through its pins, the serial-number register and the
// counters a test sets. The firmware's side is played through the device-I/O
// layer, as a driver would: GPIO line handles and I2C transactions.
#include "ProductionFixture.hpp"

#include <gtest/gtest.h>

namespace {

using prodtest::BoardLines;
using prodtest::McuLink;

int32_t asInt(const std::vector<uint8_t> &b) {
    return b.size() == 4 ? int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24)
                         : INT32_MIN;
}

TEST(ProductionMcu, MeasurementsFollowTheFeedAndTheUsbSwitch) {
    simtest::SimProcess sim({"--io-board-type", "1"});
    ASSERT_TRUE(sim.ready());
    BoardLines lines;
    McuLink mcu;
    ASSERT_TRUE(lines.output(4, 4, 0) && lines.output(0, 15, 0) && mcu.open());

    // Index -> reading with the feed off and the USB HS supply on.
    const int32_t rails[10] = {24000, 250, 1100, 1200, 1500, 3300, 5000, 0, 5000, 5000};
    for (uint16_t i = 0; i < 10; ++i)
        EXPECT_EQ(asInt(mcu.read(18, i, 4)), rails[i]) << "index " << i;
    EXPECT_EQ(asInt(mcu.read(18, 10, 4)), 0); // not measured
    EXPECT_EQ(asInt(mcu.read(20, 0, 4)), 24000);
    EXPECT_EQ(asInt(mcu.read(20, 1, 4)), 230); // a model-F main board alone

    ASSERT_TRUE(lines.set(4, 4, 1));
    EXPECT_EQ(asInt(mcu.read(18, 7, 4)), 24000);
    EXPECT_EQ(asInt(mcu.read(20, 1, 4)), 930); // plus a model-F I/O board's 700 mA
    ASSERT_TRUE(lines.set(0, 15, 1));          // USB HS supply off
    EXPECT_EQ(asInt(mcu.read(18, 9, 4)), 0);

    // Knobs: a rail out of range, a feed that stays on, another draw.
    for (const char *knob : {"mcu reading 5 3000", "mcu reading-off 7 23900", "mcu reading-off 9 4800",
                             "mcu supply 1 150", "mcu io-draw 550"})
        ASSERT_EQ(sim.control(knob), "ok") << knob;
    EXPECT_EQ(asInt(mcu.read(18, 5, 4)), 3000);
    EXPECT_EQ(asInt(mcu.read(18, 9, 4)), 4800);
    EXPECT_EQ(asInt(mcu.read(20, 1, 4)), 700);
    ASSERT_TRUE(lines.set(4, 4, 0));
    EXPECT_EQ(asInt(mcu.read(18, 7, 4)), 23900);
    EXPECT_EQ(asInt(mcu.read(20, 1, 4)), 150);
    EXPECT_EQ(sim.control("mcu reading 10 1"), "error usage: mcu reading <index 0-9> <value>");
    EXPECT_EQ(sim.control("mcu reading-off 8 1"), "error usage: mcu reading-off <7|9> <value>");
}

TEST(ProductionMcu, AModelUBoardDrawsLess) {
    simtest::SimProcess sim({"--board-type", "U", "--io-board-type", "2"});
    ASSERT_TRUE(sim.ready());
    BoardLines lines;
    McuLink mcu;
    ASSERT_TRUE(lines.output(4, 4, 0) && mcu.open());
    EXPECT_EQ(asInt(mcu.read(20, 1, 4)), 195);
    ASSERT_TRUE(lines.set(4, 4, 1));
    EXPECT_EQ(asInt(mcu.read(20, 1, 4)), 745);
}

// Boot line high while the reset is released: the boot loader, which answers
// nothing. Reset again with the boot line low: the application, with one
// start-up event (code 301, data 1), start-up reason 1 and nothing pending.
TEST(ProductionMcu, BootLoaderByPinsAndBack) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    BoardLines lines;
    McuLink mcu;
    ASSERT_TRUE(lines.output(3, 4, 0) && lines.output(3, 6, 0) && mcu.open());
    ASSERT_EQ(mcu.read(10, 0, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    ASSERT_EQ(sim.control("mcu event 7 1 0 5"), "ok");

    ASSERT_TRUE(lines.set(3, 4, 1) && lines.set(3, 6, 1));
    EXPECT_EQ(sim.value("mcu mode"), "reset");
    EXPECT_TRUE(mcu.read(10, 0, 4).empty());
    ASSERT_TRUE(lines.set(3, 6, 0));
    EXPECT_EQ(sim.value("mcu mode"), "boot-loader");
    EXPECT_TRUE(mcu.read(10, 0, 4).empty());
    EXPECT_FALSE(mcu.write({35, 5}));
    // A reset with the boot line still high stays in the boot loader.
    ASSERT_TRUE(lines.set(3, 6, 1) && lines.set(3, 6, 0));
    EXPECT_TRUE(mcu.read(10, 0, 4).empty());

    ASSERT_TRUE(lines.set(3, 4, 0) && lines.set(3, 6, 1) && lines.set(3, 6, 0));
    EXPECT_EQ(sim.value("mcu mode"), "application");
    EXPECT_EQ(mcu.read(10, 0, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(mcu.read(12, 0, 1), std::vector<uint8_t>{1});
    EXPECT_EQ(mcu.read(32, 0, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(sim.value("mcu line"), "1");
    EXPECT_EQ(mcu.read(26, 0, 1), std::vector<uint8_t>{1}); // the older event is gone
    EXPECT_EQ(mcu.read(28, 0, 8), (std::vector<uint8_t>{0x2D, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(mcu.read(26, 0, 1), std::vector<uint8_t>{0});

    // Knobs for the next restarts: another reason, three events of code 301
    // with data 0, a pending bit (which pulls the line).
    for (const char *knob :
         {"mcu after-restart reason 2", "mcu after-restart event 301 0 3", "mcu after-restart irq 0x0200"})
        ASSERT_EQ(sim.control(knob), "ok") << knob;
    ASSERT_TRUE(lines.set(3, 6, 1) && lines.set(3, 6, 0));
    EXPECT_EQ(mcu.read(12, 0, 1), std::vector<uint8_t>{2});
    EXPECT_EQ(mcu.read(26, 0, 1), std::vector<uint8_t>{3});
    EXPECT_EQ(mcu.read(28, 0, 8), (std::vector<uint8_t>{0x2D, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sim.value("mcu line"), "0");
    EXPECT_EQ(mcu.read(32, 0, 2), (std::vector<uint8_t>{0x00, 0x02}));
    EXPECT_EQ(sim.control("mcu after-restart event 301 1"),
              "error usage: mcu after-restart reason <n> | event <code> <data> <count> | irq <bits>");
}

TEST(ProductionMcu, SerialNumberCountersAndSystemToolAccess) {
    simtest::SimProcess sim({"--serial", "7"});
    ASSERT_TRUE(sim.ready());
    McuLink mcu;
    ASSERT_TRUE(mcu.open());
    const std::vector<uint8_t> serial = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x01};
    std::vector<uint8_t> write = {41};
    write.insert(write.end(), serial.begin(), serial.end());
    ASSERT_TRUE(mcu.write(write));
    EXPECT_EQ(mcu.read(40, 0, 8), serial);
    // The knob: the MCU takes the write but stores another number.
    ASSERT_EQ(sim.control("mcu serial-writes corrupt"), "ok");
    ASSERT_TRUE(mcu.write(write));
    EXPECT_EQ(mcu.read(40, 0, 8), (std::vector<uint8_t>{0x79, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_FALSE(mcu.write({41, 1, 2, 3})); // not eight bytes

    EXPECT_EQ(mcu.read(24, 0, 6), std::vector<uint8_t>(6, 0));
    ASSERT_EQ(sim.control("mcu comm-errors 258 4 3 9"), "ok");
    EXPECT_EQ(mcu.read(24, 0, 6), (std::vector<uint8_t>{0x02, 0x01, 0x04, 0x03, 0x00, 0x09}));
    EXPECT_EQ(sim.control("mcu comm-errors 1 2 3"),
              "error usage: mcu comm-errors <interrupt errors> <last interrupt error> <frame errors> "
              "<last command error>");

    // A read behind a bare one-byte register pointer.
    EXPECT_EQ(mcu.readPointer(0x20, 2), (std::vector<uint8_t>{0x01, 0x08}));
    EXPECT_EQ(sim.value("mcu line"), "1");
}

// The system's i2c tools: i2cget's word read of register 0x20 and i2cset's
// byte write of 0x23, as SMBus transfers (I2C_SMBUS).
TEST(ProductionMcu, SmbusWordReadAndByteWrite) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(sim.control("mcu button 2 1"), "ok"); // news: bit 12 beside the power-on bits
    prodtest::DevFd fd(devio::devOpen("/dev/i2c-1", O_RDWR));
    ASSERT_GE(fd.get(), 0);
    unsigned long funcs = 0;
    ASSERT_EQ(devio::devIoctl(fd.get(), I2C_FUNCS, &funcs), 0);
    EXPECT_TRUE(funcs & I2C_FUNC_SMBUS_READ_WORD_DATA);
    EXPECT_TRUE(funcs & I2C_FUNC_SMBUS_WRITE_BYTE_DATA);
    ASSERT_EQ(devio::devIoctl(fd.get(), I2C_SLAVE, 0x62ul), 0);
    auto smbus = [&](uint8_t readWrite, uint8_t command, uint32_t size, i2c_smbus_data *data) {
        i2c_smbus_ioctl_data args{readWrite, command, size, data};
        return devio::devIoctl(fd.get(), I2C_SMBUS, &args);
    };
    i2c_smbus_data data{};
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x20, I2C_SMBUS_WORD_DATA, &data), 0);
    EXPECT_EQ(data.word, 0x1801);
    EXPECT_EQ(sim.value("i2c last"), "bus 1 ack | w 0x62 20 | r 0x62 0118");
    data.byte = 0x05;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x23, I2C_SMBUS_BYTE_DATA, &data), 0);
    EXPECT_EQ(sim.value("mcu writes"), "5");
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0x07, I2C_SMBUS_BYTE_DATA, &data), -1); // no such register
    EXPECT_EQ(errno, EREMOTEIO);
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0x20, I2C_SMBUS_BLOCK_DATA, &data), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0x20, I2C_SMBUS_WORD_DATA, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

TEST(ProductionMcu, TheSwitchChipFaultLinesStartHigh) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    BoardLines lines;
    for (int line : {3, 5, 7}) {
        ASSERT_TRUE(lines.input(3, line));
        EXPECT_EQ(lines.get(3, line), 1) << line;
        ASSERT_EQ(sim.control("gpio set 3 " + std::to_string(line) + " 0"), "ok");
        EXPECT_EQ(lines.get(3, line), 0) << line;
    }
}

// On the production fixture the interrupt status carries the I/O board's
// power-good pin (bit 4) while the feed is on; elsewhere the word is unchanged.
TEST(ProductionMcu, PowerGoodBitWhileTheFeedIsOn) {
    for (bool production : {true, false}) {
        SCOPED_TRACE(production);
        simtest::SimProcess sim({"--fixture", production ? "production" : "none"});
        ASSERT_TRUE(sim.ready());
        BoardLines lines;
        McuLink mcu;
        ASSERT_TRUE(lines.output(4, 4, 0) && mcu.open());
        EXPECT_EQ(mcu.read(32, 0, 2), (std::vector<uint8_t>{0x01, 0x08})); // the power-on news
        EXPECT_EQ(mcu.read(32, 0, 2), (std::vector<uint8_t>{0x00, 0x00}));
        ASSERT_TRUE(lines.set(4, 4, 1));
        EXPECT_EQ(mcu.read(32, 0, 2), (std::vector<uint8_t>{uint8_t(production ? 0x10 : 0x00), 0x00}));
        EXPECT_EQ(sim.value("mcu line"), "1"); // a level, no news
        ASSERT_TRUE(lines.set(4, 4, 0));
        EXPECT_EQ(mcu.read(32, 0, 2), (std::vector<uint8_t>{0x00, 0x00}));
    }
}

} // namespace
