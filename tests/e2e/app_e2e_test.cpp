// vorn-f-app with the real hub and the simulated board: a client on the hub
// sends text and binary requests as the communication service would, and
// reads what the DSP and the settings file got.
#include "comm_system.hpp"
#include "e2e_support.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <ipc/Service.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::readFile;
using e2e::waitUntil;

constexpr IpcAddress kClientAddress = 0x0001000000000000ULL; // as the communication service
constexpr uint32_t kVornF = 0x1160401;

uint32_t crc32(const std::string &text) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : text) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// What the client received.
struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ipc_msg_t> messages;

    void add(const ipc_msg_t &msg) {
        std::lock_guard lock(mutex);
        messages.push_back(msg);
        changed.notify_all();
    }
    // The first message of type whose payload satisfies pred, within limit.
    bool waitFor(uint32_t type, const std::function<bool(const ipc_msg_t &)> &pred, ipc_msg_t *out,
                 std::chrono::seconds limit = 60s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            for (const ipc_msg_t &m : messages)
                if (m.type == type && pred(m)) {
                    if (out != nullptr)
                        *out = m;
                    return true;
                }
            return false;
        });
    }
    void clear() {
        std::lock_guard lock(mutex);
        messages.clear();
    }
};

Inbox g_inbox;

class AppSystem : public ::testing::Test {
protected:
    // The device as `make run` starts it, without the communication
    // service: this test is the client on the hub, at the service's address.
    void SetUp() override {
        ASSERT_TRUE(sys.start()) << appLog();
        ASSERT_EQ(service_start(kClientAddress, "/var/run/ipc.pid", [](const ipc_msg_t &m) { g_inbox.add(m); }), 0);
        ASSERT_TRUE(waitUntil([] { return ipc::Service::instance()->isOpen(); }, 60s));
    }
    void TearDown() override { service_stop(); }
    std::string appLog() const { return sys.appLog(); }

    // Sends to everybody; while the client's pair is being (re)opened the
    // send is tried again, up to a generous overall deadline.
    static int send(const uint8_t *payload, size_t len, uint32_t type) {
        int result = 256;
        waitUntil(
            [&] {
                result = ipc::Service::send(payload, uint32_t(len), nullptr, type);
                return result != 256;
            },
            60s);
        return result;
    }

    // Sends one text line and waits for the answer line that names address.
    std::string text(const std::string &line, const std::string &address) {
        g_inbox.clear();
        EXPECT_EQ(send(reinterpret_cast<const uint8_t *>(line.data()), line.size(), eIpcMsg_text), 0);
        ipc_msg_t answer{};
        const bool got = g_inbox.waitFor(
            eIpcMsg_text,
            [&](const ipc_msg_t &m) {
                return std::string(reinterpret_cast<const char *>(m.payload), m.length).find(address) !=
                       std::string::npos;
            },
            &answer);
        return got ? std::string(reinterpret_cast<const char *>(answer.payload), answer.length) : "";
    }
    long long dspWord(const std::string &block, size_t index) {
        std::istringstream in(sys.simValue(block));
        std::vector<long long> words;
        for (long long w; in >> w;)
            words.push_back(w);
        return index < words.size() ? words[index] : -1;
    }

    commtest::CommSystem sys{{.device = true, .communication = false}};
    fs::path root = sys.root();
};

TEST_F(AppSystem, RequestsReachTheDspAndTheSettingsFile) {
    // A text SET of zone 1's volume: answered with the stored value and a CRC.
    const std::string answer =
        text("#|VORN_F>1|CLIENT|SET_REQ^ZONE>1>VOLUME>1^VOLUME|-12.00|U|\r\n", "ZONE>1>VOLUME>1");
    ASSERT_FALSE(answer.empty()) << appLog();
    const size_t crcAt = answer.rfind('|', answer.size() - 4);
    ASSERT_NE(crcAt, std::string::npos);
    EXPECT_EQ(answer.substr(0, crcAt + 1), "#|CLIENT|VORN_F>1|GET_RSP^ZONE>1>VOLUME>1^VOLUME|-12.00|");
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", crc32(answer.substr(1, crcAt)));
    EXPECT_EQ(answer.substr(crcAt + 1), std::string(crc) + "|\r\n");
    // The zone's volume block of the DSP (zone 1 = channel 1, stage 1).
    EXPECT_TRUE(waitUntil([&] { return sys.simValue("sharc-block 12 1 1").find("-1200") != std::string::npos; }, 60s))
        << sys.simValue("sharc-block 12 1 1");

    // A binary SET_REQ of the value now stored: acknowledged, and announced.
    g_inbox.clear();
    uint8_t payload[16 + 14] = {};
    cmd_putBe32(payload, kVornF);
    cmd_putBe16(payload + 4, 1);
    cmd_putBe32(payload + 6, 0x21000);
    cmd_putBe16(payload + 10, 1);
    cmd_putBe16(payload + 12, 10);
    cmd_putBe16(payload + 14, cmd_msgFlags(eCmd_msgKind_SET_REQ, 42));
    cmd_putBe32(payload + 16, 0x200C0000);
    cmd_putBe16(payload + 20, 6001);
    cmd_putBe16(payload + 22, 6);
    const uint8_t list[6] = {0, 1, 0, 2, 0xFB, 0x50}; // -1200
    std::memcpy(payload + 24, list, sizeof list);
    ASSERT_EQ(send(payload, sizeof payload, eIpcMsg_data), 0);
    auto kindIs = [](uint8_t kind) {
        return [kind](const ipc_msg_t &m) {
            return m.length >= 16 && cmd_msgKind(cmd_getBe16(m.payload + 14)) == kind &&
                   cmd_msgNumber(cmd_getBe16(m.payload + 14)) == 42;
        };
    };
    ipc_msg_t ack{}, upd{};
    EXPECT_TRUE(g_inbox.waitFor(eIpcMsg_data, kindIs(eCmd_msgKind_SET_ACK), &ack));
    EXPECT_TRUE(g_inbox.waitFor(eIpcMsg_data, kindIs(eCmd_msgKind_SET_UPD), &upd));
    EXPECT_EQ(ack.length, 16u + 8u);
    EXPECT_EQ(cmd_getBe32(upd.payload + 16), 0x200C0000u);

    // A stop runs the exit handler, which saves the settings and stops the cores.
    EXPECT_EQ(sys.stopApp(SIGTERM, 30s), 0) << appLog();
    EXPECT_NE(appLog().find("end exit handler"), std::string::npos);
    EXPECT_EQ(dspWord("sharc-word 52", 0), 7);
    EXPECT_EQ(dspWord("sharc-word 5240", 0), 7);
    // The settings file holds the zone's volume record with the new value.
    const std::string saved = readFile(root / "mnt/settings/vorn.sav");
    const std::string record("\x20\x0C\x00\x00\x17\x71\x00\x06\x00\x01\x00\x02\xFB\x50", 14);
    EXPECT_NE(saved.find(record), std::string::npos);
}

// The fixture starts the application once more only when its start-up
// ended as a thread it cannot go on without did not start within its second
// (a loaded machine), as the device's monitor would: exit status 1, the
// last failure the run wrote is that thread's time-out followed by the
// start-up's own lines for it, and nothing else went wrong in the whole
// run: no crash, no sanitizer report, no other failure before or after the
// time-out, no thread stuck where it cannot be cancelled. Any other end
// fails the test, with the first run's log in the failure. A script stands
// in for the first start; the second runs the application.
TEST(AppStartUp, OnlyAThreadTheStartUpNeedsThatMissedItsStartStartsItOnceMore) {
    const std::string timeOut = "-vorn- [E]: Thread Handle pin: Timeout waiting for thread to start";
    const std::vector<std::string> pinEnd = {timeOut, "-vorn- [E]: thrdHandlePin creation failure",
                                             "-vorn- [C]: Can not init pincode"};
    // The fault handler's line, as a crashed thread writes it.
    const std::string crash = "-vorn- [E]: Segmentation fault occurred. Delaying app pid 4242";
    auto with = [](std::vector<std::string> lines, const std::vector<std::string> &more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    struct Case {
        const char *name;
        std::vector<std::string> firstRun; // the lines the first start writes
        const char *end;                   // how it ends (shell)
        bool started;
        const char *why; // in the recorded second start, or in the failure
        // The operator's settings file was replayed when the first run
        // crashed: the fault handler set it aside (vorn.sav.crash), and a
        // second start would load the backup copy.
        bool settingsSetAside = false;
    };
    const Case cases[] = {
        // Before the time-out: a thread whose missed start is only logged,
        // and the restore of a first start, which finds no settings file.
        {"a thread the start-up needs missed its start, after one it only logs, at a first start",
         {"-vorn- [E]: Thread Usrdai: Timeout waiting for thread to start", "-vorn- [E]: Can not start Usrdai thread",
          "-vorn- [N]: settings_restore", "-vorn- [E]: can not open /mnt/settings/vorn.sav",
          "-vorn- [E]: settings_restore 100", "-vorn- [N]: settings_refresh", timeOut, "-vorn- [I]: core1 status 2",
          "-vorn- [E]: thrdHandlePin creation failure", "-vorn- [C]: Can not init pincode"},
         "exit 1",
         true,
         "thread Handle pin did not start"},
        // The thread crashed at its start, so the wrapper never saw it run;
        // the handler sleeps, the start-up ends first.
        {"a crash during the settings' replay before the time-out", with({crash}, pinEnd), "exit 1", false,
         "it crashed (exit status 1): -vorn- [E]: Segmentation fault occurred", true},
        {"its end, then a crash", with(pinEnd, {crash}), "exit 1", false,
         "it crashed (exit status 1): -vorn- [E]: Segmentation fault occurred"},
        {"a thread stuck where it cannot be cancelled",
         {timeOut, "-vorn- [E]: Thread Handle pin: clean-up did not run, mutex kept",
          "-vorn- [E]: thrdHandlePin creation failure", "-vorn- [C]: Can not init pincode"},
         "exit 1",
         false,
         "thread Handle pin never ran its clean-up"},
        {"another failure after the settings' restore, then its end",
         with({"-vorn- [N]: settings_restore", "-vorn- [E]: settings_restore 100", "-vorn- [N]: settings_refresh",
               "-vorn- [E]: Sharc memory mapping failed"},
              pinEnd),
         "exit 1", false, "before thread Handle pin's time-out it wrote: -vorn- [E]: Sharc memory mapping failed"},
        // The audio thread's DSP fault written while the restore replays a
        // first start's missing file, then the pin thread late: the fault
        // is no line of the restore's, and is named, not started past.
        {"another thread's failure during the settings' restore, then its end",
         with({"-vorn- [N]: settings_restore", "-vorn- [E]: can not open /mnt/settings/vorn.sav",
               "-vorn- [E]: SH0 not in running mode: 2.", "-vorn- [E]: settings_restore 100",
               "-vorn- [N]: settings_refresh"},
              pinEnd),
         "exit 1", false, "before thread Handle pin's time-out it wrote: -vorn- [E]: SH0 not in running mode: 2."},
        // errno's line is the restore's only right after the override it
        // could not set aside; written by another thread, it is not.
        {"a line other threads write too, during the settings' restore, then its end",
         with({"-vorn- [N]: settings_restore",
               "-vorn- [E]: /mnt/settings/vorn.load damaged (7 bytes, 0 whole records), not loaded; kept as "
               "/mnt/settings/vorn.load.bad",
               "-vorn- [E]: errno: [13] Permission denied", "-vorn- [E]: can not open /mnt/settings/vorn.sav",
               "-vorn- [E]: errno: [9] Bad file descriptor", "-vorn- [E]: settings_restore 100",
               "-vorn- [N]: settings_refresh"},
              pinEnd),
         "exit 1", false, "before thread Handle pin's time-out it wrote: -vorn- [E]: errno: [9] Bad file descriptor"},
        {"its time-out, then an abort", {timeOut}, "kill -ABRT $$", false, "signal 6"},
        {"its end, then a sanitizer report",
         with(pinEnd, {"==4242==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000"}), "exit 1", false,
         "sanitizer report"},
        {"its end with another exit status", pinEnd, "exit 2", false, "exit status 2"},
        {"its end, then killed by a signal", pinEnd, "kill -KILL $$", false, "signal 9"},
        {"its end, then another failure", with(pinEnd, {"-vorn- [E]: Sharc memory mapping failed"}), "exit 1", false,
         "Sharc memory mapping failed"},
        {"another failure, no time-out", {"-vorn- [C]: Can not init device"}, "exit 1", false, "Can not init device"},
        {"the time thread's time-out, only logged, then another fatal error",
         {"-vorn- [E]: Thread Time: Timeout waiting for thread to start", "-vorn- [E]: Can not start Time thread",
          "-vorn- [C]: Can not start update thread"},
         "exit 1",
         false,
         "Time's time-out is only logged"},
        {"a screen thread's time-out, only logged, then another fatal error",
         {"-vorn- [E]:  Timeout waiting for thread to start", "-vorn- [C]: Can not init pincode"},
         "exit 1",
         false,
         "Can not init pincode"},
    };
    const ::testing::TestResult &result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char folder[] = "/tmp/app-startup.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const fs::path script = fs::path(folder) / "app";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\n"
                << "echo stand-in run\n"
                << "if [ ! -e \"$0.ran\" ]; then\n  : > \"$0.ran\"\n";
            if (c.settingsSetAside)
                out << "  mv \"$ORVEX_ROOT/mnt/settings/vorn.sav\" \"$ORVEX_ROOT/mnt/settings/vorn.sav.crash\"\n";
            for (const std::string &line : c.firstRun)
                out << "  echo '" << line << "'\n";
            out << "  " << c.end << "\nfi\n"
                << "exec '" << std::getenv("ORVEX_BIN_DIR") << "/vorn-f-app'\n";
        }
        fs::permissions(script, fs::perms::owner_all);
        std::string root;
        {
            std::vector<std::string> recorded;
            commtest::CommSystem sys{
                {.device = true,
                 .communication = false,
                 .program = script.string(),
                 .recordSecondStart = [&recorded](const std::string &why) { recorded.push_back(why); }}};
            root = sys.root();
            const std::string operatorSettings = "the operator's settings", backup = "the backup copy";
            sys.setPrepare([&](const std::string &at) {
                // An earlier run's "Start mainloop" counts for neither start.
                std::ofstream(at + "/app.log") << "an earlier run\n-vorn- [N]: Start mainloop\n";
                if (!c.settingsSetAside)
                    return;
                fs::create_directories(at + "/mnt/settings");
                std::ofstream(at + "/mnt/settings/vorn.sav") << operatorSettings;
                std::ofstream(at + "/mnt/settings/vorn.bak") << backup;
            });
            const int properties = result.test_property_count();
            ::testing::TestPartResultArray failures;
            bool started = false;
            {
                ::testing::ScopedFakeTestPartResultReporter intercept(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                started = sys.start();
            }
            const std::string log = sys.appLog();
            EXPECT_EQ(started, c.started) << log;
            size_t starts = 0;
            for (size_t at = log.find("stand-in run"); at != std::string::npos; at = log.find("stand-in run", at + 1))
                ++starts;
            EXPECT_EQ(starts, c.started ? 2u : 1u) << log;
            if (c.started) {
                EXPECT_EQ(failures.size(), 0) << (failures.size() > 0 ? failures.GetTestPartResult(0).message() : "");
                // Ready on the second run's own line.
                const std::string second = sys.appRunLog();
                EXPECT_EQ(second.rfind("stand-in run", 0), 0u) << second;
                EXPECT_NE(second.find("Start mainloop"), std::string::npos) << log;
                // The second start is recorded once, with why.
                EXPECT_EQ(recorded.size(), 1u);
                if (recorded.size() == 1)
                    EXPECT_NE(recorded[0].find(c.why), std::string::npos) << recorded[0];
            } else {
                // One failure, that says why and carries the first run's log.
                EXPECT_EQ(failures.size(), 1) << log;
                const std::string message = failures.size() > 0 ? failures.GetTestPartResult(0).message() : "";
                EXPECT_NE(message.find(c.why), std::string::npos) << message;
                EXPECT_NE(message.find("stand-in run\n" + c.firstRun.front()), std::string::npos) << message;
                EXPECT_TRUE(recorded.empty());
            }
            if (c.settingsSetAside) {
                // No second start took the backup copy: the operator's
                // file stays set aside for a look, the backup untouched.
                EXPECT_FALSE(fs::exists(root + "/mnt/settings/vorn.sav"));
                EXPECT_EQ(readFile(root + "/mnt/settings/vorn.sav.crash"), operatorSettings);
                EXPECT_TRUE(readFile(root + "/mnt/settings/vorn.bak") == backup) << "the backup copy was rewritten";
            }
            // The deliberate second starts stay out of the report.
            EXPECT_EQ(result.test_property_count(), properties);
        }
        // A failed start keeps its root for a look; these failed as asked.
        if (!c.started && !root.empty())
            fs::remove_all(root);
        fs::remove_all(folder);
    }
}

} // namespace
