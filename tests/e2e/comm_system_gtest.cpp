// The fixture's reports in a test program: a start that failed fails the
// running test, and a second start of the application is a property of
// the running case's report, or, at a suite's set-up, of the suite's
// (GoogleTest records it where it is called), which the run's summary names.
#include "comm_system.hpp"

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] const bool g_installed = [] {
    commtest::setDefaultReports({
        [](const std::string &failure) { ADD_FAILURE() << failure; },
        [](const std::string &why) { ::testing::Test::RecordProperty("second_start", why); },
    });
    return true;
}();

} // namespace
