// A client that forks, each case a trial program of its own (ForkTrial.cpp,
// IPC_FORK_TRIAL names it) under a watchdog, so a child or a fork that waits
// for good fails the case instead of hanging the run.
#include <gtest/gtest.h>

#include <string>

#include "log/testing/ForkTrial.hpp"

namespace {

using orvex::log::testing::described;
using orvex::log::testing::runTrial;
using orvex::log::testing::TrialResult;

} // namespace

// A child of a client under traffic never hangs in the library, however it
// ends: its copy of the service goes without the locks and the joins of the
// parent's threads. The first child is forked while the client's listener
// holds the service's lock.
class ForkedClientChild : public ::testing::TestWithParam<const char *> {};

TEST_P(ForkedClientChild, EndsWithoutWaiting) {
    const TrialResult result = runTrial(IPC_FORK_TRIAL, {"ends", GetParam()});
    EXPECT_EQ(result.status, 0) << described(result);
}

std::string nameOf(const ::testing::TestParamInfo<const char *> &info) {
    return info.param;
}

INSTANTIATE_TEST_SUITE_P(StopExitOrReturnFromMain, ForkedClientChild, ::testing::Values("stop", "exit", "return"),
                         nameOf);

// A fork that comes right after mq_open returned a queue of the client's
// pair, before the client stored the descriptor, still leaves the child
// without that queue (one reader per pair).
class ForkAfterAnOpen : public ::testing::TestWithParam<const char *> {};

TEST_P(ForkAfterAnOpen, LeavesNoQueueInTheChild) {
    const TrialResult result = runTrial(IPC_FORK_TRIAL, {"after-open", GetParam()});
    EXPECT_EQ(result.status, 0) << described(result);
}

INSTANTIATE_TEST_SUITE_P(ToOrFromTheHub, ForkAfterAnOpen, ::testing::Values("miso", "mosi"), nameOf);
