// The drivers against the simulated front panel: what reaches the display
// controller, the expander and the LED driver.
#include "RecoveryTestSupport.hpp"
#include "recovery/FrontPanel.hpp"
#include "recovery/NetworkLine.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace recovery;

namespace {

// sim is declared first so that the simulated chips exist before the panel is built, and are
// destroyed after it. The GPIO lines are set up before frontInit().
struct PanelRun {
    simtest::SimProcess sim;
    rectest::ConsoleCapture console;
    FrontPanel panel;
    PanelRun() {
        panel.gpio().init();
        panel.frontInit();
    }
    std::string stats() { return sim.value("lcd stats"); }
    uint16_t pixel(int x, int y) {
        // Base 0 lets stoul take the simulator's answer in decimal or with a "0x" prefix.
        return uint16_t(std::stoul(sim.value("lcd pixel " + std::to_string(x) + " " + std::to_string(y)), nullptr, 0));
    }
};

} // namespace

TEST(RecoveryPanel, FrontInitSetsTheChipsUpAndClearsTheScreen) {
    PanelRun run;
    ASSERT_TRUE(run.sim.ready());
    EXPECT_NE(run.console.text().find("Front Init\n"), std::string::npos);
    EXPECT_NE(run.console.text().find("Front init Done\n"), std::string::npos);
    EXPECT_NE(run.stats().find(" on 1 "), std::string::npos) << run.stats();
    // The power-button LED: blue at half brightness (255 * 127 / 255).
    EXPECT_NE(run.sim.value("leds reg 18").find("127"), std::string::npos) << run.sim.value("leds reg 18");
    // The bottom right pixel of the 400 by 240 screen: black here shows that clearing reached the
    // far corner.
    EXPECT_EQ(run.pixel(399, 239), 0);
}

TEST(RecoveryPanel, CharactersWithoutAGlyphDrawNothing) {
    PanelRun run;
    ASSERT_TRUE(run.sim.ready());
    Lcd &lcd = run.panel.lcd();
    lcd.drawText("A", 100, 100, colour::green, colour::black, 3);
    const int afterA = lcd.textX();
    EXPECT_GT(afterA, 100);
    // The display's own statistics serve as the proof: if they are unchanged after the calls
    // below, nothing was sent to it.
    const std::string before = run.stats();
    for (const char c : {char(0x7F), char(0x1F), char(0x0A)})
        lcd.drawChar(c, 100, colour::green, colour::black, 3);
    // 'A' has a glyph, but there is no font 5, so the call must draw nothing and leave the text
    // position alone.
    lcd.drawChar('A', 100, colour::green, colour::black, 5);
    EXPECT_EQ(run.stats(), before);
    EXPECT_EQ(lcd.textX(), afterA);
    // A space is a background block a third of the font's height wide.
    lcd.drawChar(' ', 100, colour::green, colour::black, 3);
    // Font 3 is 21 pixels high, so the space moves the position by 7.
    EXPECT_EQ(lcd.textX(), afterA + 21 / 3);
}

TEST(RecoveryPanel, ATextRunningPastTheEdgeLosesItsTrailingCharacters) {
    PanelRun run;
    ASSERT_TRUE(run.sim.ready());
    Lcd &lcd = run.panel.lcd();
    // Only 70 pixels are left from 330 to the edge, too few for ten letters. The ones that do not
    // fit are dropped, not wrapped or cut.
    lcd.drawText("WWWWWWWWWW", 330, 50, colour::red, colour::black, 3);
    const int end = lcd.textX();
    EXPECT_LT(end, 400);
    EXPECT_GT(end, 330);
    // Some glyph pixel of the first character is red; nothing right of the last drawn one.
    bool red = false;
    // Rows 50 to 70 are the 21 rows of font 3; any red pixel near the start is enough, as the
    // glyph's exact shape does not matter here.
    for (int x = 330; x < 350 && !red; ++x)
        for (int y = 50; y < 71 && !red; ++y)
            red = run.pixel(x, y) == colour::red;
    EXPECT_TRUE(red);
    for (int x = end; x < 400; ++x)
        for (int y = 50; y < 71; ++y)
            ASSERT_EQ(run.pixel(x, y), 0) << x << "," << y;
}

TEST(RecoveryPanel, ADialEventGivesTheTurnBeforeThePressAndOneActivatePerPress) {
    PanelRun run;
    ASSERT_TRUE(run.sim.ready());
    std::mutex display;
    std::mutex m;
    std::vector<std::string> actions;
    auto record = [&](const char *what) {
        // what is copied because it is a parameter of the outer lambda and gone once that returns;
        // m and actions outlive the callbacks and are taken by reference. The lock is needed
        // because the callbacks run on the dial's thread.
        return [&, what] {
            std::lock_guard lock(m);
            actions.push_back(what);
        };
    };
    // The read end goes to the dial's thread, and a byte written to the other end tells it to
    // stop.
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(run.panel.rotaryInit(display, {record("next"), record("previous"), record("activate")}, stop[0]), 0);
    run.sim.control("dial right");
    run.sim.control("dial press");
    run.sim.control("dial release");
    run.sim.control("dial left");
    // Waits up to 30 seconds in steps of 20 ms. The lock is released before each sleep, otherwise
    // the callbacks could not add their actions.
    for (int waited = 0; waited < 30000; waited += 20) {
        {
            std::lock_guard lock(m);
            if (actions.size() >= 3)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Time for a fourth action, which must not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard lock(m);
        // Press and release together give a single "activate", and it stays between the two turns,
        // in the order they were made.
        EXPECT_EQ(actions, (std::vector<std::string>{"next", "activate", "previous"}));
    }
    // The stop byte must be written before the join, which would otherwise wait for a thread that
    // has no reason to end. The join in turn comes before the pipe is closed and the mutexes and
    // actions go out of scope.
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    run.panel.joinRotary();
    ::close(stop[0]);
    ::close(stop[1]);
}

TEST(RecoveryNetworkLine, TheAddressOrOffline) {
    EXPECT_EQ(rec_networkLine("lo"), "IP: 127.0.0.1            ");
    EXPECT_EQ(rec_networkLine("nosuchif0"), "Offline           ");
    // A name of 40 characters is longer than Linux allows for an interface, and must read as
    // offline like an unknown one. The trailing spaces belong to the result.
    EXPECT_EQ(rec_networkLine(std::string(40, 'x')), "Offline           ");
}
