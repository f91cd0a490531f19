// The test application's worker threads keep a stop asked before they first
// run: started through the thread wrapper with the stop already there, each
// body ends without a pass and its thread is joined, so the exit's joins
// never wait on a thread that threw its stop away.
#include "testapp/tapp_context.hpp"
#include "testapp/tmon_update.hpp"
#include "testapp/tprop_paging.hpp"
#include "testapp/tprop_publisher.hpp"
#include "utilities/Thread.hpp"
#include "utilities/testing/EarlyStop.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Body {
    const char *name;
    thread_body_t body;
    void *(*argument)();
};

void PrintTo(const Body &b, std::ostream *os) {
    *os << b.name;
}

void *none() {
    return nullptr;
}

void *context() {
    return &tapp_context();
}

void *updateRecord() {
    return &tmon_updateRecord();
}

// Only the start of each body runs here: the stop is there before its first pass.
const Body kBodies[] = {
    {"Agc", taudio_agcThread, context},
    {"Audio", taudio_audioThread, context},
    {"Usrdai", tio_eventThread, context},
    {"Prio", tprio_thread, none},
    {"Update", tmon_updateThread, updateRecord},
    {"Handle_ip", tnet_thread, none},
    {"Property_paging", tprop_pagingThread, none},
    {"Publisher", tprop_publishThread, none},
};

class TappThreadStop : public ::testing::TestWithParam<Body> {};

TEST_P(TappThreadStop, StopAskedBeforeTheFirstPassEndsTheThread) {
    const Body &b = GetParam();
    Thread record;
    thrd_setName(&record, b.name);
    const auto run = utilities::testing::startWithEarlyStop(record, b.body, false, b.argument());
    EXPECT_EQ(run.started, 0);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(record.running.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, TappThreadStop, ::testing::ValuesIn(kBodies),
                         [](const ::testing::TestParamInfo<Body> &info) { return std::string(info.param.name); });

} // namespace
