// The fixture of the link tests: a real vorn-sim with a Dante module of a
// chosen channel count, the link started against it, and the captured log.
#pragma once

#include "dante/testing/FakeNames.hpp"

#include "dante/DanteLink.hpp"
#include "hal/gpio.hpp"
#include "log/testing/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

inline bool logged(const orvex::log::testing::LogCapture &log, const std::string &text) {
    const auto texts = log.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline bool loggedPrefix(const orvex::log::testing::LogCapture &log, const std::string &prefix) {
    for (const auto &t : log.texts())
        if (t.rfind(prefix, 0) == 0)
            return true;
    return false;
}

class DanteLink : public ::testing::Test {
protected:
    // A module with few channels keeps the start-up short where the channel
    // count does not matter.
    void start(std::vector<std::string> simArgs, uint16_t channels = 8, bool exchange = true) {
        gpio_closeAll(); // line handles of the previous simulator
        simArgs.push_back("--dante-channels");
        simArgs.push_back(std::to_string(channels));
        sim = std::make_unique<simtest::SimProcess>(std::move(simArgs));
        ASSERT_TRUE(sim->ready());
        names = std::make_unique<FakeNames>(channels);
        const dante_config_t config{*names};
        if (exchange)
            ASSERT_EQ(dante_start(config), 0);
        else
            ASSERT_EQ(dante_open(config), 0);
    }
    void TearDown() override { dante_stop(); }

    orvex::log::testing::LogCapture log;
    std::unique_ptr<simtest::SimProcess> sim;
    std::unique_ptr<FakeNames> names;
};
