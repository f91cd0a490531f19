// The update triggers: install requests through the SET path of the Vorn F
// model into the monitor's exchange folder, the status record, the watch of
// "auto/update" with the notice and the panel switch, and the thread "Update"
// on a stepped project clock.
#include "app/update.hpp"
#include "app/app_context.hpp"

#include "log/testing/LogCapture.hpp"
#include "properties/SendData.hpp"
#include "properties/VornF.hpp"
#include "properties/set/SetPath.hpp"
#include "properties/testing/ParamList.hpp"
#include "properties/testing/RecordingHost.hpp"
#include "utilities/Monitor.hpp"
#include "utilities/ThreadUtils.hpp"

#include "FakeHost.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_processor.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using orvex::log::testing::LogCapture;
using prop::testing::Params;
using prop::testing::readParams;
using prop::testing::recordsOf;

namespace {

// The exchange folder is made once per process below the root folder, so
// the whole program shares one root.
std::string g_root;

// Google Test runs SetUp before the first test and TearDown after the last, so ORVEX_ROOT is in
// place before any fixture calls update_init.
class RootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/orvex-update-XXXXXX";
        g_root = ::mkdtemp(pattern);
        ::setenv("ORVEX_ROOT", g_root.c_str(), 1);
    }
    void TearDown() override {
        // With the error_code overload a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(g_root, ec);
        ::unsetenv("ORVEX_ROOT");
    }
};
// The initialiser registers the environment before main runs. Google Test takes ownership of the
// object and deletes it, so nothing here does.
const auto *g_rootEnvironment = ::testing::AddGlobalTestEnvironment(new RootEnvironment);

// An empty key gives the exchange folder itself; "manual/update" gives the entry below it. Keys
// must be relative, because appending an absolute path would drop the root.
fs::path exchange(const std::string &key = "") {
    return fs::path(g_root) / "var/volatile/orvex-monitor" / key;
}

// The parent is created first because keys such as "auto/update" lie in a subfolder. The temporary
// stream closes at the end of its statement, so the entry is complete on disk when the function
// returns.
void writeEntry(const std::string &key, const std::string &text) {
    fs::create_directories(exchange(key).parent_path());
    std::ofstream(exchange(key), std::ios::binary) << text;
}

// A missing entry reads as an empty string, just like an empty one; tests that need the difference
// ask fs::exists.
std::string readEntry(const std::string &key) {
    std::ifstream in(exchange(key), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The model's host as the application forwards it: the test host with the
// update values handed to the update module; every message sent is kept.
class UpdateHost : public FakeHost {
public:
    uint32_t updateRequestPath(char *out, size_t size) override { return update_requestPath(out, size); }
    uint32_t updateRequestInstall(const char *text, cmd_record_t *record, uint32_t level, cmd_sendData_t *sendData,
                                  uint32_t clamp) override {
        return update_requestInstall(text, record, level, sendData, clamp);
    }
    uint32_t updateStatus(prop_updateStatus_t *out) override { return update_getStatus(out); }
    void setUpdateStatus(const prop_updateStatus_t &value) override { update_storeStatus(value); }

    // The records of every message sent with this code.
    std::vector<cmd_record_t> sentWith(uint16_t code) const {
        std::vector<cmd_record_t> out;
        for (const cmd_record_t &r : prop::testing::recordsOf(sent))
            if (r.code == code)
                out.push_back(r);
        return out;
    }
};

class UpdateTest : public ::testing::Test {
protected:
    // The module's state outlives a fixture, so the folder is emptied first and update_init then
    // starts from nothing. The folder is not made again here, which
    // MissingExchangeFolderOffersNothing relies on.
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(exchange(), ec);
        App_Hdlr.app_running = true; // the device's own changes are announced
        update_init();
    }
    void TearDown() override { App_Hdlr.app_running = false; }

    // One SET of UPDATE_REQUEST_DIRECT served as the request processor
    // serves it; the answer entries are in host.sent afterwards.
    uint32_t setRequest(const Params &params, uint32_t level, uint32_t clamp = 0) {
        cmd_record_t record{};
        record.address = 0;
        record.code = eCmd_code_UPDATE_REQUEST_DIRECT;
        // The copy has no bound of its own: the encoded parameters must fit paramList. The longest
        // text sent here has 100 characters.
        std::copy(params.bytes.begin(), params.bytes.end(), record.paramList);
        record.paramListLen = uint16_t(params.bytes.size());
        cmd_sendData_t sd = prop::testing::requestSendData();
        cmd_msgBegin(&sd, &properties_settingsStore);
        // The handler takes clamp before level, the reverse of this helper's own order. Both are
        // uint32_t, so a swap would compile.
        const uint32_t result = properties_handleSetRequest(&record, &properties_settingsStore, clamp, level, &sd);
        properties_sendDataEnd(&sd);
        return result;
    }

    // EXPECT is used because ASSERT returns without a value and only compiles in void functions.
    // The zeroed record gives state 0 if the call fails without writing.
    uint8_t statusState() {
        prop_updateStatus_t status{};
        EXPECT_EQ(update_getStatus(&status), 0u);
        return status.state;
    }

    // Each test gets a new fixture object and with it a new host, so the messages of one test are
    // not seen by the next.
    UpdateHost host;
};

// ---- install request ----

TEST_F(UpdateTest, RequestWritesTheTextUnchangedSetsStatusFourAndAnswers) {
    LogCapture log;
    const std::string text = "fw/vorn.json"; // 12 characters
    ASSERT_EQ(setRequest(Params().str(1, text), 40), 0u);

    EXPECT_EQ(readEntry("manual/update"), text); // 12 bytes, no terminator, no newline
    EXPECT_EQ(statusState(), 4);
    EXPECT_TRUE(log.contains("requesting install of update at: fw/vorn.json"));

    // The status change and the request's answer both went out.
    const auto status = host.sentWith(eCmd_code_UPDATE_STATUS);
    // ASSERT ends the test here, before status[0] could index an empty vector.
    ASSERT_EQ(status.size(), 1u);
    ASSERT_FALSE(readParams(status[0]).empty());
    EXPECT_EQ(readParams(status[0])[0].be(0, 1), 4u);
    const auto answer = host.sentWith(eCmd_code_UPDATE_REQUEST_DIRECT);
    ASSERT_EQ(answer.size(), 1u);
    // The answer carries the terminator, 13 bytes for this text, while the file entry holds only
    // the 12 characters.
    EXPECT_EQ(readParams(answer[0])[0].text(), text + '\0');

    // A GET answers the request kept.
    char path[PROP_UPDATE_REQUEST_LEN] = {};
    EXPECT_EQ(update_requestPath(path, sizeof path), 0u);
    EXPECT_STREQ(path, text.c_str());
}

TEST_F(UpdateTest, RefusedRequestsWriteNothingAndKeepTheStatus) {
    // A hex escape takes every hex digit that follows it. "\x01vorn" works because v is not one; a
    // name starting with a to f or a digit would need the literal split.
    const struct {
        const char *name;
        std::string text;
        uint32_t level;
        uint32_t result;
    } rows[] = {
        {"text command level", "fw/vorn.json", 10, 128},
        {"empty", "", 40, 16},
        {"64 characters", std::string(64, 'a'), 40, 16},
        {"100 characters", std::string(100, 'a'), 40, 16},
        {"absolute", "/etc/passwd", 40, 16},
        {"parent part", "fw/../../secret", 40, 16},
        {"only parent", "..", 40, 16},
        {"scheme", "http://evil.example/x.json", 40, 16},
        {"blank", "fw/vorn 2.json", 40, 16},
        {"tab", "fw/\tvorn.json", 40, 16},
        {"line feed", "fw/vorn.json\n", 40, 16},
        {"control character", std::string("fw/\x01vorn.json"), 40, 16},
        {"delete character", std::string("fw/\x7fvorn.json"), 40, 16},
        {"backslash", "fw\\..\\x", 40, 16},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // State 2 is neither the 4 of an accepted request nor the 0 of a cleared record, so either
        // change would show.
        update_storeStatus(prop_updateStatus_t{2, 0, 0, 0, 0});
        host.sent.clear();
        EXPECT_EQ(setRequest(Params().str(1, row.text), row.level), row.result);
        EXPECT_FALSE(fs::exists(exchange("manual/update")));
        EXPECT_EQ(statusState(), 2);
        EXPECT_TRUE(host.sent.empty());
    }
}

TEST_F(UpdateTest, AcceptedLimitsAndTheDefaultText) {
    // The rows pair with the refused ones: 63 characters pass where 64 do not, and 100 are cut to
    // 63 only with clamp 1. A missing parameter yields the default, whereas an empty text is
    // refused. Two dots are refused only as a whole path part, so "..hidden" and "a..b.json" pass.
    const struct {
        const char *name;
        Params params;
        uint32_t clamp;
        std::string written;
    } rows[] = {
        {"63 characters", Params().str(1, std::string(63, 'b')), 0, std::string(63, 'b')},
        {"one character", Params().str(1, "x"), 0, "x"},
        {"no text: the default", Params(), 0, "0.0.1"},
        {"forced: a long text is cut", Params().str(1, std::string(100, 'c')), 1, std::string(63, 'c')},
        {"dots inside names", Params().str(1, "v1.6.0/..hidden/a..b.json"), 0, "v1.6.0/..hidden/a..b.json"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        // Without the removal, a row that wrote nothing would read the entry of the row before.
        fs::remove(exchange("manual/update"), ec);
        EXPECT_EQ(setRequest(row.params, 40, row.clamp), 0u);
        EXPECT_EQ(readEntry("manual/update"), row.written);
        EXPECT_EQ(statusState(), 4);
    }
}

TEST_F(UpdateTest, FailedWriteGivesItsErrorAndChangesNothing) {
    // A folder where the entry belongs: the file cannot be put in place.
    fs::create_directories(exchange("manual/update"));
    update_storeStatus(prop_updateStatus_t{1, 0, 0, 0, 0});
    const uint32_t result = setRequest(Params().str(1, "fw/vorn.json"), 40);
    // Only a non-zero result is required; the test does not fix which error is passed on.
    EXPECT_NE(result, 0u);
    EXPECT_EQ(statusState(), 1);
    EXPECT_TRUE(host.sent.empty());
    // The buffer starts as "x", so an empty result proves that the call wrote to it and that the
    // failed request was not kept.
    char path[PROP_UPDATE_REQUEST_LEN] = "x";
    EXPECT_EQ(update_requestPath(path, sizeof path), 0u);
    EXPECT_STREQ(path, "");
}

// ---- status ----

TEST_F(UpdateTest, SetStatusKeepsTheValuesAndAnnounces) {
    // The values all differ, so a mixed-up field would show. Exactly one status message is
    // expected below, so storing must not announce anything itself.
    update_storeStatus(prop_updateStatus_t{7, 11, 22, 33, 44});
    EXPECT_EQ(update_setStatus(0), 0u);
    prop_updateStatus_t status{};
    update_getStatus(&status);
    EXPECT_EQ(status.state, 0);
    EXPECT_EQ(status.value1, 11u);
    EXPECT_EQ(status.value4, 44u);
    const auto sent = host.sentWith(eCmd_code_UPDATE_STATUS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, 0u);
    const auto params = readParams(sent[0]);
    // The parameters are the state followed by the four values, so index 4 is value4.
    ASSERT_EQ(params.size(), 5u);
    EXPECT_EQ(params[0].be(0, 1), 0u);
    EXPECT_EQ(params[1].be(0, 4), 11u);
    EXPECT_EQ(params[4].be(0, 4), 44u);

    // A state outside 0 to 8 is refused and nothing changes.
    host.sent.clear();
    EXPECT_NE(update_setStatus(9), 0u);
    update_getStatus(&status);
    EXPECT_EQ(status.state, 0);
    EXPECT_TRUE(host.sent.empty());
}

// ---- the watch of "auto/update" ----

// A panel for the update thread: the screen state and the switches made.
std::atomic<int> g_panelState{4};
// Both are atomic because in the thread tests the hook runs on the update thread while the test
// reads and resets them.
std::atomic<int> g_switches{0};

// The exchange tests for 4 and sets 35 in one step; any other state refuses the switch. The state
// changes before the counter, so a test that has seen the count go up can rely on the panel
// showing 35.
bool showUpdateScreen() {
    int expected = 4;
    if (!g_panelState.compare_exchange_strong(expected, 35))
        return false;
    ++g_switches;
    return true;
}

class WatchTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        g_panelState = 4;
        g_switches = 0;
        update_setShowScreenHook(showUpdateScreen);
    }
    // The hook is taken out so that later tests without a panel do not reach this one.
    void TearDown() override {
        update_setShowScreenHook(nullptr);
        UpdateTest::TearDown();
    }

    // Only texts equal as a whole count, so a longer line that merely contains the text is left
    // out.
    static int count(const LogCapture &log, const std::string &text) {
        int n = 0;
        for (const std::string &t : log.texts())
            n += t == text;
        return n;
    }
};

TEST_F(WatchTest, OfferedVersionAgainstTheInstalledOne) {
    // A missing optional means no file, while "" means an empty file. The version is reported even
    // when nothing is available, as with the installed 1.5.0 offered again. The huge row puts
    // 1048576 characters ahead of its version.
    const struct {
        const char *name;
        std::optional<std::string> release; // none: no entry
        std::optional<std::string> offered;
        bool available;
        const char *version;
    } rows[] = {
        {"newer offered", "1.5.0", "1.6.0", true, "1.6.0"},
        {"offered with prefix and line end", "Vorn 1.5.0\n", "V1.6.0\r\n", true, "1.6.0"},
        {"the installed one", "1.5.0", "1.5.0", false, "1.5.0"},
        {"no announcement", "1.5.0", std::nullopt, false, ""},
        {"empty announcement", "1.5.0", "", false, ""},
        {"garbage announcement", "1.5.0", "no version here", false, ""},
        {"no release", std::nullopt, "1.6.0", false, "1.6.0"},
        {"garbage release", "garbage", "1.6.0", false, "1.6.0"},
        {"huge announcement", "1.5.0", std::string(1 << 20, 'x') + " 2.0.0", true, "2.0.0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        fs::remove_all(exchange(), ec);
        fs::create_directories(exchange());
        // This forgets the previous row's detection; otherwise the second row's 1.6.0 would count
        // as already shown. The hook set in SetUp has to survive the call.
        update_init();
        g_panelState = 4;
        g_switches = 0;
        if (row.release)
            writeEntry("release", *row.release);
        if (row.offered)
            writeEntry("auto/update", *row.offered);

        for (int i = 0; i < 3; ++i)
            update_check();
        update_notice_t notice{};
        EXPECT_EQ(update_getNotice(&notice), row.available);
        EXPECT_STREQ(notice.version, row.version);
        // Three characters and the terminator fit, so "1.6.0" becomes "1.6". An empty version must
        // clear the "xyz".
        char text[4] = "xyz"; // the page's own buffer, cut to fit
        EXPECT_EQ(update_noticeText(text, sizeof text), row.available);
        EXPECT_EQ(std::string(text), std::string(row.version).substr(0, 3));
        EXPECT_EQ(g_switches.load(), row.available ? 1 : 0);
    }
}

TEST_F(WatchTest, NewOfferIsLoggedAndShownOncePerDetection) {
    LogCapture log;
    writeEntry("release", "1.5.0");
    writeEntry("auto/update", "1.6.0");
    for (int i = 0; i < 5; ++i)
        update_check();
    EXPECT_EQ(g_panelState.load(), 35);
    EXPECT_EQ(g_switches.load(), 1);
    EXPECT_EQ(count(log, "update from 1.5.0 to 1.6.0"), 1);
    EXPECT_EQ(count(log, "Update available"), 1);

    // Back on the main screen the same offer is not shown again.
    g_panelState = 4;
    // The hook would accept a switch now, so the unchanged count shows that the update module
    // itself holds the offer back.
    update_check();
    EXPECT_EQ(g_switches.load(), 1);

    // Withdrawn, then offered again: a new detection.
    fs::remove(exchange("auto/update"));
    // This look is needed: without it the removal and the new entry would fall between two looks
    // and no withdrawal would be seen.
    update_check();
    update_notice_t notice{};
    EXPECT_FALSE(update_getNotice(&notice));
    writeEntry("auto/update", "1.6.0");
    update_check();
    EXPECT_EQ(g_switches.load(), 2);
    EXPECT_EQ(count(log, "Update available"), 2);
}

TEST_F(WatchTest, OfferWaitsUntilThePanelShowsItsMainScreen) {
    writeEntry("release", "1.5.0");
    writeEntry("auto/update", "1.6.0");
    g_panelState = 6; // a menu is shown
    for (int i = 0; i < 3; ++i)
        update_check();
    EXPECT_EQ(g_switches.load(), 0);
    update_notice_t notice{};
    // The notice is available although the panel refused the switch; only the display waits.
    EXPECT_TRUE(update_getNotice(&notice));

    g_panelState = 4;
    update_check();
    update_check();
    EXPECT_EQ(g_switches.load(), 1);
    EXPECT_EQ(g_panelState.load(), 35);
}

TEST_F(WatchTest, MissingExchangeFolderOffersNothing) {
    ASSERT_FALSE(fs::exists(exchange()));
    EXPECT_FALSE(update_check());
    update_notice_t notice{};
    EXPECT_FALSE(update_getNotice(&notice));
    EXPECT_STREQ(notice.version, "");
    // Confirming with no announcement to remove still succeeds.
    EXPECT_EQ(update_startAutoInstall(), 0u);
    EXPECT_EQ(g_switches.load(), 0);
}

TEST_F(WatchTest, ConfirmationRemovesTheAnnouncement) {
    LogCapture log;
    writeEntry("auto/update", "1.6.0");
    EXPECT_EQ(update_startAutoInstall(), 0u);
    EXPECT_FALSE(fs::exists(exchange("auto/update")));
    EXPECT_TRUE(log.contains("starting install of the auto-update"));
    EXPECT_TRUE(log.contains("Start update"));
}

// ---- the thread on the project clock ----

std::atomic<uint64_t> g_now{5000000};
std::atomic<uint64_t> g_clockReads{0};

// The read is counted before the time is loaded. A read counted after g_now was changed therefore
// returns the new time, which settle depends on.
uint64_t steppedClock() {
    ++g_clockReads;
    return g_now.load();
}

// The limit runs on the real clock, not the stepped one, so a stuck thread gives false after 20
// seconds instead of hanging the test.
template <typename Condition> bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until the thread has looked at the clock often enough to have
// finished whatever the last reading started: a look reads it twice (the
// deadline, the next one) and each wait of 100 ms once more.
void settle() {
    const uint64_t reads = g_clockReads.load();
    // A failed ASSERT leaves only this function, so the calling test is marked failed but goes on.
    ASSERT_TRUE(waitFor([&] { return g_clockReads.load() >= reads + 6; }));
}

// Steps the clock and lets the thread see it.
void stepClock(uint64_t ms) {
    g_now += ms;
    settle();
}

TEST_F(WatchTest, ThreadLooksFirstSixtySecondsAfterItsStartThenEverySecond) {
    // The source is set before the thread starts, so its start time and its deadline come from the
    // same clock.
    thrd_setMonotonicSource(steppedClock);
    writeEntry("release", "1.5.0");
    writeEntry("auto/update", "1.6.0");
    ASSERT_EQ(update_startThread(), 0);
    settle(); // the thread has taken its start time

    // Only the distance from the start time counts: 59999 ms is one short of the deadline, and the
    // next step of 1 reaches 60000.
    stepClock(59999);
    update_notice_t notice{};
    EXPECT_FALSE(update_getNotice(&notice));
    EXPECT_EQ(g_switches.load(), 0);

    stepClock(1);
    EXPECT_TRUE(waitFor([] { return g_switches.load() == 1; }));
    EXPECT_EQ(g_panelState.load(), 35);

    // The next looks, a second apart, see the announcement go and come back.
    fs::remove(exchange("auto/update"));
    // With the panel left at 35 the hook would refuse the next offer.
    g_panelState = 4;
    stepClock(1000);
    EXPECT_TRUE(waitFor([] {
        update_notice_t n{};
        return !update_getNotice(&n);
    }));
    writeEntry("auto/update", "1.7.0");
    stepClock(1000);
    EXPECT_TRUE(waitFor([] { return g_switches.load() == 2; }));

    // The thread is stopped before the clock source is reset, so it does not compare times from
    // two clocks.
    update_stopThread();
    thrd_setMonotonicSource(nullptr);
}

TEST_F(WatchTest, ThreadStoppedBeforeItsFirstLookEndsAtOnce) {
    thrd_setMonotonicSource(steppedClock);
    writeEntry("release", "1.5.0");
    writeEntry("auto/update", "1.6.0");
    ASSERT_EQ(update_startThread(), 0);
    settle();
    stepClock(1000);
    // The stepped clock stands still at 1000 of 60000 ms, so the stop has to end the wait itself.
    update_stopThread();
    EXPECT_EQ(g_switches.load(), 0);
    thrd_setMonotonicSource(nullptr);
}

} // namespace
