#pragma once
// One whole device (commtest::CommSystem with vorn-f-app on vorn-sim and
// orvex-communication) shared by the tests of a suite: every start of the
// application costs the start-up's own pacing and the bring-up of the
// simulated board. A test that left the application stopped (a failure
// half-way, or a test that ends it on purpose) gets it started again before
// the next test.
#include "comm_system.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace commtest {

// Suite is the test class itself, so that every suite has a device of its own.
template <typename Suite>
class DeviceSuite : public ::testing::Test {
protected:
    // The device a suite runs; a suite may hide it (Options::model U).
    static CommSystem::Options deviceOptions() { return {.device = true}; }

    static void SetUpTestSuite() {
        CommSystem::Options options = Suite::deviceOptions();
        // A failure here would only make GoogleTest skip the suite's cases,
        // and its report name no failure: each case fails with it instead.
        s_failure.clear();
        options.reportFailure = [](const std::string &failure) { s_failure = failure; };
        s_system = std::make_unique<CommSystem>(options);
        s_started = s_system->start();
    }
    static void TearDownTestSuite() { s_system.reset(); }

    void SetUp() override {
        sys = s_system.get();
        ASSERT_TRUE(s_started) << s_failure << "\n" << logs();
        if (sys->appPid() <= 0)
            restartApp();
    }

    void restartApp() {
        ASSERT_TRUE(sys->startApp());
        ASSERT_TRUE(sys->waitAnswering(std::chrono::seconds(300))) << logs();
    }

    // The ends of the application's and the communication service's logs.
    std::string logs() const {
        auto tail = [](const std::string &text) {
            return text.size() <= 4000 ? text : text.substr(text.size() - 4000);
        };
        return "--- " + sys->appProgram() + "\n" + tail(sys->appLog()) + "\n--- orvex-communication\n" +
               tail(sys->serviceLog());
    }

    static inline std::unique_ptr<CommSystem> s_system;
    static inline bool s_started = false;
    static inline std::string s_failure; // why the start at the suite's set-up failed
    CommSystem *sys = nullptr;
};

} // namespace commtest
