#pragma once
// orvex-eventhandler as a running service on a real hub, the fixture of its
// end-to-end tests: a recording responder is the device (VORN_F index 1),
// `cmdtool send` is the client, `cmdtool records` writes settings files, the
// service's console log is read back. The service's wall clock can be faked
// by libfaketime and moved while it runs. Clocks run in UTC unless a test
// names a zone.

#include "QueueMemory.hpp"
#include "e2e_support.hpp"
#include "ipc_process.hpp"
#include "utilities/testing/Emulator.hpp"

#include <gtest/gtest.h>

#include <mqueue.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ipc/Queue.hpp"

namespace evtest {

namespace fs = std::filesystem;

inline const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";
inline const char *const kNoFakeTime = "libfaketime is missing (the Debian package libfaketime, scripts/packages.txt)";

// A case on the service's clock faked by libfaketime: it needs the library.
// Under the emulator (the armhf test build) it skips: Debian's armhf
// libfaketime fakes only the calls of a 32-bit time_t, and this build reads
// the clock through the 64-bit ones, which it leaves real.
#define ORVEX_REQUIRE_FAKE_TIME()                                                                                      \
    do {                                                                                                               \
        ORVEX_SKIP_UNDER_EMULATOR("the target's libfaketime fakes only the 32-bit time_t calls, not the 64-bit "       \
                                  "ones (__clock_gettime64) this build reads the clock with");                         \
        ASSERT_FALSE(fakeLibrary().empty()) << kNoFakeTime;                                                            \
    } while (false)

// A schedule of one event on device VORN_F>1 whose action switches GPO 3 on.
inline std::vector<std::string> schedule(const std::vector<std::string> &eventExtra,
                                         const std::vector<std::string> &tail) {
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

class ServiceFixture : public ::testing::Test {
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
        ASSERT_TRUE(e2e::eventually([&] { return fs::exists(root / "var/volatile/ipc/status"); }))
            << e2e::readFile(root / "hub.log");
        ASSERT_TRUE(responder.start({BIN + "/comm_test_responder", "--record", "VORN_F", "1"}));
        ASSERT_FALSE(responder.readLine("responder ready", 60000).empty());
    }

    void TearDown() override {
        for (ipctest::Process *p : {&service, &second, &responder, &hub}) {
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
    std::string log() const { return e2e::readFile(root / ("evt" + std::to_string(starts) + ".log")); }

    void startService(const std::vector<std::string> &extra = {}, const std::function<void()> &env = {}) {
        ASSERT_NO_FATAL_FAILURE(launchService(extra, env));
        ASSERT_NO_FATAL_FAILURE(awaitService());
    }
    // The service's process, started; its log is evt<starts>.log.
    void launchService(const std::vector<std::string> &extra = {}, const std::function<void()> &env = {}) {
        std::vector<std::string> argv{BIN + "/orvex-eventhandler", "-m", "1", "-l", "7"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ++starts;
        ASSERT_TRUE(service.start(argv, (root / ("evt" + std::to_string(starts) + ".log")).string(), env));
    }
    // Until the launched service runs and answers a GET.
    void awaitService() {
        ASSERT_TRUE(e2e::eventually([&] { return log().find("Thread event_timer started") != std::string::npos; }))
            << log();
        // The service's address is announced once the hub knows it.
        ASSERT_TRUE(e2e::eventually([&] {
            return get("0", "NAME", "2000").find("GET_RSP from EVENT_HANDLER>1") != std::string::npos;
        })) << log()
            << stuckReport();
    }

    // Where a service that does not answer stands: what each of its threads
    // waits in, and the hub's view of its clients.
    std::string stuckReport() const {
        std::string r = "\n--- threads of the service (name, state, wait channel) ---\n";
        std::error_code ec;
        for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(service.pid()) + "/task", ec)) {
            std::string stat = e2e::readFile(task.path() / "stat");
            const size_t close = stat.rfind(')');
            std::string comm = e2e::readFile(task.path() / "comm");
            if (!comm.empty() && comm.back() == '\n') {
                comm.pop_back();
            }
            r += comm + " " + (close != std::string::npos ? stat.substr(close + 2, 1) : "?") + " " +
                 e2e::readFile(task.path() / "wchan") + "\n";
        }
        return r + "--- hub ---\n" + e2e::readFile(root / "hub.log");
    }

    // cmdtool's output; a send that never left the tool is tried again.
    std::string tool(const std::vector<std::string> &args) {
        std::vector<std::string> argv{BIN + "/cmdtool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path out = root / "cmdtool.out";
        for (int attempt = 0;; ++attempt) {
            ipctest::Process p;
            fs::remove(out);
            EXPECT_TRUE(p.start(argv, out.string()));
            const int status = p.wait(90000);
            const std::string text = e2e::readFile(out);
            // Nothing left the tool: its client's threads did not start in
            // time (a loaded machine), or the hub could not place the send.
            const bool notSent = text.find("send failed") != std::string::npos ||
                                 text.find("IPC client not started") != std::string::npos;
            if (status != 0 && notSent && attempt < 5) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            EXPECT_EQ(status, 0) << (status < 0 ? "cmdtool did not end within 90 s\n" : "") << text;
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

    fs::path root;
    std::string fakeRate;
    time_t fakeOffset = 0;
    ipctest::Process hub;
    ipctest::Process responder;
    ipctest::Process service;
    ipctest::Process second;
    int starts = 0;
};

} // namespace evtest
