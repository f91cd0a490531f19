// "Update": the offered update is announced once per difference of the two
// first lines, again only after they agreed or a file went away; the files
// below the root are read without waiting, whatever they are.
#include "testapp/tmon_update.hpp"

#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"
#include "testapp/tapp_context.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

// Puts two small text files into a temporary device root, runs the update watcher over them and
// checks when its hook fires. recordOffer copies the flag and both lines into an Offers object,
// which the tests compare with what they wrote. Some tests call tmon_updatePass on their own
// thread. The others run tmon_updateThread on a stepped clock, which is installed before the
// thread starts and taken out after it has stopped.
struct Offers {
    std::atomic<int> calls{0};
    uint32_t flag = 0; // as the hook saw it
    std::string release;
    std::string offered;
};

void recordOffer(tmon_update_t *record, void *arg) {
    auto *offers = static_cast<Offers *>(arg);
    char release[TMON_LINE_SIZE];
    char offered[TMON_LINE_SIZE];
    offers->flag = tmon_updateLines(record, release, offered); // the record mutex is free here
    offers->release = release;
    offers->offered = offered;
    // The count goes up last: it is atomic, so a thread that sees the new number also sees the
    // flag and lines written before it.
    ++offers->calls;
}

class TmonUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVEX_ROOT", root.path().c_str(), 1);
        std::filesystem::create_directories(dir);
        tmon_fillUpdate(&record);
        tmon_setOfferedHook(&record, recordOffer, &offers);
    }
    void TearDown() override { ::unsetenv("ORVEX_ROOT"); }

    // Writes a file, or removes it for nullopt.
    void put(const char *name, const std::optional<std::string> &text) {
        const std::string path = dir + "/" + name;
        std::filesystem::remove(path);
        if (text)
            std::ofstream(path, std::ios::binary) << *text;
    }

    simtest::TempDir root;
    simtest::LogCapture log;
    std::string dir = root.path() + "/var/volatile";
    tmon_update_t record{};
    Offers offers;
};

TEST_F(TmonUpdateTest, OfferedOncePerDifference) {
    using Text = std::optional<std::string>;
    // Longer than a record line holds: the long-line step expects 99 characters back, so the b in
    // the hundredth place of the offer goes unseen and the lines agree.
    const std::string longLine(150, 'a');
    struct Step {
        const char *what;
        Text release;
        Text offered;
        int calls; // offers so far
        uint32_t flag;
        std::string releaseLine;
    };
    // The steps share one record, so their order matters and calls is a running total. Replacing
    // 1.1.0 by 1.2.0 leaves it at 1, because the lines differed already; once both files have said
    // 1.0.0, the same 1.2.0 raises it to 2.
    const Step steps[] = {
        {"no files", std::nullopt, std::nullopt, 0, 0, ""},
        {"no offer file", "1.0.0\n", std::nullopt, 0, 0, "1.0.0"},
        {"offered", "1.0.0\n", "1.1.0\r\nnotes\n", 1, 1, "1.0.0"},
        {"still offered", "1.0.0\n", "1.1.0\n", 1, 1, "1.0.0"},
        {"another offer while shown", "1.0.0\n", "1.2.0", 1, 1, "1.0.0"},
        {"lines agree", "1.0.0\n", "1.0.0\r", 1, 0, "1.0.0"},
        {"offered after agreeing", "1.0.0\n", "1.2.0", 2, 1, "1.0.0"},
        {"offer file vanished", "1.0.0\n", std::nullopt, 2, 0, "1.0.0"},
        {"offered after vanishing", "1.0.0\n", "1.3.0", 3, 1, "1.0.0"},
        {"empty release", "", "1.3.0", 3, 0, ""},
        {"release back", "1.0.0", "1.3.0", 4, 1, "1.0.0"},
        {"release file vanished", std::nullopt, "1.3.0", 4, 0, ""},
        {"long lines equal in 99 characters", longLine, longLine.substr(0, 99) + "b\n", 4, 0, longLine.substr(0, 99)},
        {"a NUL ends the line", std::string("2.0\0x", 5), "2.0", 4, 0, "2.0"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Text is written by its length, so the NUL step puts five bytes into the file and expects
        // only the three before the NUL back.
        put("orvex-release", s.release);
        put("orvex-updates", s.offered);
        (void)tmon_updatePass(&record);
        EXPECT_EQ(offers.calls.load(), s.calls);
        EXPECT_EQ(record.offeredFlag, s.flag);
        EXPECT_EQ(std::string(record.release), s.releaseLine);
    }
    EXPECT_EQ(offers.release, "1.0.0");
    EXPECT_EQ(offers.offered, "1.3.0") << "the hook reads the lines of its offer";
    EXPECT_EQ(offers.flag, 1u) << "and the flag already set";
}

TEST_F(TmonUpdateTest, ProcessRecordWatchesTheDevicesFiles) {
    tmon_update_t &process = tmon_updateRecord();
    ASSERT_EQ(tmon_prepareUpdate(&tapp_context()), &process);
    tmon_setOfferedHook(&process, recordOffer, &offers);
    put("orvex-release", "R1\n");
    put("orvex-updates", "R2\n");
    EXPECT_TRUE(tmon_updatePass(&process));
    EXPECT_EQ(offers.release, "R1");
    EXPECT_EQ(offers.offered, "R2");
    // Filling it again forgets the offer but keeps the panel's hook.
    (void)tmon_prepareUpdate(&tapp_context());
    // The files are the same as in the pass before, so a second offer shows that the refilled
    // record no longer remembers the first.
    EXPECT_TRUE(tmon_updatePass(&process));
    EXPECT_EQ(offers.calls.load(), 2);
    // This record outlives the fixture, but the hook's argument points at the fixture's offers, so
    // the hook has to go before the test ends.
    tmon_setOfferedHook(&process, nullptr, nullptr);
}

TEST_F(TmonUpdateTest, OtherKindsOfFilesCountAsMissingAndNeverBlock) {
    put("orvex-release", "1.0.0\n");
    put("orvex-updates", "1.1.0\n");
    ASSERT_TRUE(tmon_updatePass(&record));
    put("orvex-updates", std::nullopt);
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // pass. The regular file had to go first, since mkfifo fails on an existing path.
    ASSERT_EQ(::mkfifo((dir + "/orvex-updates").c_str(), 0600), 0);
    EXPECT_FALSE(tmon_updatePass(&record)) << "a FIFO is not waited for";
    EXPECT_EQ(record.offeredFlag, 0u);
    EXPECT_STREQ(record.offered, "");
    std::filesystem::remove(dir + "/orvex-updates");
    std::filesystem::create_directory(dir + "/orvex-updates");
    EXPECT_FALSE(tmon_updatePass(&record));
    EXPECT_EQ(record.offeredFlag, 0u);
    EXPECT_EQ(offers.calls.load(), 1);
}

// Atomic because the watcher thread reads it while the test steps it. Between steps the time
// stands still, however long the test really takes.
std::atomic<uint64_t> g_now{0};
uint64_t steppedClock() {
    return g_now.load();
}

TEST_F(TmonUpdateTest, ThreadWaitsFiveSecondsThenWatchesEverySecond) {
    put("orvex-release", "1.0.0\n");
    put("orvex-updates", "1.1.0\n");
    g_now = 50000;
    thrd_setMonotonicSource(steppedClock);
    Thread thread;
    thrd_setName(&thread, "Update");
    ASSERT_EQ(tthread_start(&thread, tmon_updateThread, true, &record), 0);
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
    // Polls for about 5 s (2500 times 2 ms) and returns the count reached, so a timeout fails the
    // comparison instead of hanging.
    auto waitCalls = [&](int n) {
        for (int i = 0; i < 2500 && offers.calls.load() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return offers.calls.load();
    };

    // The clock goes from 50000 to 54999, where no offer is expected, and then to 55000, where the
    // first one is.
    g_now += 4999;
    settle();
    EXPECT_EQ(offers.calls.load(), 0) << "nothing before 5 s";
    g_now += 1;
    EXPECT_EQ(waitCalls(1), 1);

    // Agree, then differ again within the same second: only the next pass
    // after a second sees it.
    put("orvex-updates", "1.0.0\n");
    g_now += 1000;
    auto flag = [&] {
        std::lock_guard lock(record.mutex);
        return record.offeredFlag;
    };
    for (int i = 0; i < 2500 && flag() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The agreement has to be seen before the next offer is written; otherwise one difference
    // would follow another and the hook would stay silent.
    ASSERT_EQ(flag(), 0u);
    put("orvex-updates", "1.2.0\n");
    g_now += 999;
    settle();
    EXPECT_EQ(offers.calls.load(), 1);
    g_now += 1;
    EXPECT_EQ(waitCalls(2), 2);

    tthread_stop(&thread);
    EXPECT_EQ(thread.running.load(), 0);
    thrd_setMonotonicSource(nullptr);
}

// The hook reports whether it could be cancelled: a stop that cancels the
// thread must not cut a pass (and the panel's switch) in half.
std::atomic<int> g_cancelState{-1};
void cancelStateOffer(tmon_update_t *, void *) {
    // POSIX has no call that only reads the cancel state, so it is set to disabled to get the old
    // value, then put back.
    int state = -1;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    pthread_setcancelstate(state, nullptr);
    g_cancelState = state;
}

TEST_F(TmonUpdateTest, ThePassRunsWithCancellationHeldOff) {
    put("orvex-release", "1.0.0\n");
    put("orvex-updates", "1.1.0\n");
    tmon_setOfferedHook(&record, cancelStateOffer, nullptr);
    g_now = 0;
    thrd_setMonotonicSource(steppedClock);
    Thread thread;
    thrd_setName(&thread, "Update");
    ASSERT_EQ(tthread_start(&thread, tmon_updateThread, true, &record), 0);
    g_now += TMON_UPDATE_FIRST_MS;
    for (int i = 0; i < 2500 && g_cancelState == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(g_cancelState.load(), PTHREAD_CANCEL_DISABLE);
    tthread_stop(&thread);
    thrd_setMonotonicSource(nullptr);
}

} // namespace
