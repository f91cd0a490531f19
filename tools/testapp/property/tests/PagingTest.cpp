// The paging control: claim, start, hold, release by countdown, priorities,
// owners, and the zone records under requests racing the "Paging" ticks.
#include "testapp/tprop_paging.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"

#include <utilities/ThreadUtils.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Drives the paging engine directly on a store filled with defaults, with callbacks that record
// instead of reaching a DSP. Requests enter through apply, and time passes through tick or
// advance. The tests then compare the engine's record, status and countdowns with the recorded
// route calls and status announcements. Both recordings reach the fixture through the raw pointer
// handed over in SetUp, so they live as long as one test.
struct DspCall {
    uint32_t zone, source;
    uint8_t on;
    int32_t volume;
};

struct Paging : ::testing::Test {
    std::unique_ptr<tprop_store_t> store = std::make_unique<tprop_store_t>();
    tprop::PagingEngine engine;
    std::vector<DspCall> routes;
    std::vector<std::pair<uint32_t, uint8_t>> announced; // zone, state
    uint32_t failRoute = 0;

    static uint32_t sink(void *arg, const tcmd_record_t *r, uint16_t) {
        // Other records may pass through the same sink; just the paging status is kept, with its
        // state byte taken from offset 4 of the parameter list.
        if (r->code == eCmd_code_PAGING_STATUS)
            static_cast<Paging *>(arg)->announced.push_back({r->address, r->paramList[4]});
        return 0;
    }
    static uint32_t enable(void *, uint32_t, uint8_t) { return 0; }
    static uint32_t route(void *arg, uint32_t zone, uint32_t source, uint8_t on, int32_t volume) {
        auto *self = static_cast<Paging *>(arg);
        // The call is recorded before the result is returned, so a route made to fail through
        // failRoute still shows up in routes.
        self->routes.push_back({zone, source, on, volume});
        return self->failRoute;
    }
    void SetUp() override {
        ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
        engine.setDsp({enable, route, this});
        tprop_setUpdateSink(sink, this);
    }
    // The sink was registered with a pointer to this fixture, so it has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { tprop_setUpdateSink(nullptr, nullptr); }

    static tcmd_paging_t request(uint8_t command, std::vector<uint32_t> zones, uint8_t priority, uint16_t owner,
                                 uint32_t source = 0x48000005) {
        tcmd_paging_t p{};
        p.command = command;
        p.f2 = source;
        p.priority = priority;
        // A negative offset stored in an unsigned 16-bit field: -600 becomes 64936 and has to be
        // read back as signed. The start test sees it added to the zone's paging volume.
        p.f4 = uint16_t(-600);
        for (uint32_t z : zones)
            p.zones[p.zoneCount++] = z;
        p.f7 = 0x00021000;
        p.f8 = owner;
        return p;
    }
    uint32_t apply(const tcmd_paging_t &p) { return engine.apply(p, *store); }
    uint8_t state(uint32_t zone) const { return engine.record(zone).command; }
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            engine.tick(*store);
    }
};

TEST_F(Paging, ClaimStartHoldAndReleaseByCountdown) {
    // A level of its own for zone 1 makes both volumes checkable: the start routes at -1000 + -600
    // = -1600, and the release goes back to -1000.
    store->zone[1].pagingVolume.level = -1000;
    EXPECT_EQ(apply(request(2, {0, 1}, 10, 31)), 0u);
    EXPECT_EQ(state(0), 2);
    EXPECT_EQ(engine.claimCountdown(1), TPROP_CLAIM_TICKS);
    EXPECT_EQ(apply(request(1, {0, 1}, 10, 31)), 0u);
    EXPECT_EQ(state(1), 1);
    EXPECT_EQ(engine.releaseCountdown(1), TPROP_RELEASE_AFTER_START);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[1].zone, 1u);
    // The request carries source 0x48000005, while the route call receives just the index 5.
    EXPECT_EQ(routes[1].source, 5u);
    EXPECT_EQ(routes[1].on, 1);
    EXPECT_EQ(routes[1].volume, -1600);
    EXPECT_EQ(apply(request(3, {0, 1}, 10, 31)), 0u);
    EXPECT_EQ(state(0), 3);
    // Stopping one tick short pins the exact length of the hold: the zone must still be held here
    // and be idle after one more tick.
    ticks(TPROP_RELEASE_AFTER_HOLD - 1);
    EXPECT_EQ(state(0), 3);
    ticks(1);
    EXPECT_EQ(state(0), 0);
    // An idle zone reports priority 100. Smaller numbers win, so that is weaker than the
    // priorities these tests request with.
    EXPECT_EQ(engine.status(1).f3, 100);
    EXPECT_EQ(engine.status(1).f6, 1);
    EXPECT_EQ(routes.back().on, 0);
    EXPECT_EQ(routes.back().volume, -1000) << "the route goes back to the zone's paging volume";
    // Claimed, started, held and released: four announcements per zone.
    EXPECT_EQ(announced.size(), 8u);
    EXPECT_EQ(announced.back(), std::make_pair(1u, uint8_t(0)));
}

TEST_F(Paging, HigherPriorityTakesOverEqualIsRefused) {
    ASSERT_EQ(apply(request(2, {1, 2}, 20, 7)), 0u);
    // Equal priority does not take over. Zone 0 was free, yet it stays idle, because a request
    // refused for one zone must not claim the others.
    EXPECT_EQ(apply(request(2, {0, 1}, 20, 31)), 128u);
    EXPECT_EQ(engine.record(1).f8, 7);
    EXPECT_EQ(state(0), 0);
    // Priority 10 beats 20. The new owner asks for zones 0 and 1, but owner 7 also loses zone 2,
    // which nobody else requested.
    EXPECT_EQ(apply(request(2, {0, 1}, 10, 31)), 0u);
    EXPECT_EQ(engine.record(0).f8, 31);
    EXPECT_EQ(engine.record(1).f8, 31);
    EXPECT_EQ(state(2), 0) << "every zone of the pre-empted owner is released";
}

TEST_F(Paging, ClaimNeverStartedFallsBackAfterTwoSeconds) {
    ASSERT_EQ(apply(request(2, {4}, 10, 31)), 0u);
    ticks(TPROP_CLAIM_TICKS - 1);
    EXPECT_EQ(state(4), 2);
    ticks(1);
    EXPECT_EQ(state(4), 0);
    EXPECT_EQ(engine.status(4).f3, 100);
    EXPECT_TRUE(routes.empty()) << "a claim has no route to clear";
}

TEST_F(Paging, RequestsOfOthersAndBadRequests) {
    ASSERT_EQ(apply(request(2, {3}, 10, 7)), 0u);
    struct Case {
        const char *what;
        tcmd_paging_t request;
        uint32_t result;
    };
    // The cases share one engine and run in order, so each refusal must leave zone 3 claimed by
    // owner 7 for the next. In the last case zone 3 alone would be valid; index 32 spoils the
    // whole request.
    const Case cases[] = {
        {"start of another owner's claim", request(1, {3}, 10, 31), 128},
        {"release of another owner's zone", request(0, {3}, 10, 31), 128},
        {"hold of an idle zone", request(3, {5}, 10, 31), 1024},
        {"unknown command", request(5, {3}, 10, 7), 2},
        {"zone index 32", request(2, {32}, 1, 7), 1024},
        {"start with zone index 32", request(1, {3, 32}, 10, 7), 1024},
    };
    for (const Case &c : cases)
        EXPECT_EQ(apply(c.request), c.result) << c.what;
    EXPECT_EQ(state(3), 2);
    EXPECT_EQ(engine.record(3).f8, 7);
    // A failed route leaves the zone as it was.
    failRoute = 1;
    EXPECT_EQ(apply(request(1, {3}, 10, 7)), 1024u);
    EXPECT_EQ(state(3), 2);
}

TEST_F(Paging, ClockDrivesTheTicks) {
    ASSERT_EQ(apply(request(2, {6}, 10, 31)), 0u);
    // The first call has to set the starting time and nothing more. If 50000 counted as elapsed
    // time, the two-second claim would already be gone at the next check.
    engine.advance(50000, *store);
    engine.advance(50000 + 1999, *store);
    EXPECT_EQ(state(6), 2);
    engine.advance(50000 + 2000, *store);
    EXPECT_EQ(state(6), 0);
}

TEST_F(Paging, RequestsRacingTheTicksKeepRecordAndStatusTogether) {
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop)
            engine.tick(*store);
    });
    // The fixed seed repeats the same requests on each run; how they interleave with the ticker
    // thread still varies.
    std::mt19937 random(99);
    for (int i = 0; i < 4000; ++i) {
        // Both draws can give the same zone, so requests with a duplicate are covered too. Few
        // owners and close priorities make refusals and takeovers frequent, which is why the
        // result is ignored.
        std::vector<uint32_t> zones{uint32_t(random() % 32), uint32_t(random() % 32)};
        (void)apply(request(uint8_t(random() % 4), zones, uint8_t(1 + random() % 30), uint16_t(random() % 3)));
    }
    stop = true;
    // The join must come before the comparison. Record and status are fetched by separate calls,
    // and a tick between them could change one and not the other.
    ticker.join();
    for (uint32_t z = 0; z < TPROP_PAGING_ZONES; ++z) {
        const tcmd_paging_t r = engine.record(z);
        const tcmd_pagingStatus_t s = engine.status(z);
        EXPECT_EQ(s.state, r.command) << z;
        EXPECT_EQ(s.f2, r.f2) << z;
        EXPECT_EQ(s.f3, r.priority) << z;
        EXPECT_EQ(s.f5, r.f7) << z;
        EXPECT_EQ(s.f6, r.f8) << z;
    }
}

} // namespace
