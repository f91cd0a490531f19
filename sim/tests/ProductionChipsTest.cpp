// The converter and DSP faults and frames the production tests rely on: a
// stuck expander pin, an ADC answering one byte to every read, and the
// ADAU1466's read frames (0xFF until its control port is in SPI mode).
#include "ProductionFixture.hpp"

#include <gtest/gtest.h>

namespace {

using prodtest::BoardLines;
using prodtest::BoardSpi;
using prodtest::DevFd;

// MCP23S08 frames at multiplexer 6: [0x40 | address << 1 | read, register].
TEST(ProductionChips, AStuckExpanderPinShowsOnThePortNotInTheLatch) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    BoardLines lines;
    BoardSpi spi;
    ASSERT_TRUE(spi.open(lines));
    for (const char *haen : {"exp 6 reg 0 5 8", "exp 6 reg 1 5 8"})
        ASSERT_EQ(sim.control(haen), "ok 8");
    auto write = [&](uint8_t address, uint8_t reg, uint8_t value) {
        std::vector<uint8_t> data{value};
        return spi.message(6, {uint8_t(0x40 | address << 1), reg}, data);
    };
    auto read = [&](uint8_t address, uint8_t reg) {
        std::vector<uint8_t> data(1);
        EXPECT_TRUE(spi.message(6, {uint8_t(0x41 | address << 1), reg}, data));
        return int(data[0]);
    };
    ASSERT_TRUE(write(1, 0x00, 0x00)); // expander 1: all outputs
    ASSERT_EQ(sim.control("exp 6 stuck 1 5 0"), "ok");
    const struct {
        uint8_t latch;
        int port; // register 0x09: the pins
    } cases[] = {{0xFF, 0xDF}, {0x20, 0x00}, {0x01, 0x01}, {0x00, 0x00}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.latch));
        ASSERT_TRUE(write(1, 0x0A, c.latch));
        EXPECT_EQ(read(1, 0x0A), c.latch);
        EXPECT_EQ(read(1, 0x09), c.port);
    }
    // The other expander and a pin stuck high; inputs read as set.
    ASSERT_TRUE(write(0, 0x00, 0x0F)); // pins 0-3 inputs
    ASSERT_EQ(sim.control("exp 6 reg 0 9 5"), "ok 5");
    ASSERT_TRUE(write(0, 0x0A, 0x30));
    ASSERT_EQ(sim.control("exp 6 stuck 0 7 1"), "ok");
    EXPECT_EQ(read(0, 0x09), 0xB5);
    ASSERT_EQ(sim.control("exp 6 stuck 0 none"), "ok");
    EXPECT_EQ(read(0, 0x09), 0x35);
    EXPECT_EQ(sim.control("exp 6 stuck 0 8 1"), "error usage: stuck <address> <pin> <0|1> | stuck <address> none");
    // The MCP23S17 (multiplexer 7, address 4): pin 13 is port B's pin 5.
    for (const char *setup : {"exp 7 reg 4 0x0A 8", "exp 7 reg 4 1 0", "exp 7 reg 4 0x15 0"})
        ASSERT_EQ(sim.control(setup).substr(0, 2), "ok") << setup;
    ASSERT_EQ(sim.control("exp 7 stuck 4 13 1"), "ok");
    std::vector<uint8_t> portB(1);
    ASSERT_TRUE(spi.message(7, {0x49, 0x13}, portB));
    EXPECT_EQ(portB[0], 0x20);
}

TEST(ProductionChips, AnAdcAnsweringOneByte) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    BoardLines lines;
    BoardSpi spi;
    ASSERT_TRUE(spi.open(lines));
    auto read = [&] {
        std::vector<uint8_t> data(1);
        EXPECT_TRUE(spi.message(1, {0x3D << 1 | 1}, data));
        return int(data[0]);
    };
    std::vector<uint8_t> value{0x15};
    ASSERT_TRUE(spi.message(1, {0x3D << 1}, value));
    EXPECT_EQ(read(), 0x15);
    ASSERT_EQ(sim.control("adc 0 answer 0x17"), "ok");
    EXPECT_EQ(read(), 0x17);
    ASSERT_EQ(sim.control("adc 0 answer 0"), "ok");
    EXPECT_EQ(read(), 0x00);
    EXPECT_EQ(sim.value("adc 0 reg 0 0x3D"), "21"); // the register itself is untouched
    ASSERT_EQ(sim.control("adc 0 answer none"), "ok");
    EXPECT_EQ(read(), 0x15);
    EXPECT_EQ(sim.control("adc 0 answer 256"),
              "error usage: adc <n> reg|page|writes [clear]|log [clear]|fault ...|answer <byte>|none");
}

// One ADAU1466 on its own device node: frames are [0x00|0x01, address high,
// address low] and the data, one SPI message each.
class AdauPort {
public:
    explicit AdauPort(const char *node) : m_fd(devio::devOpen(node, O_RDWR)) {}
    bool ok() const { return m_fd.get() >= 0; }
    bool send(std::vector<uint8_t> frame) {
        spi_ioc_transfer t{};
        t.tx_buf = reinterpret_cast<uintptr_t>(frame.data());
        t.len = uint32_t(frame.size());
        return devio::devIoctl(m_fd.get(), SPI_IOC_MESSAGE(1), &t) >= 0;
    }
    bool write(uint16_t address, std::vector<uint8_t> data) {
        std::vector<uint8_t> frame = {0x00, uint8_t(address >> 8), uint8_t(address)};
        frame.insert(frame.end(), data.begin(), data.end());
        return send(frame);
    }
    std::vector<uint8_t> read(uint16_t address, size_t length) {
        uint8_t header[3] = {0x01, uint8_t(address >> 8), uint8_t(address)};
        std::vector<uint8_t> rx(length);
        spi_ioc_transfer t[2]{};
        t[0].tx_buf = reinterpret_cast<uintptr_t>(header);
        t[0].len = 3;
        t[1].rx_buf = reinterpret_cast<uintptr_t>(rx.data());
        t[1].len = uint32_t(length);
        if (devio::devIoctl(m_fd.get(), SPI_IOC_MESSAGE(2), t) < 0)
            return {};
        return rx;
    }

private:
    DevFd m_fd;
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(seed + i * 7);
    return out;
}

TEST(ProductionChips, AdauReadFramesAndTheProductionDownload) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    BoardLines lines;
    ASSERT_TRUE(lines.output(3, 11, 1));
    AdauPort dsp("/dev/spidev1.81");
    ASSERT_TRUE(dsp.ok());
    EXPECT_EQ(dsp.read(0xF400, 16), std::vector<uint8_t>(16, 0xFF)); // not in SPI mode yet

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(dsp.send({0x00}));
    // The memories of the download (program, parameters, data), then the core
    // started and the hibernation left.
    const auto program = pattern(624, 1), parameters = pattern(216, 2), data = pattern(80, 3);
    ASSERT_TRUE(dsp.write(0xC000, program));
    ASSERT_TRUE(dsp.write(0x0000, parameters));
    ASSERT_TRUE(dsp.write(0x6000, data));
    for (auto [reg, value] : std::initializer_list<std::pair<uint16_t, uint16_t>>{
             {0xF403, 0}, {0xF404, 0}, {0xF401, 2}, {0xF402, 0}, {0xF402, 1}, {0xF400, 0}})
        ASSERT_TRUE(dsp.write(reg, {uint8_t(value >> 8), uint8_t(value)}));
    EXPECT_EQ(dsp.read(0xF400, 16), (std::vector<uint8_t>{0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(dsp.read(0xC000, 624), program);
    EXPECT_EQ(dsp.read(0x0000, 216), parameters);
    EXPECT_EQ(dsp.read(0x6000, 80), data);
    EXPECT_EQ(dsp.read(0x6001, 6), (std::vector<uint8_t>{data[4], data[5], data[6], data[7], data[8], data[9]}));
    EXPECT_EQ(sim.value("adau 0 mem 0 0xC000"), std::to_string(0x01080F16));

    // The reset pulse: 0xFF again until the control port is switched.
    ASSERT_TRUE(lines.set(3, 11, 0) && lines.set(3, 11, 1));
    EXPECT_EQ(dsp.read(0xF400, 16), std::vector<uint8_t>(16, 0xFF));
    AdauPort other("/dev/spidev1.75");
    EXPECT_EQ(other.read(0xF402, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

} // namespace
