// The application's worker threads keep a stop asked before they first run:
// started through the thread wrapper with the stop already there, each body
// ends without a pass and its thread is joined, so the exit handler's stops
// never wait on a thread that threw its stop away.
#include "app/meters.hpp"
#include "app/network.hpp"
#include "app/paging.hpp"
#include "app/time.hpp"
#include "app/update.hpp"
#include "dante/DanteLink.hpp"
#include "front/front.hpp"
#include "gui/pincode.hpp"
#include "utilities/Thread.hpp"
#include "utilities/testing/EarlyStop.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Body {
    const char *name;
    thread_body_t body;
    bool detached;
    void *(*argument)();
};

void PrintTo(const Body &b, std::ostream *os) {
    *os << b.name;
}

void *none() {
    return nullptr;
}

void *rotary() {
    return front_rotary();
}

// Only the start of each body runs here: the stop is there before its first pass.
const Body kBodies[] = {
    {"Handle_pin", pincode_thread, false, none},
    {"Handle_ip", network_ipThread, false, none},
    {"Time", time_thread, false, none},
    {"Update", update_thread, false, update_state},
    {"Paging", paging_thread, false, none},
    {"Prio", prop_prioThread, false, none},
    {"Publisher", prop_publishThread, false, none},
    {"Dante", dante_rxTxThread, false, none},
    {"Rotary", GUI_rotaryThread, true, rotary},
};

class ThreadStop : public ::testing::TestWithParam<Body> {};

TEST_P(ThreadStop, StopAskedBeforeTheFirstPassEndsTheThread) {
    const Body &b = GetParam();
    Thread record;
    thrd_setName(&record, b.name);
    const auto run = utilities::testing::startWithEarlyStop(record, b.body, b.detached, b.argument());
    EXPECT_EQ(run.started, 0);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(record.running.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, ThreadStop, ::testing::ValuesIn(kBodies),
                         [](const ::testing::TestParamInfo<Body> &info) { return std::string(info.param.name); });

} // namespace
