// The meter publisher on a stepped clock: the table, the period, expiry, the
// identity of a requester, a full class, the level floor.
#include "testapp/tprop_publisher.hpp"
#include "testapp/tset_defaults.hpp"

#include <ipc/Message.hpp>
#include <sharc/HwtestLevels.hpp>
#include <utilities/ThreadUtils.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Tests the meter publisher with a clock the test steps by hand, so seconds of expiry pass without
// waiting. Subscribing registers a requester at the current time, and each pass may read level
// words and broadcast the classes that are due. Broadcasts are captured with their time and class,
// while a map supplies the level words. The last test instead uses the shared process publisher
// and replaces the process clock.
struct Sent {
    uint64_t at;
    uint32_t meterClass;
    std::vector<uint8_t> list;
};

struct Publisher : ::testing::Test {
    std::unique_ptr<tprop_store_t> store = std::make_unique<tprop_store_t>();
    tprop::MeterPublisher publisher;
    std::vector<Sent> sent;
    uint64_t now = 100000;
    std::map<uint32_t, int32_t> words;

    static void broadcast(void *arg, const tcmd_record_t &r) {
        auto *self = static_cast<Publisher *>(arg);
        EXPECT_EQ(r.code, eCmd_code_SUBSCRIPTION_GROUP);
        // The parameter bytes are copied, so a test can examine them after the callback has
        // returned.
        self->sent.push_back({self->now, r.address, std::vector<uint8_t>(r.paramList, r.paramList + r.paramListLen)});
    }
    static int32_t word(void *arg, uint32_t index) {
        auto &w = static_cast<Publisher *>(arg)->words;
        auto it = w.find(index);
        return it == w.end() ? 0 : it->second;
    }
    void SetUp() override {
        ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
        // Every class gets the same settings: destination 0x12345678, a period of 100 ms and a
        // keep-alive of 2 s.
        for (auto &s : store->device.subscriptionSettings)
            s = {0, 0x12345678, 100, 2};
    }
    static ipc_msg_t from(uint8_t who) {
        ipc_msg_t m{};
        // The source is the same for each requester; only the first context byte differs, so the
        // publisher must include the context when it tells requesters apart.
        m.source = 0x0007000000000001ull;
        m.context[0] = who;
        return m;
    }
    uint32_t subscribe(uint32_t address, uint8_t kind, const ipc_msg_t *request) {
        tprop_subscriberAnswer_t answer{};
        return publisher.subscribe(address, *store, kind, request, &answer, now);
    }
    // The thread's passes for ms milliseconds from now.
    void run(uint64_t ms) {
        // Time moves in 10 ms steps and ends at the first moment not yet run. From 100000,
        // run(1000) makes 100 passes, the last at 100990, and leaves now at 101000.
        for (uint64_t t = 0; t < ms; t += 10, now += 10)
            publisher.pass(passes++, now, *store, true, word, this, broadcast, this);
    }
    uint64_t passes = 1; // not a level or local pass unless asked
};

TEST_F(Publisher, TableRowsAndClassThree) {
    ASSERT_EQ(tprop_meterTable.size(), 197u);
    EXPECT_EQ(tprop_meterTable[0].address, 0x442B0000u);
    EXPECT_EQ(tprop_meterTable[0].position, 32);
    EXPECT_EQ(tprop_meterTable[196].address, 0x6A2B0001u);
    std::map<uint8_t, uint32_t> classThree;
    for (const tprop_meterRow_t &r : tprop_meterTable)
        if (r.meterClass == 3)
            classThree[r.position] = r.address;
    EXPECT_EQ(classThree, (std::map<uint8_t, uint32_t>{
                              {0, 0x4A2B0000}, {1, 0x4A2B0001}, {2, 0x6A2B0000}, {3, 0x6A2B0001}, {4, 0x4D2B0000}}));
    tprop_subscriberAnswer_t answer{};
    // This address has no row in the meter table, so it is refused with 16. The next one is a
    // local subscription, which returns 0 where accepted remote ones return 2.
    EXPECT_EQ(publisher.subscribe(0x442C0000, *store, 1, nullptr, &answer, now), 16u);
    EXPECT_EQ(publisher.subscribe(0x4D2B0000, *store, 0, nullptr, &answer, now), 0u);
    EXPECT_EQ(answer.meterClass, 3);
    EXPECT_EQ(answer.position, 4);
    EXPECT_EQ(answer.destination, 0x12345678u);
}

TEST_F(Publisher, PeriodExpiryAndOneBroadcastPerPeriod) {
    const ipc_msg_t a = from(1), b = from(2);
    EXPECT_EQ(subscribe(0x482B0005, 1, &a), 2u);
    EXPECT_EQ(subscribe(0x482B0006, 1, &b), 2u);
    run(1000);
    std::vector<uint64_t> classOne;
    for (const Sent &s : sent)
        if (s.meterClass == 1)
            classOne.push_back(s.at);
    // Two subscribers, one broadcast every 100 ms; the other classes have none.
    ASSERT_EQ(classOne.size(), 10u);
    for (std::size_t i = 1; i < classOne.size(); ++i)
        EXPECT_EQ(classOne[i] - classOne[i - 1], 100u);
    EXPECT_EQ(sent.size(), classOne.size());
    // The subscribers ask for items 5 and 6, but the list starts at position 0: a 4-byte head plus
    // seven 4-byte levels makes 32 bytes.
    EXPECT_EQ(sent[0].list.size(), 4u + 7 * 4) << "positions 0 to 6 after the registrations";

    // Nobody refreshes: the first publication 2 s after the registration drops both.
    run(990);
    EXPECT_EQ(publisher.liveRemoteSlots(1), 2u);
    run(20);
    EXPECT_EQ(publisher.liveRemoteSlots(1), 0u);
    const std::size_t before = sent.size();
    run(500);
    EXPECT_EQ(sent.size(), before);
}

TEST_F(Publisher, ARequesterKeepsItsSlotAndTheEleventhIsRefused) {
    const ipc_msg_t a = from(1);
    // Five rounds of 500 ms outlast the 2 s keep-alive, so the slot survives only by renewal, and
    // renewing must not take a second slot.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(subscribe(0x202B0000, 1, &a), 2u);
        run(500); // refreshed within the keep-alive
    }
    EXPECT_EQ(publisher.liveRemoteSlots(0), 1u);
    // Nine more requesters fill the class to ten slots. After that a new requester gets 512, and
    // so does a request without a message, while a known one can still renew.
    for (uint8_t who = 2; who <= 10; ++who) {
        const ipc_msg_t m = from(who);
        EXPECT_EQ(subscribe(0x202B0000, 1, &m), 2u);
    }
    const ipc_msg_t eleventh = from(11);
    EXPECT_EQ(subscribe(0x202B0000, 1, &eleventh), 512u);
    EXPECT_EQ(subscribe(0x202B0000, 1, &a), 2u) << "a known requester still renews";
    EXPECT_EQ(subscribe(0x202B0000, 1, nullptr), 512u);
    EXPECT_EQ(publisher.liveRemoteSlots(0), 10u);
}

TEST_F(Publisher, LevelsLocalMetersAndTheFloor) {
    words[sharc::hwtest::zoneLevelWord(3)] = -12000;
    words[sharc::hwtest::outputLevelWord(81)] = -2500; // OUTPUT_OS 1
    words[sharc::hwtest::kGeneratorLevelWord] = -100;
    // Pass number 0 is one on which levels are read; the fixture's own counter starts at 1 to
    // avoid that.
    publisher.pass(0, now, *store, true, word, this, broadcast, this);
    // The word holds -12000 but the level reads -8500, the floor. The two levels below are above
    // it and come through unchanged.
    EXPECT_EQ(publisher.level(0, 3), -8500);
    EXPECT_EQ(publisher.level(3, 3), -2500);
    EXPECT_EQ(publisher.level(3, 4), -100);
    EXPECT_EQ(publisher.levelCount(0), 64u);
    EXPECT_EQ(publisher.levelCount(1), 64u);
    EXPECT_EQ(publisher.levelCount(2), 64u);
    // The four counts add up to the table's size: 64 + 64 + 64 + 5 = 197.
    EXPECT_EQ(publisher.levelCount(3), 5u);
    // The local subscription sends nothing.
    run(500);
    EXPECT_TRUE(sent.empty());
}

TEST(PublisherClock, RegistrationTakesTheProcessClock) {
    // The time is static because the clock source is a lambda without captures, which cannot reach
    // an ordinary local variable.
    static uint64_t t = 5000;
    thrd_setMonotonicSource([] { return t; });
    auto store = std::make_unique<tprop_store_t>();
    tprop_fillDefaults(store.get());
    tprop_subscriberAnswer_t answer{};
    ipc_msg_t m{};
    m.context[5] = 9;
    // This call takes no time argument, so the registration is stamped 5000 from the replaced
    // clock, which must therefore be installed first.
    EXPECT_EQ(tprop_subscribe(0x682B0001, store.get(), 1, &m, &answer), 2u);
    // Only class 1 has a period and a keep-alive, 100 ms and 1 s; the entries are indexed by
    // class.
    const tcmd_subscriptionSettings_t settings[4] = {{}, {0, 0, 100, 1}, {}, {}};
    // At 5999 the registration is 999 ms old and survives. One period later, at 6099, it is 1099
    // ms old and is dropped.
    t += 999;
    tprop_publisher().publish(t, settings, true, nullptr, nullptr);
    EXPECT_EQ(tprop_publisher().liveRemoteSlots(1), 1u);
    t += 100; // expiry is tested when the class publishes
    tprop_publisher().publish(t, settings, true, nullptr, nullptr);
    EXPECT_EQ(tprop_publisher().liveRemoteSlots(1), 0u);
    // The clock source is shared by the whole process, so it is put back for tests that run later.
    thrd_setMonotonicSource(nullptr);
}

} // namespace
