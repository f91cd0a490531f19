// The device-I/O layer against plain files and against the real simulator.
#include "devio/DeviceIo.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <sys/mman.h>

#include <cstring>
#include <fstream>

namespace {

TEST(DeviceIo, PlainFilesBelowTheRootAreLibc) {
    simtest::TempDir root;
    ::setenv("ORVEX_ROOT", root.path().c_str(), 1);
    std::ofstream(root.path() + "/attr") << "offline\n";

    int fd = devio::devOpen("/attr", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(devio::devIsForwarded(fd));
    char buf[16] = {};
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
    EXPECT_EQ(devio::devIoctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info), -1);
    EXPECT_EQ(errno, ENOTTY);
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
    EXPECT_EQ(devio::devIoctl(spi, SPI_IOC_WR_MODE, &mode), -1);
    devio::devClose(spi);
}

TEST(DeviceIo, PhysicalMemoryIsSharedWithTheSimulator) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    constexpr uint64_t kWindow = 0x20080000;
    auto *p = static_cast<volatile uint8_t *>(devio::mapPhysical(kWindow, 8192));
    ASSERT_NE(p, nullptr);
    p[0] = 0xF4;
    p[1] = 0x1D;
    p[8191] = 0x7E;
    EXPECT_EQ(sim.value("mem read 0x20080000 2"), "f41d");
    EXPECT_EQ(sim.value("mem read 0x20081fff 1"), "7e");
    ASSERT_EQ(sim.control("mem write 0x20080010 a55a"), "ok");
    EXPECT_EQ(p[0x10], 0xA5);
    EXPECT_EQ(p[0x11], 0x5A);
    devio::devMunmap(const_cast<uint8_t *>(p), 8192);

    EXPECT_EQ(devio::mapPhysical(kWindow + 4, 16), nullptr); // not page aligned
}

} // namespace
