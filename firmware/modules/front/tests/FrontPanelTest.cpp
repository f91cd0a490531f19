// The front panel brought up against vorn-sim as the device does it: the
// audio start-up's early front_ioInit, then front_init with the display,
// LED driver and dial thread; the dial driven through the simulator with
// the thread's clock stepped by the test; the test card against its image.
#include "TestCard.hpp"

#include "front/front.hpp"
#include "gui/testing/GoldenImage.hpp"
#include "hal/gpio.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<uint64_t> g_now{10000};
uint64_t steppedClock() {
    return g_now.load();
}

// The dial events the thread delivered, in order.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> events;
} g_received;

void receiveDial(GuiContext *context) {
    std::lock_guard lock(g_received.mutex);
    g_received.events.push_back(context->rotary->event);
    g_received.changed.notify_all();
}

// What the start-up left behind, captured once for the tests below.
struct Panel {
    std::unique_ptr<simtest::SimProcess> sim;
    std::string ioInitTrace;
    int expanderFdBefore = -1;
    int initResult = 0;
    bool readyBefore = true;
} g_panel;

class PanelEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_panel.sim = std::make_unique<simtest::SimProcess>();
        ASSERT_TRUE(g_panel.sim->ready());
        gpio_closeAll();
        // The lines the device start-up requests for the panel.
        ASSERT_EQ(gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2), 0);
        ASSERT_GE(gpio_initPinEvent(FRONT_DIAL_CHIP, FRONT_DIAL_LINE, 2), 0);
        thrd_setMonotonicSource(steppedClock);
        GUI_context().handleDial = receiveDial;

        // The audio start-up runs first and programs the expander itself.
        g_panel.sim->control("panel-io trace clear");
        front_ioInit();
        g_panel.ioInitTrace = g_panel.sim->value("panel-io trace");
        g_panel.expanderFdBefore = front_expander()->fd;
        g_panel.readyBefore = front_isReady();
        g_panel.initResult = front_init();
    }
    void TearDown() override {
        if (front_rotary()->thread.running.load())
            Thread::stop(front_rotary()->thread);
        GUI_context().handleDial = nullptr;
        thrd_setMonotonicSource(nullptr);
        gpio_closeAll();
        g_panel.sim.reset();
    }
};
const auto *g_environment = ::testing::AddGlobalTestEnvironment(new PanelEnvironment);

simtest::SimProcess &sim() {
    return *g_panel.sim;
}

TEST(FrontInit, EarlyIoInitProgramsTheExpanderItself) {
    // Written from the expander programming: IOCON twice, directions,
    // pull-ups, GPIOB, interrupt set-up, then reads of INTCAPA and GPIOA.
    EXPECT_EQ(g_panel.ioInitTrace, "[44:0A:44] [44:0B:44] [44:00:F8] [44:01:F0] [44:0C:F8] [44:13:09] [44:04:28] "
                                   "[44:08:00] [44:06:00] [44:04:28] [44:05:00] [45:10:00 -> 00] [45:12:00 -> F8]");
    EXPECT_GE(g_panel.expanderFdBefore, 0);
    // front_init took the open expander over: same descriptor, no second one.
    EXPECT_EQ(front_expander()->fd, g_panel.expanderFdBefore);
    EXPECT_STREQ(front_expander()->name, "IO front");
    EXPECT_EQ(front_expander()->address, 2);
}

TEST(FrontInit, ReadyAfterInit) {
    EXPECT_FALSE(g_panel.readyBefore);
    EXPECT_EQ(g_panel.initResult, 1);
    EXPECT_TRUE(front_isReady());
    EXPECT_STREQ(front_leds()->name, "Leds front");
    EXPECT_STREQ(front_lcd()->name, "Lcd front");
    EXPECT_EQ(front_lcd()->backlight, 100);
    EXPECT_EQ(front_lcd()->pSpi->transferSpeed, 30000000u);
    EXPECT_EQ(front_expander()->pSpi->transferSpeed, 1000000u);
    EXPECT_EQ(front_leds()->pSpi->transferSpeed, 1000000u);
}

TEST(FrontInit, ControllerStartUpCommands) {
    // The controller's start-up table; 0x2A, 0x2B, 0x2C and 0x29 are
    // interpreted by the simulated controller and not listed.
    EXPECT_EQ(sim().value("lcd commands"),
              "E9:20 11 D1:00,68,16 D0:07,04,8C 36:28 3A:05 C1:10,10,02,02 C0:00,35,00,00,01,02 C5:00 D2:01,11 "
              "C8:00,24,47,00,0F,00,44,35,77,00,00,0F,08,80,00 21");
    EXPECT_NE(sim().value("lcd stats").find(" on 1"), std::string::npos);
}

TEST(FrontInit, LedsAndExpanderOutputs) {
    EXPECT_EQ(sim().value("leds reg 16"), "0");
    EXPECT_EQ(sim().value("leds reg 17"), "0");
    EXPECT_EQ(sim().value("leds reg 18"), "255");
    EXPECT_EQ(sim().value("leds reg 19"), "255");
    for (const auto &[reg, value] : {std::pair{"0", "0"}, {"1", "8"}, {"8", "170"}, {"40", "150"}, {"43", "100"}})
        EXPECT_EQ(sim().value(std::string("leds reg ") + reg), value) << reg;
    // GPB0 (reset released), GPB2 (dial running), GPB3 (LED enable): OLATB.
    EXPECT_EQ(sim().value("panel-io reg 21"), "13");
}

TEST(FrontChips, PowerButtonColourAndBrightness) {
    front_powerButtonSetColor(0x804020);
    front_powerButtonSetBrightness(128);
    EXPECT_EQ(sim().value("leds reg 16"), "64");
    EXPECT_EQ(sim().value("leds reg 17"), "32");
    EXPECT_EQ(sim().value("leds reg 18"), "16");
    front_powerButtonSetBrightness(255);
    front_powerButtonSetColor(0x0000FF);
    EXPECT_EQ(sim().value("leds reg 18"), "255");
}

TEST(FrontChips, SetNameAndNullChips) {
    mcp23s17 chip{0, nullptr, -1, {}, 0, {}};
    const std::string name32(32, 'n');
    EXPECT_EQ(mcp23s17_setName(&chip, name32.c_str()), 0);
    EXPECT_EQ(std::string(chip.name), name32);
    EXPECT_EQ(mcp23s17_setName(&chip, (name32 + "x").c_str()), -1);
    EXPECT_EQ(std::string(chip.name), name32);
    EXPECT_EQ(mcp23s17_setName(nullptr, "x"), -1);

    EXPECT_EQ(mcp23s17_wrByte(nullptr, 0, 0), -1);
    EXPECT_EQ(mcp23s17_rdByte(nullptr, 0), 255);
    EXPECT_EQ(mcp23s17_setBits(nullptr, 1), -1);
    EXPECT_EQ(pca9957_wrByte(nullptr, 0, 0), -1);
    EXPECT_EQ(mcp23s17_open(&chip, "/dev/spidev3.9"), -1);
    EXPECT_EQ(chip.fd, -1);
}

// ---- the dial ----

class DialTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(front_rotary()->thread.running.load());
        std::lock_guard lock(g_received.mutex);
        g_received.events.clear();
    }
    // Injects one action at the given clock and waits until the thread has
    // read the expander and finished with it.
    void inject(const std::string &action, uint64_t atMs) {
        g_now = atMs;
        ASSERT_EQ(sim().control("dial " + action), "ok");
        settle();
    }
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sim().value("dial line") != "high" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The thread holds the rotary mutex from its read to its delivery.
        thrd_lockRobustMutex(&front_rotary()->mutex);
        pthread_mutex_unlock(&front_rotary()->mutex);
    }
    std::vector<uint32_t> received() {
        std::lock_guard lock(g_received.mutex);
        return g_received.events;
    }
};

TEST_F(DialTest, EventsAndTheFiftyMillisecondRule) {
    struct Step {
        const char *action;
        uint64_t atMs;
    };
    // Each row: actions at stepped times, and the events that arrive.
    struct Row {
        const char *what;
        std::vector<Step> steps;
        std::vector<uint32_t> events;
    };
    const Row rows[] = {
        {"two steps 30 ms apart both arrive", {{"right", 20000}, {"left", 20030}}, {2, 1}},
        {"a button change 30 ms after a step is dropped",
         {{"right", 21000}, {"press", 21030}, {"release", 21200}},
         {2, 3}},
        {"a step 30 ms after a button release is dropped",
         {{"press", 22000}, {"release", 22100}, {"right", 22130}, {"left", 22300}},
         {4, 3, 1}},
        {"no turns while the button is held",
         {{"press", 23000}, {"right", 23100}, {"left", 23200}, {"release", 23300}, {"right", 23400}},
         {4, 3, 2}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        {
            std::lock_guard lock(g_received.mutex);
            g_received.events.clear();
        }
        for (const Step &s : r.steps)
            inject(s.action, s.atMs);
        EXPECT_EQ(received(), r.events);
    }
}

TEST_F(DialTest, BurstOfTurnsArrivesInFull) {
    g_now = 30000;
    ASSERT_EQ(sim().control("dial left 25"), "ok");
    settle();
    std::unique_lock lock(g_received.mutex);
    g_received.changed.wait_for(lock, std::chrono::seconds(10), [] { return g_received.events.size() >= 25; });
    EXPECT_EQ(g_received.events, std::vector<uint32_t>(25, 1));
}

TEST_F(DialTest, RisingEdgeGivesNoEventAndNoRead) {
    sim().control("panel-io trace clear");
    GUI_rotaryEvent(front_rotary(), GPIOEVENT_EVENT_RISING_EDGE);
    EXPECT_EQ(sim().value("panel-io trace"), "");
    EXPECT_TRUE(received().empty());
}

// The wait itself, on a line of the test's own: bad events are logged and
// deliver nothing.
TEST(DialLine, BadEventsAreLogged) {
    simtest::LogCapture log;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    Rotary *rotary = front_rotary();

    gpioevent_data unknown{};
    unknown.id = 7;
    ASSERT_EQ(write(fds[1], &unknown, sizeof unknown), ssize_t(sizeof unknown));
    GUI_rotaryWait(rotary, fds[0], 100);

    const char partial[5] = {};
    ASSERT_EQ(write(fds[1], partial, sizeof partial), 5);
    GUI_rotaryWait(rotary, fds[0], 100);

    const auto start = std::chrono::steady_clock::now();
    GUI_rotaryWait(rotary, fds[0], 100); // quiet line: a time-out, nothing logged
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));

    close(fds[1]);
    GUI_rotaryWait(rotary, fds[0], 100); // closed: a read error, then a pause
    close(fds[0]);

    const auto texts = log.texts();
    const std::vector<std::string> expected = {" gpio event unknown event 7", " gpio event reading short read",
                                               " gpio event reading short read"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(rotary->event, 0u);
}

// ---- the test card ----

TEST(TestCard, MatchesTheStoredImage) {
    frontTestCard_draw(front_lcd());
    EXPECT_TRUE(guitest::displayMatches(sim(), "firmware/modules/front/tests/golden", "testcard"));
}

} // namespace
