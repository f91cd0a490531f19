// The loads of "Usrmain": the ARM's from a /proc/stat pair below the root,
// the cores' from their floats in the window, the LOAD properties they set,
// and the one SET_UPD of all three, sent only while the settings are ready.
#include "testapp/tmon_loads.hpp"
#include "testapp/tmon_usrmain.hpp"

#include "sharc/TestWindowLayout.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"
#include "testapp/tcmd_message.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_store.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tsharc_window.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

namespace {

namespace tf = sharc::testfw;

// Points the process-wide pieces that the load code reads (settings image, SHARC window, installed
// I/O record) at objects owned by the fixture, so each test can run the real functions without a
// board. The order matters: TearDown withdraws the record and the window before the members they
// point to are destroyed.
class TmonLoadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVEX_ROOT", root.path().c_str(), 1);
        std::filesystem::create_directories(root.path() + "/proc");
        ASSERT_EQ(tset_loadDefaults(), 0u);
        // These two values come back as source type and index in the header of the sent message.
        tprop_settings.store.device.address.deviceType = 0x1160401;
        tprop_settings.store.device.address.index = 7;
        // Starts not ready, so tmon_publishLoads returns 0 without queueing until a test sets the
        // flag.
        tprop_settings.ready = 0;
        tsharc_attach(sharc::Window(memory.data(), memory.size()), sharc::systemClock());
        ctx.link = link.get();
        // tmon_setIo keeps only the pointer, so a test may still change io afterwards and the next
        // tick sees it.
        io.out = &ctx;
        tmon_setIo(&io);
    }
    void TearDown() override {
        tmon_setIo(nullptr);
        tsharc_detach();
        ::unsetenv("ORVEX_ROOT");
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next read. The cpu0 line is there to be ignored.
    void writeStat(const std::string &line) { std::ofstream(root.path() + "/proc/stat") << line << "\ncpu0 1 2 3 4\n"; }
    const sharc::Window &window() { return *tsharc_window(); }
    // Drains the ring under its mutex, so each call gives only the frames queued since the call
    // before.
    std::vector<ipc_msg_t> sent() {
        std::vector<ipc_msg_t> frames;
        ipc_msg_t frame;
        std::lock_guard lock(link->ringMutex);
        while (link->ring.pop(frame))
            frames.push_back(frame);
        return frames;
    }

    simtest::TempDir root;
    simtest::LogCapture log;
    // Zero-filled, so both core floats start at 0.0 and give no load until a test stores one.
    std::vector<uint8_t> memory = std::vector<uint8_t>(sharc::kWindowSize);
    std::unique_ptr<tipc_link_t> link = std::make_unique<tipc_link_t>();
    tcmd_context_t ctx;
    tmon_io_t io;
};

TEST_F(TmonLoadsTest, ProcStatPairGivesTheExactLoad) {
    // The load comes from the difference of two readings. In the first pair the total grows from
    // 1000 to 1800 and idle by 600, which leaves 200 of 800 busy: 250 tenths. In the last pair the
    // total grows by 9 with no idle time, hence 1000.
    struct Pair {
        const char *before;
        const char *after;
        uint32_t tenths;
    };
    const Pair pairs[] = {
        {"cpu  100 0 100 800 0 0 0 0 0 0", "cpu  200 0 200 1400 0 0 0 0 0 0", 250}, // 600 idle of 800
        {"cpu  10 0 0 90 0 0 0 0 0 0", "cpu  110 0 0 290 0 0 0 0 0 0", 334},        // 66.67 % idle: ceil(333.3)
        {"cpu  5 5 5 5 5 5 5 5 5 5", "cpu  5 5 5 5 5 5 5 5 5 5", 0},                // no time passed
        {"cpu  0 0 0 100 0 0 0 0 0 0", "cpu  50 0 50 100 0 0 0 0 0 0", 1000},       // no idle time
        {"cpu  1 2 3 4", "cpu  1 2 3 4 x 9", 1000}, // a field that is no number counts 0
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.after);
        uint32_t load = 12345;
        writeStat(p.before);
        // This reading only sets the baseline; its load is measured against the pair before and is
        // overwritten below.
        EXPECT_EQ(tmon_cpuLoad(&load), 0u);
        writeStat(p.after);
        EXPECT_EQ(tmon_cpuLoad(&load), 0u);
        EXPECT_EQ(load, p.tenths);
    }

    std::filesystem::remove(root.path() + "/proc/stat");
    // A value no load can have, so the 0 expected below must have been written by the failing
    // call.
    uint32_t load = 12345;
    EXPECT_EQ(tmon_cpuLoad(&load), 1024u);
    EXPECT_EQ(load, 0u) << "an unreadable /proc/stat reports no load";
}

TEST_F(TmonLoadsTest, CoreFloatsBecomeTenthsOfAPercentAndAreBounded) {
    struct Row {
        float accumulator;
        uint32_t tenths;
    };
    // The float is doubled and the fraction cut off: 100.4 gives 200.8 and so 200. NaN and
    // negative values end at 0, infinity and 1e30 at the upper bound.
    const Row rows[] = {
        {250.0f, 500},
        {100.4f, 200},
        {0.0f, 0},
        {-3.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<uint32_t>::max()},
        {1e30f, std::numeric_limits<uint32_t>::max()},
    };
    for (const Row &r : rows)
        EXPECT_EQ(tmon_coreLoad(r.accumulator), r.tenths) << r.accumulator;
}

// The SET_UPDs of the set-at path: (address, value) of each.
std::vector<std::pair<uint32_t, uint8_t>> g_announced;
// A plain function serves as the update sink, so it collects into a global that the test must
// clear itself. The value is the last byte of the parameter list.
uint32_t recordAnnounced(void *, const tcmd_record_t *record, uint16_t) {
    EXPECT_EQ(record->code, eCmd_code_LOAD);
    g_announced.emplace_back(record->address, record->paramList[record->paramListLen - 1]);
    return 0;
}

TEST_F(TmonLoadsTest, StatisticsSetTheLoadPropertiesAndClearTheFloats) {
    g_announced.clear();
    tprop_setUpdateSink(recordAnnounced, nullptr);
    writeStat("cpu  0 0 0 0 0 0 0 0 0 0");
    // Sets the baseline for the ARM load; without it the 30 % below would depend on what an
    // earlier test had read.
    uint32_t prime = 0;
    ASSERT_EQ(tmon_cpuLoad(&prime), 0u);
    writeStat("cpu  30 0 0 70 0 0 0 0 0 0");              // 30 %
    window().storeFloat(tf::kCoreFields[0].load, 250.0f); // 50 %
    window().storeFloat(tf::kCoreFields[1].load, 100.4f); // 20 %
    tmon_statistics(&tapp_context());
    // Points into the live settings image, so the later checks see new values through the same
    // pointer.
    const uint8_t *load = tprop_settings.store.device.load;
    EXPECT_EQ(load[0], 50);
    EXPECT_EQ(load[1], 20);
    EXPECT_EQ(load[2], 30);
    EXPECT_EQ(window().loadFloat(tf::kCoreFields[0].load), 0.0f);
    EXPECT_EQ(window().loadFloat(tf::kCoreFields[1].load), 0.0f);
    using Announced = std::vector<std::pair<uint32_t, uint8_t>>;
    EXPECT_EQ(g_announced, (Announced{{0x012C0000, 50}, {0x012C0001, 20}, {0x012C0002, 30}}));

    // A change within the same percent announces nothing.
    g_announced.clear();
    writeStat("cpu  60 0 0 140 0 0 0 0 0 0");             // 30 % again
    // 254.9 x 2 is cut to 509 tenths, and 509 / 10 is 50, equal to the stored value, so the
    // property is not set again.
    window().storeFloat(tf::kCoreFields[0].load, 254.9f); // 509 tenths: 50 %
    window().storeFloat(tf::kCoreFields[1].load, 104.0f); // 208 tenths: 20 %
    tmon_statistics(&tapp_context());
    EXPECT_TRUE(g_announced.empty());

    // Garbage beyond the limit is refused and the old value kept; a later
    // good value is set.
    window().storeFloat(tf::kCoreFields[0].load, 1e30f);
    window().storeFloat(tf::kCoreFields[1].load, 60.0f); // 12 %
    // 1e30 is bounded to UINT32_MAX, and its percentage is then clipped to 255, which the property
    // refuses. The stat file has not changed since the last pass, so the ARM load drops from 30 to
    // 0 and that change is announced.
    tmon_statistics(&tapp_context());
    EXPECT_EQ(load[0], 50);
    EXPECT_EQ(load[1], 12);
    EXPECT_EQ(load[2], 0) << "no /proc/stat time passed";
    EXPECT_EQ(g_announced, (Announced{{0x012C0001, 12}, {0x012C0002, 0}})) << "the refused value is not announced";
    // The sink is process-wide and would go on recording in later tests.
    tprop_setUpdateSink(nullptr, nullptr);
}

// The records of one sent message: (address, list) pairs.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> recordsOf(const ipc_msg_t &frame, cmd_msg_t &msg) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    EXPECT_EQ(cmd_msgFromWire(&msg, frame.payload, frame.length), 0u);
    // The cursor runs inside the caller's msg, which also keeps the decoded header for the caller
    // to check.
    const uint8_t *cursor = msg.cmdList;
    uint32_t remaining = msg.cmdListLen;
    cmd_record_t record;
    while (cmd_readRecord(&cursor, &remaining, &record) == 0) {
        EXPECT_EQ(record.code, eCmd_code_LOAD);
        out.emplace_back(record.address,
                         std::vector<uint8_t>(record.paramList, record.paramList + record.paramListLen));
    }
    return out;
}

TEST_F(TmonLoadsTest, LoadsAreSentAsOneUpdateOnlyWhileReady) {
    // Written straight into the store, past tprop_setLoadAt, so only tmon_publishLoads can put a
    // frame on the link.
    tprop_settings.store.device.load[0] = 50;
    tprop_settings.store.device.load[1] = 20;
    tprop_settings.store.device.load[2] = 100;

    EXPECT_EQ(tmon_publishLoads(), 0u);
    EXPECT_TRUE(sent().empty()) << "nothing while the settings are not ready";

    tprop_settings.ready = 1;
    EXPECT_EQ(tmon_publishLoads(), 0u);
    const auto frames = sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].destination, 0u) << "a broadcast";
    cmd_msg_t msg{};
    const auto records = recordsOf(frames[0], msg);
    EXPECT_EQ(msg.flags, 0xC000);
    EXPECT_EQ(msg.srcType, 0x1160401u);
    EXPECT_EQ(msg.srcIndex, 7);
    EXPECT_EQ(msg.dstType, 0u);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> want = {
        {0x012C0000, {0, 1, 0, 1, 50}},
        {0x012C0001, {0, 1, 0, 1, 20}},
        {0x012C0002, {0, 1, 0, 1, 100}},
    };
    EXPECT_EQ(records, want);

    // The ready flag must still be 1 here: it is tested before the message context, and at 0 the
    // result would be 0 instead of 256.
    tmon_setIo(nullptr);
    EXPECT_EQ(tmon_publishLoads(), 256u) << "no message context";
    tprop_settings.ready = 0;
}

uint32_t countCheck(void *arg) {
    // Counts through the argument, which also proves that checkArg reaches the check.
    ++*static_cast<unsigned *>(arg);
    return 0;
}

TEST_F(TmonLoadsTest, OncePerSecondTheConvertersAreCheckedAndTheLoadsSent) {
    writeStat("cpu  0 0 0 1 0 0 0 0 0 0");
    tprop_settings.ready = 1;
    unsigned checks = 0;
    io.checkConverters = countCheck;
    io.checkArg = &checks;
    tmon_state_t state;
    for (int second = 1; second <= 3; ++second) {
        // Ten ticks make a pass and ten passes a second, so 99 ticks must do neither job and the
        // 100th does both. Reusing state over three rounds shows that both counters start again
        // from 0.
        for (int tick = 0; tick < 99; ++tick)
            tmon_tick(&tapp_context(), &state);
        EXPECT_EQ(checks, unsigned(second - 1));
        EXPECT_EQ(sent().size(), 0u);
        tmon_tick(&tapp_context(), &state);
        EXPECT_EQ(checks, unsigned(second));
        EXPECT_EQ(sent().size(), 1u);
    }
    tprop_settings.ready = 0;
}

} // namespace
