// orvex-eventhandler as a running service on a real hub: a recording
// responder is the device (VORN_F index 1), `cmdtool send` is the client,
// `cmdtool records` writes settings files, the service's console log is read
// back. Clocks run in UTC here.

#include "QueueMemory.hpp"
#include "e2e_support.hpp"
#include "ipc_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mqueue.h>
#include <sstream>
#include <thread>

#include "ipc/Queue.hpp"

namespace {

namespace fs = std::filesystem;

using e2e::countOf;
using e2e::readFile;

using e2e::eventually;
using ipctest::Process;

const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";
const char *const kNoFakeTime = "libfaketime is missing (the Debian package libfaketime, scripts/packages.txt)";

// A schedule of one event on device VORN_F>1 whose action switches GPO 3 on.
std::vector<std::string> schedule(const std::vector<std::string> &eventExtra, const std::vector<std::string> &tail) {
    std::vector<std::string> r{"0x05000000",
                               "EVENT_HANDLER",
                               "1:ref[]=0xFFFFFFFF/BUNDLED_EXTERNAL_DEVICE",
                               "2:ref[]=0xFFFFFFFF/EVENT_DEFINITION",
                               ";",
                               "0x01200000",
                               "BUNDLED_EXTERNAL_DEVICE",
                               "9:u32=0x1160401",
                               "10:u16=1",
                               ";",
                               "0x00100000",
                               "EVENT_DEFINITION",
                               "1:text=Bell",
                               "5:u32=1"};
    r.insert(r.end(), eventExtra.begin(), eventExtra.end());
    for (const char *s :
         {";", "0x00600000", "ACTION", "3:ref[]=0xFFFFFFFF/COMMAND_ORVEX", ";", "0x00700000", "COMMAND_ORVEX",
          "1:u32=1", "2:u16=3006", "3:u32=0x06970003", "6:ref=0xFFFFFFFF/BUNDLED_LIMITS_BOOLEAN", "7:u8=11", ";",
          "0x01100000", "BUNDLED_LIMITS_BOOLEAN", "1:u8=1"}) {
        r.push_back(s);
    }
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
}

class EventHandlerService : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/evt-svc-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        setenv("TZ", "UTC", 1);
        fs::create_directories(root / "mnt/settings");
        ASSERT_TRUE(ipctest::waitForQueueMemory());
        ASSERT_TRUE(hub.start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
        ASSERT_TRUE(eventually([&] { return fs::exists(root / "var/volatile/ipc/status"); }))
            << readFile(root / "hub.log");
        ASSERT_TRUE(responder.start({BIN + "/comm_test_responder", "--record", "VORN_F", "1"}));
        ASSERT_FALSE(responder.readLine("responder ready", 60000).empty());
    }

    void TearDown() override {
        for (Process *p : {&service, &second, &responder, &hub}) {
            p->signal(SIGTERM);
            p->wait(3000);
            p->stop();
        }
        for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h) {
            mq_unlink(mq::mosiName(h).c_str());
            mq_unlink(mq::misoName(h).c_str());
        }
        fs::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }

    fs::path sav() const { return root / "mnt/settings/eventhandler.sav"; }
    fs::path load() const { return root / "mnt/settings/eventhandler.load"; }
    std::string log() const { return readFile(root / ("evt" + std::to_string(starts) + ".log")); }

    void startService(const std::vector<std::string> &extra = {}, const std::function<void()> &env = {}) {
        std::vector<std::string> argv{BIN + "/orvex-eventhandler", "-m", "1", "-l", "7"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ++starts;
        ASSERT_TRUE(service.start(argv, (root / ("evt" + std::to_string(starts) + ".log")).string(), env));
        ASSERT_TRUE(eventually([&] { return log().find("Thread event_timer started") != std::string::npos; })) << log();
        // The service's address is announced once the hub knows it.
        ASSERT_TRUE(eventually([&] {
            return get("0", "NAME", "2000").find("GET_RSP from EVENT_HANDLER>1") != std::string::npos;
        })) << log();
    }

    // cmdtool's output; a send that never left the tool is tried again.
    std::string tool(const std::vector<std::string> &args) {
        std::vector<std::string> argv{BIN + "/cmdtool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path out = root / "cmdtool.out";
        for (int attempt = 0;; ++attempt) {
            Process p;
            fs::remove(out);
            EXPECT_TRUE(p.start(argv, out.string()));
            const int status = p.wait(90000);
            const std::string text = readFile(out);
            // Nothing left the tool: its client's threads did not start in
            // time (a loaded machine), or the hub could not place the send.
            const bool notSent = text.find("send failed") != std::string::npos ||
                                 text.find("IPC client not started") != std::string::npos;
            if (status != 0 && notSent && attempt < 5) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            EXPECT_EQ(status, 0) << text;
            return text;
        }
    }
    // The messages that reached the client until the answer came (within
    // 60 s). With waitMs: those of that time, answered or not; "0" sends only.
    std::string send(const std::vector<std::string> &records, const std::string &kind = "SET_REQ",
                     const std::string &level = "40", const std::string &dst = "EVENT_HANDLER>1",
                     const std::string &waitMs = "") {
        std::vector<std::string> args{"send", "--kind", kind, "--level", level};
        for (const std::string &a : waitMs.empty() ? std::vector<std::string>{"--wait", "60000", "--replies", "1"}
                                                   : std::vector<std::string>{"--wait", waitMs}) {
            args.push_back(a);
        }
        args.push_back(dst);
        args.insert(args.end(), records.begin(), records.end());
        return tool(args);
    }
    std::string get(const std::string &address, const std::string &code, const std::string &waitMs = "") {
        return send({address, code}, "GET_REQ", "40", "EVENT_HANDLER>1", waitMs);
    }
    void writeRecords(const fs::path &file, const std::vector<std::string> &records) {
        std::vector<std::string> args{"records", file.string()};
        args.insert(args.end(), records.begin(), records.end());
        tool(args);
        ASSERT_TRUE(fs::exists(file));
    }

    // The service's wall clock under libfaketime: the real time plus an
    // offset (and a rate) that the test rewrites while it runs; monotonic
    // time stays real. The returned setup runs in the service's process.
    std::function<void()> fakeClock(const std::string &zone, const std::string &rate = "") {
        fakeRate = rate;
        return [this, zone] {
            setenv("LD_PRELOAD", fakeLibrary().c_str(), 1);
            setenv("FAKETIME_TIMESTAMP_FILE", fakeFile().c_str(), 1);
            setenv("FAKETIME_NO_CACHE", "1", 1);
            setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
            setenv("FAKETIME_DONT_RESET", "1", 1);
            // The sanitizer's allocator reads the monotonic clock when it first
            // maps a region (to time its release of memory to the system).
            // That call reaches libfaketime before its constructor ran; its
            // lazy set-up calls dlsym, which allocates again from the same
            // region, and the process hangs on the allocator's own lock
            // before main(). With no periodic release there is no such read.
            const char *asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") +
                                        ":verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            setenv("TZ", zone.c_str(), 1);
        };
    }
    static std::string fakeLibrary() {
        std::error_code ec;
        for (const auto &dir : fs::directory_iterator("/usr/lib", ec)) {
            const fs::path lib = dir.path() / "faketime/libfaketimeMT.so.1";
            if (fs::exists(lib)) {
                return lib.string();
            }
        }
        return fs::exists("/usr/lib/faketime/libfaketimeMT.so.1") ? "/usr/lib/faketime/libfaketimeMT.so.1" : "";
    }
    // Moves the service's clock so that it now reads utc (seconds since the
    // epoch). The file is replaced whole, never read half written.
    void setFakeTime(time_t utc) {
        fakeOffset = utc - time(nullptr);
        const fs::path tmp = root / "faketime.rc.new";
        std::ofstream(tmp) << (fakeOffset >= 0 ? "+" : "") << fakeOffset << (fakeRate.empty() ? "" : " ") << fakeRate
                           << "\n";
        fs::rename(tmp, fakeFile());
    }
    fs::path fakeFile() const { return root / "faketime.rc"; }
    time_t fakeNow() const { return time(nullptr) + fakeOffset; }

    // A schedule whose one event fires at the given seconds after local
    // midnight, in the service's settings file.
    void timeSchedule(const std::string &times) {
        writeRecords(sav(), schedule({"7:ref[]=0xFFFFFFFF/ADD_RULESET"},
                                     {";", "0x00500000", "ADD_RULESET", "10:u32[]=" + times}));
    }
    // The service with a faked clock, taking its time as valid; once it
    // runs, its clock jumps to utc.
    void startFaked(const std::string &zone, time_t utc) {
        const auto env = fakeClock(zone);
        setFakeTime(utc - 3600);
        startService({"--ntp", "2"}, env);
        responder.writeLine("time 0 1 0");
        ASSERT_TRUE(eventually([&] { return log().find("NTP time forced in sync") != std::string::npos; })) << log();
        setFakeTime(utc);
    }
    // The faked time at which the next command reached the device, waiting
    // for it up to 60 s; 0 when none came.
    time_t nextFiring() {
        return responder.readLine("record SET_REQ level 40 0x06970003 GPO_ENABLE", 60000).empty() ? 0 : fakeNow();
    }
    // The faked times at which commands reached the device, waiting up to
    // `until` on the faked clock: the window in which none is due.
    std::vector<time_t> firings(time_t until) {
        std::vector<time_t> at;
        while (fakeNow() < until) {
            const int left = int(until - fakeNow()) * 1000 + 100;
            if (!responder.readLine("record SET_REQ level 40 0x06970003 GPO_ENABLE", left).empty()) {
                at.push_back(fakeNow());
            }
        }
        return at;
    }

    fs::path root;
    std::string fakeRate;
    time_t fakeOffset = 0;
    Process hub;
    Process responder;
    Process service;
    Process second;
    int starts = 0;
};

TEST_F(EventHandlerService, FirstStartWritesItsSettingsAnnouncesItselfAndRunsOnce) {
    // A listening client sees the announcement of the service's address. It
    // listens once the responder answered it, until the announcement came.
    Process listener;
    const fs::path heardFile = root / "listener.out";
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(listener.start(
            {BIN + "/cmdtool", "send", "--kind", "GET_REQ", "--wait", "600000", "VORN_F>1", "0x06960003", "GPI_VALUE"},
            heardFile.string()));
        if (eventually([&] { return readFile(heardFile).find("GET_RSP from VORN_F>1") != std::string::npos; }, 10000)) {
            break;
        }
        listener.signal(SIGTERM);
        listener.wait(2000);
        listener.stop();
    }
    startService();
    const std::string address = "0x00000000 ADDRESS 1:hex=0001 2:hex=01021300";
    EXPECT_TRUE(eventually([&] { return readFile(heardFile).find(address) != std::string::npos; }));
    listener.signal(SIGTERM);
    listener.wait(5000);
    listener.stop();
    const std::string heard = readFile(heardFile);
    EXPECT_NE(heard.find("SET_UPD from EVENT_HANDLER>1"), std::string::npos) << heard;
    EXPECT_NE(heard.find(address), std::string::npos) << heard;
    ASSERT_TRUE(eventually([&] { return fs::exists(sav()); }));
    const std::string dump = tool({"dump", sav().string()});
    EXPECT_NE(dump.find("VERSION"), std::string::npos) << dump;
    EXPECT_NE(dump.find("EVENT_HANDLER"), std::string::npos) << dump;

    // A second instance prints its banner and ends, writing nothing.
    const auto before = fs::last_write_time(sav());
    ASSERT_TRUE(second.start({BIN + "/orvex-eventhandler", "-m", "1"}, (root / "second.log").string()));
    EXPECT_EQ(second.wait(60000), 1);
    const std::string out = readFile(root / "second.log");
    EXPECT_NE(out.find("***         EVENT HANDLER           ***"), std::string::npos) << out;
    EXPECT_NE(out.find("*** Another instance of the program is already running ***"), std::string::npos) << out;
    EXPECT_EQ(fs::last_write_time(sav()), before);
}

TEST_F(EventHandlerService, AnswersRequestsAsTheDeviceProtocolWants) {
    startService();
    struct Row {
        std::vector<std::string> records;
        std::string kind;
        std::string level;
        std::string dst;
        std::string expect;  // in cmdtool's output; empty: no answer at all
        std::string logLine; // in the service log, when set
    };
    const Row rows[] = {
        {{"0x05000000", "EVENT_HANDLER"},
         "SET_REQ",
         "50",
         "EVENT_HANDLER>1",
         "SET_NAK from EVENT_HANDLER>1",
         "access level internal set on message coming from outside the device"},
        {{"0", "VERSION", "1:text=9.9.9"}, "SET_REQ", "40", "EVENT_HANDLER>1", "0x00000000 VERSION 1:hex=0191", ""},
        {{"0", "8"}, "GET_REQ", "40", "EVENT_HANDLER>1", "", ""},
        {{"0", "999"}, "GET_REQ", "40", "EVENT_HANDLER>1", "GET_NAK from EVENT_HANDLER>1", ""},
        {{"0", "NAME"}, "GET_REQ", "40", "EVENT_HANDLER>2", "", ""},
        {{"0", "SERVICE_DISCOVERY"}, "GET_REQ", "40", "EVENT_HANDLER>1", "GET_RSP from EVENT_HANDLER>1", ""},
    };
    for (const Row &row : rows) {
        // A request that gets no answer is listened to for 400 ms.
        const std::string out = send(row.records, row.kind, row.level, row.dst, row.expect.empty() ? "400" : "");
        if (row.expect.empty()) {
            EXPECT_EQ(out.find("from EVENT_HANDLER"), std::string::npos) << row.records[1] << "\n" << out;
        } else {
            EXPECT_NE(out.find(row.expect), std::string::npos) << row.records[1] << "\n" << out;
        }
        if (!row.logLine.empty()) {
            EXPECT_TRUE(eventually([&] { return log().find(row.logLine) != std::string::npos; })) << log();
        }
    }

    // A forced end time past the last accepted one is clamped, a plain one refused.
    const std::vector<std::string> root{"0x05000000", "EVENT_HANDLER", "2:ref[]=0xFFFFFFFF/EVENT_DEFINITION"};
    EXPECT_NE(send(root).find("SET_ACK from EVENT_HANDLER>1"), std::string::npos);
    EXPECT_NE(send({"0x00100000", "EVENT_DEFINITION", "5:u32=1", "6:u32=0xFFFFFFFF"}).find("SET_NAK"),
              std::string::npos);
    EXPECT_NE(send({"0x00100000", "EVENT_DEFINITION", "5:u32=1", "6:u32=0xFFFFFFFF"}, "SET_FRC").find("SET_ACK"),
              std::string::npos);
    // The whole tree answers one GET of the root: root, event, its default action.
    const std::string tree = get("0x05000000", "EVENT_HANDLER");
    EXPECT_NE(tree.find("0x00100000 EVENT_DEFINITION"), std::string::npos) << tree;
    EXPECT_NE(tree.find("6:hex=7FE8177F"), std::string::npos) << tree;
    EXPECT_NE(tree.find("0x00600000 ACTION"), std::string::npos) << tree;

    // DEFAULT of everything: name, address and an empty root in one SET_UPD.
    send({"0", "NAME", "1:text=Hall", "2:text=H"});
    const std::string reset = send({"0xFFFFFFFF", "DEFAULT", "1:u16=0xFFFF"});
    EXPECT_EQ(countOf(reset, "SET_UPD from EVENT_HANDLER>1"), 1u) << reset;
    EXPECT_NE(reset.find("0x00000000 NAME"), std::string::npos) << reset;
    EXPECT_NE(reset.find("0x00000000 ADDRESS"), std::string::npos) << reset;
    EXPECT_NE(reset.find("0x05000000 EVENT_HANDLER"), std::string::npos) << reset;
    EXPECT_NE(reset.find("SET_ACK from EVENT_HANDLER>1"), std::string::npos) << reset;
    const std::string name = get("0", "NAME");
    EXPECT_NE(name.find("1:hex=4576656E742048616E646C657200"), std::string::npos) << name; // "Event Handler"
}

// The time triggers run on the service's clock faked to a fixed day, so the
// trigger's time of day never meets midnight, whatever the hour of the run.
constexpr time_t kNoon = 1736942400; // 2025-01-15 12:00:00 UTC

TEST_F(EventHandlerService, ATimeTriggerFiresOnTimeOnlyWhileTimeIsValid) {
    ASSERT_FALSE(fakeLibrary().empty()) << kNoFakeTime;
    writeRecords(load(), schedule({"7:ref[]=0xFFFFFFFF/ADD_RULESET"},
                                  {";", "0x00500000", "ADD_RULESET", "10:u32[]=43208"})); // 12:00:08
    // --ntp 2 takes the time as valid although the device says it is not.
    startFaked("UTC", kNoon - 3600);
    EXPECT_FALSE(fs::exists(load())); // used and deleted
    // The loaded schedule reaches the .sav file; the clock moves on to noon
    // once that save is over: the table is computed again after each save,
    // from the second before, so a save that ends in a trigger's second
    // passes over that trigger.
    ASSERT_TRUE(eventually([&] { return log().find("<<end save settings>>") != std::string::npos; })) << log();
    EXPECT_NE(tool({"dump", sav().string()}).find("ADD_RULESET"), std::string::npos);
    setFakeTime(kNoon);
    const time_t at = nextFiring();
    ASSERT_NE(at, 0) << log();
    EXPECT_GE(at, kNoon + 8) << "fired before its time";
    EXPECT_TRUE(firings(fakeNow() + 2).empty()) << "fired twice\n" << log();
}

TEST_F(EventHandlerService, WithoutValidTimeATriggerIsConsumedAndNothingSent) {
    ASSERT_FALSE(fakeLibrary().empty()) << kNoFakeTime;
    timeSchedule("43208"); // 12:00:08
    const auto env = fakeClock("UTC");
    setFakeTime(kNoon - 3600);
    startService({}, env);
    responder.writeLine("time 0 1 0"); // the device says: not valid
    setFakeTime(kNoon);
    ASSERT_TRUE(eventually([&] { return log().find("TIME ACTION FIRED") != std::string::npos; })) << log();
    EXPECT_TRUE(firings(fakeNow() + 2).empty()) << log();
}

TEST_F(EventHandlerService, ContactEdgesFireTheirEvent) {
    writeRecords(sav(), schedule({"9:ref[]=0xFFFFFFFF/TRIGGER_CONTACT", "10:u8=1"},
                                 {";", "0x00300000", "TRIGGER_CONTACT", "1:u32=0x06960003", "2:u8=0", "3:u32=1"}));
    responder.writeLine("value 3 0");
    ASSERT_FALSE(responder.readLine("done value 3 0", 60000).empty());
    startService();
    // The initial request is answered; the answer fires nothing.
    EXPECT_NE(responder.readLine("record GET_REQ level 0 0x06960003 GPI_VALUE", 60000), "");
    ASSERT_TRUE(eventually([&] { return log().find("GPIO changed ID: 3, value = 0") != std::string::npos; })) << log();
    responder.writeLine("gpi 3 1");
    EXPECT_EQ(responder.readLine("record SET_REQ", 60000), "record SET_REQ level 40 0x06970003 GPO_ENABLE 1:hex=01");
    // The falling edge does not match a rising-edge contact.
    responder.writeLine("gpi 3 0");
    EXPECT_EQ(responder.readLine("record SET_REQ", 1000), "");
}

// The service saves 10 s of its clock after the last change. How many saves
// a run of changes takes here depends on how fast the machine sends them;
// that a run gives one save is pinned by the service test on a stepped clock.
TEST_F(EventHandlerService, ChangesAreSavedAndARestartKeepsThemByteForByte) {
    startService();
    for (const char *name : {"A", "B", "C"}) {
        send({"0", "NAME", std::string("1:text=") + name, "2:text=" + std::string(name)});
    }
    send({"0x05000000", "EVENT_HANDLER", "2:ref[]=0xFFFFFFFF/EVENT_DEFINITION"});
    // The last change saved: the name C and the new event. The file is
    // renamed into place before the save logs its end.
    const auto lastSaved = [&] {
        const std::string dump = tool({"dump", sav().string()});
        return dump.find("\"C\"") != std::string::npos && dump.find("EVENT_DEFINITION") != std::string::npos;
    };
    ASSERT_TRUE(eventually(lastSaved, 120000)) << log();
    const std::string saved = readFile(sav());
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(60000), 0);
    service.stop();
    EXPECT_EQ(readFile(sav()), saved);

    startService();
    EXPECT_NE(get("0", "NAME").find("1:hex=4300"), std::string::npos);
    // A change and its undo: the save after them writes the same bytes again.
    const size_t logBefore = log().size();
    send({"0", "NAME", "1:text=D"});
    send({"0", "NAME", "1:text=C"});
    ASSERT_TRUE(eventually(
        [&] { return log().find("<<end save settings>>", logBefore) != std::string::npos && readFile(sav()) == saved; },
        120000))
        << log();
}

// Daylight-saving changes and clock jumps in Europe/Berlin, 2025, on the
// service's real clock faked by libfaketime.
constexpr time_t kSpring = 1743296400; // 2025-03-30 01:00:00 UTC: 02:00 CET becomes 03:00 CEST
constexpr time_t kAutumn = 1761440400; // 2025-10-26 01:00:00 UTC: 03:00 CEST becomes 02:00 CET

TEST_F(EventHandlerService, FakedClockTheSkippedHourFiresNothingThreeOClockFires) {
    ASSERT_FALSE(fakeLibrary().empty()) << kNoFakeTime;
    timeSchedule("9000,10805"); // 02:30:00 does not exist that day, 03:00:05 does
    startFaked("Europe/Berlin", kSpring - 2);
    const time_t at = nextFiring();
    ASSERT_NE(at, 0) << log();
    EXPECT_GE(at, kSpring + 5) << "not before 03:00:05";
    EXPECT_TRUE(firings(fakeNow() + 2).empty()) << log();
    EXPECT_NE(log().find("the local time was changed"), std::string::npos);
}

TEST_F(EventHandlerService, FakedClockTheRepeatedHourFiresTwice) {
    ASSERT_FALSE(fakeLibrary().empty()) << kNoFakeTime;
    timeSchedule("7205"); // 02:00:05, once in summer time, once in winter time
    startFaked("Europe/Berlin", kAutumn - 3600 - 2);
    const time_t first = nextFiring();
    ASSERT_NE(first, 0) << "02:00:05 CEST\n" << log();
    EXPECT_GE(first, kAutumn - 3600 + 5);
    EXPECT_TRUE(firings(fakeNow() + 1).empty()) << log();
    // On to 02:59:58 CEST; at 03:00 CEST the clock reads 02:00 CET again.
    setFakeTime(kAutumn - 2);
    const time_t again = nextFiring();
    ASSERT_NE(again, 0) << "02:00:05 CET\n" << log();
    EXPECT_GE(again, kAutumn + 5);
}

TEST_F(EventHandlerService, FakedClockAJumpBackOfOneHourRepeatsATrigger) {
    ASSERT_FALSE(fakeLibrary().empty()) << kNoFakeTime;
    constexpr time_t ten = 1736931600; // 2025-01-15 10:00:00 CET
    timeSchedule("36010");             // 10:00:10
    startFaked("Europe/Berlin", ten + 5);
    const time_t first = nextFiring();
    ASSERT_NE(first, 0) << log();
    EXPECT_GE(first, ten + 10);
    setFakeTime(ten + 3600); // on to 11:00:00: nothing is due
    EXPECT_TRUE(firings(ten + 3600 + 1).empty());
    setFakeTime(ten + 1); // back one hour, to 10:00:01 whenever the step above ended
    const time_t again = nextFiring();
    ASSERT_NE(again, 0) << log();
    EXPECT_GE(again, ten + 10);
}

TEST_F(EventHandlerService, FakedClockARuleSetAtTenForTenOFiveWaitsForTheSave) {
    ASSERT_FALSE(fakeLibrary().empty()) << kNoFakeTime;
    constexpr time_t ten = 1736931600; // 2025-01-15 10:00:00 CET
    timeSchedule("43200");             // noon
    startFaked("Europe/Berlin", ten - 2);
    ASSERT_TRUE(eventually([&] { return fakeNow() >= ten; }));
    send({"0x00500000", "ADD_RULESET", "10:u32[]=36005"}, "SET_REQ", "40", "EVENT_HANDLER>1", "0");
    ASSERT_LT(fakeNow(), ten + 4) << "the rule must arrive before its time";
    // The table follows the change only after the save, from then on.
    ASSERT_TRUE(eventually([&] { return log().find("<<end save settings>>") != std::string::npos; })) << log();
    EXPECT_TRUE(firings(fakeNow() + 3).empty()) << log();
}

// Saves interrupted by kill -9 at the moment they run: the settings file is
// always one whole file, the one before the change or the one after.
TEST_F(EventHandlerService, KillDuringASaveLeavesTheOldOrTheNewFileWhole) {
    ASSERT_FALSE(fakeLibrary().empty()) << kNoFakeTime;
    // A schedule large enough for a save to take a while: 60 events of five
    // rules with 69 times each.
    std::vector<std::string> records{
        "0", "NAME",       "1:text=Event Handler", "2:text=E",
        ";", "0x05000000", "EVENT_HANDLER",        "1:ref[]=0xFFFFFFFF/BUNDLED_EXTERNAL_DEVICE"};
    std::string events = "2:ref[]=";
    for (int e = 0; e < 60; ++e) {
        events += std::string(e ? "," : "") + "0xFFFFFFFF/EVENT_DEFINITION";
    }
    records.push_back(events);
    std::string times = "10:u32[]=";
    for (int t = 0; t < 69; ++t) {
        times += (t ? "," : "") + std::to_string(t * 1000);
    }
    for (int e = 0; e < 60; ++e) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", 0x00100000 + e);
        for (const std::string &s :
             {std::string(";"), std::string(address), std::string("EVENT_DEFINITION"), std::string("5:u32=1"),
              std::string("7:ref[]=0xFFFFFFFF/ADD_RULESET,0xFFFFFFFF/ADD_RULESET,0xFFFFFFFF/ADD_RULESET,"
                          "0xFFFFFFFF/ADD_RULESET,0xFFFFFFFF/ADD_RULESET")}) {
            records.push_back(s);
        }
        for (int j = 0; j < 5; ++j) {
            std::snprintf(address, sizeof address, "0x%08X", 0x00500000 + j * 0x100 + e);
            for (const std::string &s : {std::string(";"), std::string(address), std::string("ADD_RULESET"), times}) {
                records.push_back(s);
            }
        }
    }
    writeRecords(sav(), records);

    // Kills from the first moment of a save to after its end (-1: once the
    // save logged its end).
    std::string name = "E"; // the short name the file holds
    int replaced = 0;
    const int delaysMs[] = {0, 2, 10, 30, 60, 120, 250, -1};
    for (int round = 0; round < int(std::size(delaysMs)); ++round) {
        // Ten faked seconds a real one: a change is saved about a second later.
        const auto env = fakeClock("UTC", "x10");
        setFakeTime(time(nullptr));
        startService({}, env);
        const std::string next = "R" + std::to_string(round);
        const size_t logBefore = log().size();
        send({"0", "NAME", "2:text=" + next}, "SET_REQ", "40", "EVENT_HANDLER>1", "0");
        ASSERT_TRUE(eventually([&] { return log().find("<<start save settings>>", logBefore) != std::string::npos; }))
            << log();
        if (delaysMs[round] >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs[round]));
        } else {
            ASSERT_TRUE(eventually([&] { return log().find("<<end save settings>>", logBefore) != std::string::npos; }))
                << log();
        }
        service.signal(SIGKILL);
        EXPECT_EQ(service.wait(60000), 128 + SIGKILL);
        service.stop();

        // Whole: every record readable (a cut one fails the dump), the last
        // one the schedule's last; and the name before or after the change.
        const std::string dump = tool({"dump", sav().string()});
        const size_t last = dump.rfind("\n0x");
        EXPECT_EQ(dump.compare(last + 1, 10, "0x0050043B"), 0) << "round " << round;
        const bool isNew = dump.find("\"" + next + "\"") != std::string::npos;
        const bool isOld = dump.find("\"" + name + "\"") != std::string::npos;
        EXPECT_TRUE(isNew != isOld) << "round " << round << " " << name << "\n" << dump.substr(0, 700);
        if (isNew) {
            name = next;
            ++replaced;
        }
    }
    EXPECT_GE(replaced, 1) << "not even the save that logged its end";
    RecordProperty("replaced", replaced);
}

} // namespace
