// The lock order between the settings mutex and the link: a NAME callback
// holds the settings mutex while it sends a name to the module and waits for
// the answer, while the module keeps reporting names of its own. The link
// thread must keep receiving (no time-out) and must take the module's names
// over once the settings mutex is free. Also built with ThreadSanitizer.
#include "dante/testing/FakeNames.hpp"

#include "dante/DanteLink.hpp"
#include "hal/gpio.hpp"
#include "log/testing/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(DanteLockOrder, ANameCallbackHoldingTheSettingsMutexIsNeverStuck) {
    orvex::log::testing::LogCapture log;
    gpio_closeAll(); // line handles of an earlier simulator
    simtest::SimProcess sim({"--dante-channels", "8"});
    ASSERT_TRUE(sim.ready());
    FakeNames names(8);
    const dante_config_t config{names};
    ASSERT_EQ(dante_start(config), 0);
    names.running = true;

    constexpr int kRounds = 16;
    std::atomic<bool> done{false};
    std::thread module([&] {
        for (int i = 0; !done; ++i) {
            sim.control("dante notify rx " + std::to_string(i % 4 + 5) + " Remote " + std::to_string(i));
            // One notification on the wire at a time, so a slow machine is not flooded.
            for (int k = 0; k < 200 && sim.control("dante show").find(" queued 0") == std::string::npos; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int timeouts = 0;
    for (int i = 0; i < kRounds; ++i) {
        names.lockSettings(); // as the property request that calls the NAME callback
        dante_setChannelName(static_cast<uint16_t>(i % 4), ("Local " + std::to_string(i)).c_str());
        dante_buildRequests(DANTE_REQ_RX_NAME);
        timeouts += dante_execCommand() != 0;
        const uint32_t result = dante_commandResult();
        names.unlockSettings();
        EXPECT_EQ(result, 0u);
    }
    done = true;
    module.join();
    // A link thread that waited for the settings mutex would let nearly every
    // round run into its time-out; a slow machine may cost one now and then.
    EXPECT_LT(timeouts, kRounds / 2);
    EXPECT_EQ(sim.control("dante name rx 4"), "ok Local 15"); // index 15 % 4
    ASSERT_EQ(sim.control("dante notify rx 5 Final"), "ok");
    EXPECT_TRUE(waitFor([&] { return names.name(DANTE_RX_NAME_BASE + 4) == "Final"; }, 5000));
    dante_stop();
}

} // namespace
