// GPIO line driver against the simulated GPIO chips.
#include "hal/gpio.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <linux/gpio.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The gpio functions take no object, so lines requested in one test would still be held in the
// next. TearDown releases them while the simulator is still running, since members are destroyed
// after it.
class GpioTest : public ::testing::Test {
protected:
    void TearDown() override { gpio_closeAll(); }
    simtest::SimProcess sim;
    simtest::LogCapture log;
};

// Checks each direction from both sides: outputs set through the driver are read back from the
// simulator, and input levels set in the simulator are read through the driver.
TEST_F(GpioTest, OutputLinesDriveTheBoardAndInputsReadIt) {
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(gpio_initPin(2, 7, GPIOHANDLE_REQUEST_OUTPUT), 0);
    EXPECT_EQ(sim.value("gpio get 2 7"), "0 out"); // outputs start low
    EXPECT_EQ(gpio_setPinHigh(2, 7), 0);
    EXPECT_EQ(sim.value("gpio get 2 7"), "1 out");
    EXPECT_EQ(gpio_getPin(2, 7), 1);
    EXPECT_EQ(gpio_setPinLow(2, 7), 0);
    EXPECT_EQ(sim.value("gpio get 2 7"), "0 out");

    ASSERT_EQ(gpio_initPin(3, 0, GPIOHANDLE_REQUEST_INPUT), 0);
    // Going 1, 0, 1 makes the value change before each read after the first, so a stale or
    // constant result would fail.
    for (int level : {1, 0, 1}) {
        ASSERT_EQ(sim.control("gpio set 3 0 " + std::to_string(level)), "ok");
        EXPECT_EQ(gpio_getPin(3, 0), level);
    }
    // An input refuses to be driven.
    EXPECT_EQ(gpio_setPin(3, 0, 0), -1);
    EXPECT_TRUE(log.contains("SetPin 3 0 0"));
}

// The driver is given logical values while the simulator reports the electrical level, so the two
// are opposite on this line.
TEST_F(GpioTest, ActiveLowInvertsTheLogicalValue) {
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(gpio_initPin(6, 0, GPIOHANDLE_REQUEST_OUTPUT | GPIOHANDLE_REQUEST_ACTIVE_LOW), 0);
    EXPECT_EQ(sim.value("gpio get 6 0"), "1 out"); // logical 0 = high level
    gpio_setPinHigh(6, 0);
    EXPECT_EQ(sim.value("gpio get 6 0"), "0 out");
}

// Requests the same line three times without closing it in between; each new request has to
// replace the one before. The line is driven high first, so the 0 read as an input shows that the
// old output level is gone.
TEST_F(GpioTest, ReRequestSwitchesDirection) {
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(gpio_initPin(5, 3, GPIOHANDLE_REQUEST_OUTPUT), 0);
    gpio_setPinHigh(5, 3);
    ASSERT_EQ(gpio_initPin(5, 3, GPIOHANDLE_REQUEST_INPUT), 0);
    EXPECT_EQ(sim.value("gpio get 5 3"), "0 in"); // the board drives it now
    ASSERT_EQ(gpio_initPin(5, 3, GPIOHANDLE_REQUEST_OUTPUT), 0);
    EXPECT_EQ(gpio_setPinHigh(5, 3), 0);
    EXPECT_EQ(sim.value("gpio get 5 3"), "1 out");
}

// A line never requested has fd 0 in the driver's table, which is the value the log messages show.
TEST_F(GpioTest, UnrequestedLinesFailWithoutAnIoctl) {
    ASSERT_TRUE(sim.ready());
    EXPECT_EQ(gpio_getPin(1, 9), -1);
    EXPECT_TRUE(log.contains(" could not get chip 1 pin 9: fd = 0"));
    EXPECT_EQ(gpio_setPin(4, 2, 1), -1);
    EXPECT_TRUE(log.contains(" could not set chip 4 pin 2: fd = 0"));
    // Outside the table: reported, nothing written anywhere.
    EXPECT_EQ(gpio_initPin(7, 0, GPIOHANDLE_REQUEST_OUTPUT), -1);
    // Chip 7 is refused at the request and pin 16 at the read, so both indexes are tried past
    // their limits.
    EXPECT_EQ(gpio_getPin(0, 16), -1);
}

TEST_F(GpioTest, MissingChipIsReported) {
    sim.stop();
    // With the root pointing at an empty directory the chip's device node does not exist there.
    // The logged path is still the plain /dev one.
    simtest::TempDir empty;
    ::setenv("ORVEX_ROOT", empty.path().c_str(), 1);
    EXPECT_EQ(gpio_initPin(1, 4, GPIOHANDLE_REQUEST_INPUT), -1);
    EXPECT_TRUE(log.contains(": open /dev/gpiochip1 "));
    EXPECT_EQ(gpio_initPinEvent(1, 8, GPIOEVENT_REQUEST_FALLING_EDGE), -1);
}

// Waits up to timeoutMs for one edge event. The read runs only after poll reports data, because
// reading an empty event descriptor would block. On a timeout got is false and the returned event
// is all zeros.
gpioevent_data nextEvent(int fd, int timeoutMs, bool &got) {
    pollfd p{fd, POLLIN, 0};
    gpioevent_data event{};
    got = ::poll(&p, 1, timeoutMs) == 1 && ::read(fd, &event, sizeof event) == sizeof event;
    return event;
}

TEST_F(GpioTest, EdgeEventLinesArePollable) {
    ASSERT_TRUE(sim.ready());
    // The start levels are set before the events are requested, so these changes are not queued as
    // edges. Pin 10 starts low to allow a rising edge first, pin 8 starts high to allow a falling
    // one.
    sim.control("gpio set 1 10 0");
    sim.control("gpio set 1 8 1");
    int both = gpio_initPinEvent(1, 10, GPIOEVENT_REQUEST_BOTH_EDGES);
    int falling = gpio_initPinEvent(8, GPIOEVENT_REQUEST_FALLING_EDGE); // chip 1
    ASSERT_GE(both, 0);
    ASSERT_GE(falling, 0);
    EXPECT_EQ(gpio_eventFd(1, 10), both);

    bool got = false;
    sim.control("gpio set 1 10 1");
    auto e = nextEvent(both, 2000, got);
    ASSERT_TRUE(got);
    EXPECT_EQ(e.id, uint32_t(GPIOEVENT_EVENT_RISING_EDGE));
    sim.control("gpio set 1 10 0");
    e = nextEvent(both, 2000, got);
    ASSERT_TRUE(got);
    EXPECT_EQ(e.id, uint32_t(GPIOEVENT_EVENT_FALLING_EDGE));

    // The falling-edge line ignores the rising edge.
    sim.control("gpio set 1 8 0");
    // Both edges happen before the first read, so a wrongly reported rising edge would already be
    // queued behind the falling one.
    sim.control("gpio set 1 8 1");
    e = nextEvent(falling, 2000, got);
    ASSERT_TRUE(got);
    EXPECT_EQ(e.id, uint32_t(GPIOEVENT_EVENT_FALLING_EDGE));
    // A short wait is enough to show that the queue is empty.
    nextEvent(falling, 100, got);
    EXPECT_FALSE(got);
    // The line's value can be read through the event descriptor's line entry.
    EXPECT_EQ(gpio_getPin(1, 8), 1);
}

// Calling gpio_init again drops the request made just before it. The mapping is proved by a write
// through the pointer: offset 0x1FFF appears at 0x31005fff, so the window starts at 0x31004000.
TEST_F(GpioTest, InitForgetsTheLinesAndMapsTheRegisterWindow) {
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(gpio_initPin(2, 7, GPIOHANDLE_REQUEST_OUTPUT), 0);
    ASSERT_EQ(gpio_init(), 0);
    EXPECT_FALSE(gpio_isRequested(2, 7));
    volatile uint8_t *regs = gpio_registers();
    ASSERT_NE(regs, nullptr);
    regs[0x1FFF] = 0x5C;
    EXPECT_EQ(sim.value("mem read 0x31005fff 1"), "5c");
}

} // namespace
