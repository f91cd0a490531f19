// The voice file player on a real hub under a private root: requests through
// `cmdtool send`, the updates it publishes as a recording responder sees them,
// its settings file across restarts, and its command line.

#include "e2e_support.hpp"
#include "ipc_process.hpp"

#include <gtest/gtest.h>

#include <mqueue.h>
#include <poll.h>
#include <sys/inotify.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

using e2e::readFile;

using e2e::eventually;
using ipctest::Process;

const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";
const std::string VFP = "VOICE_FILE_PLAYER>1";

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The line of `cmdtool send` output that shows the record "ADDRESS CODE".
std::string recordLine(const std::string &out, const std::string &record) {
    const size_t at = out.find("  " + record + " ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// Records of a settings file, walked by their headers; -1 when the file ends inside one.
int recordCount(const std::string &file) {
    size_t pos = 0;
    int count = 0;
    while (pos + 8 <= file.size()) {
        const size_t len = size_t(uint8_t(file[pos + 6])) << 8 | uint8_t(file[pos + 7]);
        pos += 8 + len;
        ++count;
    }
    return pos == file.size() ? count : -1;
}

// The data byte of parameter tag in the record at address of a settings
// file; -1 when the file holds no such byte.
int storedByte(const std::string &file, uint32_t address, uint8_t tag) {
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(file[at]) << 8 | uint8_t(file[at + 1])); };
    for (size_t pos = 0; pos + 8 <= file.size();) {
        const size_t end = pos + 8 + u16(pos + 6);
        if (end > file.size())
            return -1;
        if ((uint32_t(u16(pos)) << 16 | u16(pos + 2)) == address)
            for (size_t p = pos + 8; p + 4 <= end; p += 4 + u16(p + 2))
                if (uint8_t(file[p + 1]) == tag && u16(p + 2) == 1 && p + 5 <= end)
                    return uint8_t(file[p + 4]);
        pos = end;
    }
    return -1;
}

class VfpE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/vfp-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        setenv("VFP_START_DELAY", "0", 1);
        fs::create_directories(root / "mnt/settings");
        fs::create_directories(root / "mnt/data/public/mediafiles");
        ASSERT_TRUE(hub.start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
        ASSERT_TRUE(eventually([&] { return fs::exists(root / "var/volatile/ipc/status"); }))
            << readFile(root / "hub.log");
        ASSERT_TRUE(responder.start({BIN + "/comm_test_responder", "--record-updates", "VORN_F", "1"}));
        ASSERT_FALSE(responder.readLine("responder ready").empty());
    }

    void TearDown() override {
        stopService();
        responder.signal(SIGTERM);
        responder.wait(3000);
        responder.stop();
        hub.signal(SIGTERM);
        hub.wait(3000);
        hub.stop();
        fs::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }

    // Without an ALSA device of its own, the service plays to the stock null device.
    void startService(std::vector<std::string> args = {}) {
        std::vector<std::string> argv{BIN + "/orvex-voicefileplayer"};
        if (std::find(args.begin(), args.end(), "-a") == args.end())
            argv.insert(argv.end(), {"-a", "null"});
        argv.insert(argv.end(), args.begin(), args.end());
        fs::remove(root / "vfp.log");
        ASSERT_TRUE(service.start(argv, (root / "vfp.log").string()));
        ASSERT_TRUE(eventually([&] { return contains(readFile(root / "vfp.log"), "Start loop"); }))
            << readFile(root / "vfp.log");
        // The service is on the hub once it answers.
        ASSERT_TRUE(eventually([&] { return contains(get("0x00000000 NAME"), "GET_RSP"); }));
    }

    void stopService() {
        if (service.pid() <= 0)
            return;
        service.signal(SIGTERM);
        EXPECT_EQ(service.wait(), 0);
        service.stop();
    }

    // The tool ends once `replies` answers have come, or after waitMs (a
    // bound for an answer that never comes: an eventually() asks again).
    std::string cmdtool(const std::vector<std::string> &args, int replies = 1, int waitMs = 10000) {
        std::vector<std::string> argv{BIN + "/cmdtool",       "send",      "--wait",
                                      std::to_string(waitMs), "--replies", std::to_string(replies)};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path out = root / "cmdtool.out";
        // The hub frees the pair of the previous tool shortly after it ends.
        for (int attempt = 0;; ++attempt) {
            Process tool;
            fs::remove(out);
            // The tool is the test's client: leak checks at its end would only slow each request.
            EXPECT_TRUE(tool.start(argv, out.string(), [] {
                const char *asan = std::getenv("ASAN_OPTIONS");
                const std::string options =
                    std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
                setenv("ASAN_OPTIONS", options.c_str(), 1);
            }));
            const int status = tool.wait(60000); // 30 s to reach the hub, then waitMs
            if (status == 0 || attempt == 5) {
                EXPECT_EQ(status, 0) << readFile(out);
                return readFile(out);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // A request as separate words: "ADDRESS CODE TAG:TYPE=VALUE ...".
    std::vector<std::string> words(const std::string &record) {
        std::vector<std::string> out;
        std::istringstream in(record);
        for (std::string w; in >> w;)
            out.push_back(w);
        return out;
    }
    std::string send(const std::string &kind, const std::string &level, const std::string &record,
                     const std::string &target = VFP, int replies = 1, int waitMs = 10000) {
        std::vector<std::string> args{"--kind", kind, "--level", level, target};
        for (const std::string &w : words(record))
            args.push_back(w);
        return cmdtool(args, replies, waitMs);
    }
    std::string get(const std::string &record, const std::string &target = VFP) {
        return send("GET_REQ", "10", record, target);
    }

    fs::path sav() const { return root / "mnt/settings/voicefileplayer.sav"; }

    fs::path root;
    Process hub;
    Process responder;
    Process service;
};

TEST_F(VfpE2E, RequestsAnswerAsSpecifiedAndChangesArePublished) {
    startService();
    EXPECT_TRUE(contains(get("0x04000005 VOICE_FILE_EVENT"), "GET_RSP from VOICE_FILE_PLAYER>1"));

    struct Row {
        const char *kind;
        const char *level;
        const char *record;
        const char *answer;
    };
    const Row rows[] = {
        {"SET_REQ", "10", "0x04000005 VOICE_FILE_EVENT 9:i16=-30", "SET_NAK"},
        {"SET_FRC", "10", "0x04000005 VOICE_FILE_EVENT 9:i16=-30", "SET_ACK"},
        {"SET_REQ", "10", "0x04000005 VOICE_FILE_EVENT 4:u8=3", "SET_NAK"},
        {"SET_REQ", "10", "0x04000064 VOICE_FILE_EVENT 5:u8=3", "SET_NAK"},
        {"SET_REQ", "10", "0x04110006 VOICE_FILE_EVENT 5:u8=3", "SET_ACK"},
        {"SET_REQ", "10", "0x04000006 VOICE_FILE_EVENT 1:u8=100", "SET_NAK"},
        {"SET_REQ", "10", "0x04000006 VOICE_FILE_EVENT 1:u8=7", "SET_NAK"},
        {"SET_FRC", "40", "0x00000000 VOICE_FILE_TIME_OUT_SETTINGS 1:u32=5", "SET_NAK"},
        {"SET_FRC", "40", "0x04000000 VOICE_FILE_TIME_OUT_SETTINGS 1:u32=0", "SET_ACK"},
        {"SET_FRC", "40", "0x00000000 NAME 2:text=", "SET_ACK"},
        {"SET_REQ", "40", "0x00000000 VERSION 1:text=9.9.9", "SET_NAK"},
        {"SET_REQ", "9", "0x00000000 NAME 1:text=Hall", "SET_NAK"},
        {"GET_REQ", "10", "0x04000005 VOICE_FILE_TRIGGER", "GET_NAK"},
    };
    for (const Row &row : rows) {
        const std::string out = send(row.kind, row.level, row.record);
        EXPECT_TRUE(contains(out, row.answer)) << row.kind << " " << row.record << "\n" << out;
    }
    // What was stored, as one GET shows it: level -50 (0xFFCE), priority 3 of
    // event 6, time-out 1, short name " ", build 385.
    const std::string stored = get("0x04000005 VOICE_FILE_EVENT ; 0x04000006 VOICE_FILE_EVENT ; "
                                   "0x04000000 VOICE_FILE_TIME_OUT_SETTINGS ; 0x00000000 NAME ; 0x00000000 VERSION");
    const std::pair<const char *, const char *> expected[] = {
        {"0x04000005 VOICE_FILE_EVENT", "9:hex=FFCE"},
        {"0x04000006 VOICE_FILE_EVENT", "5:hex=03"},
        {"0x04000000 VOICE_FILE_TIME_OUT_SETTINGS", "1:hex=00000001"},
        {"0x00000000 NAME", "2:hex=2000"},
        {"0x00000000 VERSION", "2:hex=0181"},
    };
    for (const auto &[record, field] : expected)
        EXPECT_TRUE(contains(recordLine(stored, record), field)) << record << " " << field << "\n" << stored;
    // The responder saw the forced event published to all.
    EXPECT_NE(responder.readLine("record SET_UPD level 0 0x04000005 VOICE_FILE_EVENT"), "");

    // The product is locked; the new index becomes the service's IPC address.
    EXPECT_TRUE(contains(send("SET_REQ", "40", "0x00000000 ADDRESS 1:u16=7 2:u32=0x1160401"), "SET_ACK"));
    EXPECT_TRUE(
        eventually([&] { return contains(get("0x00000000 ADDRESS", "VOICE_FILE_PLAYER>7"), "2:hex=00401301"); }));
    // DEFAULT of everything at level 40: no refusal, the index back to 1
    // (a SET_NAK would follow the SET_ACK at once: the tool listens 10 s for both).
    const std::string reset = send("SET_REQ", "40", "0xFFFFFFFF DEFAULT 1:u16=0xFFFF", "VOICE_FILE_PLAYER>7", 2, 10000);
    EXPECT_TRUE(contains(reset, "SET_ACK")) << reset;
    EXPECT_FALSE(contains(reset, "SET_NAK")) << reset;
    EXPECT_TRUE(eventually([&] { return contains(get("0x04000005 VOICE_FILE_EVENT"), "9:hex=0000"); }));
}

TEST_F(VfpE2E, UsbPathIsRelocatedAndPublished) {
    fs::create_directories(root / "mnt/data/public/usb/STICK/msg");
    std::ofstream(root / "mnt/data/public/usb/STICK/msg/a.mp3") << "x";
    startService();
    EXPECT_TRUE(contains(send("SET_REQ", "10", "0x04000003 VOICE_FILE_EVENT 3:text=/mnt/usb1/msg/a.mp3"), "SET_ACK"));
    const std::string out = send("SET_REQ", "10", "0x04000003 VOICE_FILE_TRIGGER 1:u8=1");
    EXPECT_TRUE(contains(out, "SET_ACK")) << out;
    // usb/STICK/msg/a.mp3 in hex, as the responder records the published event.
    EXPECT_TRUE(eventually([&] {
        return contains(get("0x04000003 VOICE_FILE_EVENT"), "3:hex=7573622F535449434B2F6D73672F612E6D703300");
    }));
    const std::string published = responder.readLine("record SET_UPD level 0 0x04000003 VOICE_FILE_EVENT");
    EXPECT_NE(published, "");
    EXPECT_NE(responder.readLine("record SET_UPD level 0 0x04000003 VOICE_FILE_TRIGGER"), "");
    // A path outside the media folders is refused like a missing file.
    send("SET_REQ", "10", "0x04000004 VOICE_FILE_EVENT 3:text=../../../etc/passwd");
    fs::create_directories(root / "etc");
    std::ofstream(root / "etc/passwd") << "x";
    EXPECT_TRUE(contains(send("SET_REQ", "10", "0x04000004 VOICE_FILE_TRIGGER 1:u8=1"), "SET_NAK"));
}

TEST_F(VfpE2E, SettingsFileLifeCycle) {
    // --version touches no file.
    {
        Process version;
        const fs::path out = root / "version.out";
        ASSERT_TRUE(version.start({BIN + "/orvex-voicefileplayer", "--version"}, out.string()));
        EXPECT_EQ(version.wait(), 0);
        EXPECT_EQ(readFile(out), "Version: 1.2.3+385\n");
        EXPECT_FALSE(fs::exists(sav()));
    }
    // A first start writes the defaults; an unused argument is logged.
    startService({"stray"});
    EXPECT_EQ(recordCount(readFile(sav())), 105);
    EXPECT_TRUE(contains(readFile(root / "vfp.log"), "unused CLI arguments: \n    stray"));
    EXPECT_TRUE(contains(send("SET_REQ", "10", "0x04000009 VOICE_FILE_EVENT 5:u8=42"), "SET_ACK"));
    // Saved once the file holds it: the start-up's own save (of the version
    // it wrote into the defaults) logs "saving now!" as well, a few seconds
    // after the start, which may be before this change came.
    ASSERT_TRUE(eventually([&] { return storedByte(readFile(sav()), 0x04000009, 5) == 42; }))
        << readFile(root / "vfp.log");
    stopService();

    // A restart keeps the change.
    startService();
    EXPECT_TRUE(contains(get("0x04000009 VOICE_FILE_EVENT"), "5:hex=2A"));
    stopService();

    // A .load file replaces the .sav and is consumed; its other version is rewritten.
    std::string file = readFile(sav());
    const std::string from = "1.2.3";
    file.replace(file.find(from), from.size(), "0.0.1");
    std::ofstream(root / "mnt/settings/voicefileplayer.load", std::ios::binary) << file;
    startService();
    EXPECT_FALSE(fs::exists(root / "mnt/settings/voicefileplayer.load"));
    EXPECT_TRUE(contains(get("0x04000009 VOICE_FILE_EVENT"), "5:hex=2A"));
    EXPECT_TRUE(eventually([&] { return contains(readFile(sav()), "1.2.3"); }));
    EXPECT_EQ(recordCount(readFile(sav())), 105);
}

TEST_F(VfpE2E, KillDuringSavesLeavesACompleteFile) {
    startService();
    // The kill lands inside the save: at the first change the save makes in
    // the settings folder (its temporary file created).
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, (root / "mnt/settings").c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    send("SET_REQ", "10", "0x04000001 VOICE_FILE_EVENT 5:u8=7");
    pollfd event{watch, POLLIN, 0};
    const bool saving = poll(&event, 1, 15000) == 1;
    service.signal(SIGKILL);
    close(watch);
    EXPECT_TRUE(saving) << readFile(root / "vfp.log");
    // The file is read once the service is gone, not while it may still write.
    ASSERT_EQ(service.wait(60000), 128 + SIGKILL);
    EXPECT_EQ(recordCount(readFile(sav())), 105);
    Process dump;
    const fs::path out = root / "dump.out";
    ASSERT_TRUE(dump.start({BIN + "/cmdtool", "dump", sav().string()}, out.string()));
    EXPECT_EQ(dump.wait(), 0) << readFile(out);
}

} // namespace
