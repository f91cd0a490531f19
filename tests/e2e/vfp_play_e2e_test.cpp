// Playback of the voice file player on a real hub: events triggered with
// `cmdtool send`, media made at test time with ffmpeg and espeak-ng, the
// decoded audio captured through ALSA's stock file device (and, where real
// time matters, a reader behind it taking 192000 bytes per second), the
// published status seen by a recording responder.

#include "e2e_support.hpp"
#include "ipc_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

using e2e::countOf;
using e2e::readFile;

using e2e::eventually;
using ipctest::Process;

const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";
const std::string VFP = "VOICE_FILE_PLAYER>1";

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The first of lines from index from on that contains part; npos if none.
size_t lineAfter(const std::vector<std::string> &lines, size_t from, const std::string &part) {
    for (size_t i = from; i < lines.size(); ++i)
        if (contains(lines[i], part))
            return i;
    return std::string::npos;
}

std::string joinedLines(const std::vector<std::string> &all) {
    std::string out;
    for (const std::string &l : all)
        out += l + "\n";
    return out;
}

bool sh(const std::string &command) {
    return std::system(command.c_str()) == 0;
}

// Left channel of 48 kHz stereo S16 samples.
std::vector<int16_t> leftOf(const std::string &raw) {
    std::vector<int16_t> out(raw.size() / 4);
    for (size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], raw.data() + i * 4, 2);
    return out;
}

struct Tone {
    double rms = 0;
    double hz = 0;
};

Tone measure(const std::vector<int16_t> &s, size_t from, size_t to) {
    Tone t;
    size_t crossings = 0;
    double sum = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        sum += double(s[i]) * s[i];
        if (i > from && (s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    }
    const size_t n = std::min(to, s.size()) - from;
    t.rms = std::sqrt(sum / double(n ? n : 1));
    t.hz = double(crossings) / 2.0 / (double(n) / 48000.0);
    return t;
}

class VfpPlayE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/vfp-play-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        setenv("VFP_START_DELAY", "0", 1);
        fs::create_directories(root / "mnt/settings");
        media = root / "mnt/data/public/media";
        fs::create_directories(media);
        ASSERT_TRUE(hub.start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
        ASSERT_TRUE(eventually([&] { return fs::exists(root / "var/volatile/ipc/status"); }));
        ASSERT_TRUE(responder.start({BIN + "/comm_test_responder", "--record-updates", "VORN_F", "1"}));
        ASSERT_FALSE(responder.readLine("responder ready").empty());
    }
    void TearDown() override {
        if (service.pid() > 0) {
            service.signal(SIGTERM);
            EXPECT_EQ(service.wait(), 0);
            service.stop();
        }
        responder.signal(SIGTERM);
        responder.wait(3000);
        responder.stop();
        hub.signal(SIGTERM);
        hub.wait(3000);
        hub.stop();
        fs::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }

    // A tone of 44.1 kHz mono made by ffmpeg.
    void tone(const std::string &name, int hz, double seconds, const std::string &codec) {
        fs::create_directories((media / name).parent_path());
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i 'sine=frequency=" + std::to_string(hz) +
                       ":sample_rate=44100:duration=" + std::to_string(seconds) + "' -ac 1 " + codec + " '" +
                       (media / name).string() + "'"))
            << name;
    }
    // ffmpeg's own decode of a file to 48 kHz stereo S16.
    std::string reference(const fs::path &file) {
        const fs::path out = root / "ref.raw";
        EXPECT_TRUE(
            sh("ffmpeg -v error -y -i '" + file.string() + "' -ar 48000 -ac 2 -f s16le '" + out.string() + "'"));
        return readFile(out);
    }

    void startService(const std::string &device) {
        ASSERT_TRUE(service.start({BIN + "/orvex-voicefileplayer", "-a", device}, (root / "vfp.log").string()));
        ASSERT_TRUE(eventually([&] { return contains(log(), "Start loop"); })) << log();
        ASSERT_TRUE(eventually([&] { return contains(send("GET_REQ", "0x00000000 NAME"), "GET_RSP"); }));
    }
    std::string log() { return readFile(root / "vfp.log"); }

    std::string send(const std::string &kind, const std::string &record) {
        // The tool ends at the answer; the wait only bounds a lost one.
        std::vector<std::string> argv{BIN + "/cmdtool", "send", "--replies", "1",  "--wait", "10000",
                                      "--kind",         kind,   "--level",   "40", VFP};
        std::istringstream in(record);
        for (std::string w; in >> w;)
            argv.push_back(w);
        const fs::path out = root / "cmdtool.out";
        for (int attempt = 0;; ++attempt) {
            if (service.wait(0) != -1)
                return "the player has ended"; // nothing will answer
            Process tool;
            fs::remove(out);
            EXPECT_TRUE(tool.start(argv, out.string()));
            const int status = tool.wait(20000);
            if (status == 0 || attempt == 5)
                return readFile(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    // Event i plays path (beneath the media folder) at priority with extra fields ("14:u8=1" ...).
    void define(int i, const std::string &path, int priority, const std::string &extra = "") {
        const std::string out = send("SET_REQ", eventAddress(i) + " VOICE_FILE_EVENT 3:text=media/" + path +
                                                    " 5:u8=" + std::to_string(priority) + " " + extra);
        ASSERT_TRUE(contains(out, "SET_ACK")) << out;
    }
    // VOICE_FILE_TRIGGER of event i: 1 plays it, 0 stops it.
    void trigger(int i, int value = 1) {
        const std::string out = send("SET_REQ", eventAddress(i) + " VOICE_FILE_TRIGGER 1:u8=" + std::to_string(value));
        ASSERT_TRUE(contains(out, "SET_ACK")) << out;
    }
    static std::string eventAddress(int i) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", 0x04000000 + i);
        return address;
    }
    // The responder's SET_UPD lines so far.
    std::vector<std::string> updates(int waitMs = 300) {
        for (std::string line; !(line = responder.readLine("record SET_UPD", waitMs)).empty();)
            seen.push_back(line);
        return seen;
    }

    fs::path root, media;
    Process hub, responder, service;
    std::vector<std::string> seen;
};

TEST_F(VfpPlayE2E, FolderOfEveryFormatIsCapturedAsFfmpegDecodesIt) {
    struct File {
        std::string name;
        int hz;
        std::string codec;
    };
    const std::vector<File> files = {
        {"1.wav", 440, "-c:a pcm_s16le"}, {"2.mp3", 550, "-c:a libmp3lame -b:a 64k"}, {"3.flac", 660, "-c:a flac"},
        {"4.ogg", 770, "-c:a libvorbis"}, {"5 fünf.aac", 880, "-c:a aac -b:a 64k"},   {"6.ogg", 990, "-c:a libopus"},
    };
    for (const File &f : files)
        tone("set/" + f.name, f.hz, 0.5, f.codec);
    ASSERT_TRUE(sh("espeak-ng -w '" + (media / "set/7 speech.wav").string() + "' 'The next train leaves now'"));
    const fs::path capture = root / "out.raw";
    startService("file:'" + capture.string() + "',raw");

    define(2, "set", 30, "4:u8=2");
    trigger(2);
    ASSERT_TRUE(eventually([&] {
        return contains(log(), "FINISHED PLAYING: 2 ") && contains(log(), "EVENT REMOVED: 2 ");
    })) << log();
    // The Opus file is refused and skipped; the rest plays in sorted order.
    EXPECT_TRUE(contains(log(), "Player: No decoder found")) << log();
    EXPECT_FALSE(contains(log(), "Failed to drain samples")) << log();

    const std::vector<int16_t> got = leftOf(readFile(capture));
    size_t at = 0;
    const std::vector<std::string> played = {"1.wav", "2.mp3", "3.flac", "4.ogg", "5 fünf.aac", "7 speech.wav"};
    for (size_t k = 0; k < played.size(); ++k) {
        const std::vector<int16_t> ref = leftOf(reference(media / "set" / played[k]));
        // Each file's length within one period (9600 frames) of ffmpeg's.
        ASSERT_LE(at + ref.size(), got.size() + 9600) << played[k];
        if (k + 1 < played.size() && played[k] != "7 speech.wav") {
            const Tone ours = measure(got, at + 2400, at + ref.size() - 2400);
            const Tone theirs = measure(ref, 2400, ref.size() - 2400);
            EXPECT_NEAR(ours.hz, theirs.hz, theirs.hz * 0.03) << played[k];
            EXPECT_NEAR(ours.rms, theirs.rms, theirs.rms * 0.1 + 50) << played[k];
        }
        at += ref.size();
    }
    EXPECT_NEAR(double(got.size()), double(at), 9600.0 * played.size());
    // The speech is there: not silence.
    EXPECT_GT(measure(got, got.size() - leftOf(reference(media / "set/7 speech.wav")).size(), got.size()).rms, 300.0);
}

// Real time: a reader behind the file device takes 192000 bytes per second.
// Given holdAt, it stops taking once it has taken that many bytes, marks
// that with the file held(), and goes on (paced anew) once release() exists.
// While it holds, the player's writes block: what it plays cannot end.
class VfpRealTimeE2E : public VfpPlayE2E {
protected:
    std::string pacedDevice(long holdAt = 0) {
        const fs::path reader = root / "pace.py";
        std::ofstream(reader) << "import os, sys, time\n"
                                 "out = open(sys.argv[1], 'ab')\n"
                                 "hold, held, release = int(sys.argv[2]), sys.argv[3], sys.argv[4]\n"
                                 "start = time.monotonic(); taken = 0; total = 0\n"
                                 "while True:\n"
                                 "    if hold > 0 and total >= hold:\n"
                                 "        open(held, 'w').close()\n"
                                 "        while not os.path.exists(release): time.sleep(0.01)\n"
                                 "        hold = 0; start = time.monotonic(); taken = 0\n"
                                 "    chunk = sys.stdin.buffer.read(19200)\n"
                                 "    if not chunk: break\n"
                                 "    out.write(chunk); out.flush(); taken += len(chunk); total += len(chunk)\n"
                                 "    delay = start + taken / 192000.0 - time.monotonic()\n"
                                 "    if delay > 0: time.sleep(delay)\n";
        return "file:'|python3 " + reader.string() + " " + (root / "out.raw").string() + " " + std::to_string(holdAt) +
               " " + held().string() + " " + release().string() + "',raw";
    }
    fs::path held() const { return root / "reader.held"; }
    fs::path release() const { return root / "reader.release"; }
};

TEST_F(VfpRealTimeE2E, HigherPriorityInterruptsAndResumeStartsTheFileAgain) {
    tone("long.wav", 440, 5, "-c:a pcm_s16le");
    tone("short.mp3", 880, 0.5, "-c:a libmp3lame -b:a 64k");
    // The reader holds after 1 s of the 5 s file: event 1 plays on, whatever
    // the load, until event 2 has come.
    startService(pacedDevice(192000));
    define(1, "long.wav", 50, "14:u8=1"); // resume
    define(2, "short.mp3", 10);
    trigger(1);
    // The duration of the opened file is published.
    ASSERT_TRUE(eventually([&] {
        for (const auto &l : updates(100))
            if (contains(l, "MEDIA_PROGRESS_STATUS 1:hex=00001388"))
                return true;
        return false;
    })) << log();
    ASSERT_TRUE(eventually([&] { return fs::exists(held()); })) << "the reader never took 1 s of event 1\n" << log();
    ASSERT_FALSE(contains(log(), "FINISHED PLAYING: 1 ")) << "event 1 ended before event 2 came\n" << log();
    trigger(2);
    ASSERT_TRUE(eventually([&] { return contains(log(), "EVENT ADDED TO QUEUE: 2 "); })) << log();
    {
        // An interrupted event with resume finishes its turn at the
        // interruption: never before event 2 came.
        const std::string text = log();
        const size_t finished = text.find("FINISHED PLAYING: 1 ");
        ASSERT_TRUE(finished == std::string::npos || finished > text.find("EVENT ADDED TO QUEUE: 2 "))
            << "event 1 ended before event 2 came\n"
            << text;
    }
    std::ofstream(release()).close();
    ASSERT_TRUE(eventually([&] { return countOf(log(), "STARTED PLAYING: 1 ") == 2; })) << log();
    const std::string text = log();
    const size_t first = text.find("STARTED PLAYING: 1 ");
    const size_t b = text.find("STARTED PLAYING: 2 ");
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(first, b);
    EXPECT_LT(text.find("EVENT ADDED TO QUEUE: 2 "), text.find("FINISHED PLAYING: 1 ")) << text;
    EXPECT_LT(b, text.rfind("STARTED PLAYING: 1 "));
    // The whole file again, with progress every 4 s, then a final 0.
    ASSERT_TRUE(eventually([&] { return contains(log(), "EVENT REMOVED: 1 "); })) << log();
    // Going idle, the player publishes its stop, then progress 0: the
    // duration of the ended file stays when the progress was above 0 as the
    // file closed, and goes to 0 with it when the last report was 0 (a
    // loaded machine). The responder may hear them after the log line. The
    // stop that counts comes after event 1 played again: the player may
    // publish the same idle status at its start, when its queue first runs
    // once the hub knows it.
    const std::string playing = " 0x04000001 MEDIA_PLAYBACK_STATUS 1:hex=02";
    const std::string idle = " 0x04000000 MEDIA_PLAYBACK_STATUS 1:hex=00";
    auto atZero = [](const std::string &line) {
        const std::string zero = " 2:hex=00000000";
        return contains(line, "MEDIA_PROGRESS_STATUS") && line.size() >= zero.size() &&
               line.compare(line.size() - zero.size(), zero.size(), zero) == 0;
    };
    size_t last = std::string::npos;
    ASSERT_TRUE(eventually([&] {
        const auto &all = updates(100);
        const size_t first = lineAfter(all, 0, playing);
        const size_t again = first == std::string::npos ? first : lineAfter(all, first + 1, playing);
        const size_t stop = again == std::string::npos ? again : lineAfter(all, again + 1, idle);
        last = std::string::npos;
        for (size_t i = stop == std::string::npos ? all.size() : stop + 1; i < all.size() && last == std::string::npos;
             ++i)
            if (atZero(all[i]))
                last = i;
        return last != std::string::npos;
    })) << "no stop and progress 0 after event 1 played again\n"
        << joinedLines(seen);
    // An event defined after it marks a later turn: until its update, no
    // other progress than 0 may come.
    ASSERT_NO_FATAL_FAILURE(define(3, "short.mp3", 10));
    size_t marker = std::string::npos;
    ASSERT_TRUE(eventually([&] {
        return (marker = lineAfter(updates(100), last + 1, " 0x04000003 VOICE_FILE_EVENT")) != std::string::npos;
    })) << joinedLines(seen);
    for (size_t i = last + 1; i < marker; ++i)
        if (contains(seen[i], "MEDIA_PROGRESS_STATUS"))
            EXPECT_TRUE(atZero(seen[i])) << "a progress report after the last one:\n" << joinedLines(seen);
    size_t progress = 0;
    for (const auto &l : seen)
        if (contains(l, "MEDIA_PROGRESS_STATUS 1:hex=00001388 2:hex=") && !contains(l, "2:hex=00000000"))
            ++progress;
    EXPECT_GE(progress, 1u);
}

// A waiting event's time-out, on the player as a client sees it. Event 1
// repeats without end, so the waiting ones never reach the player whatever
// the load: only a time-out or a stop takes them out.
class VfpTimeOutE2E : public VfpRealTimeE2E {
protected:
    void SetUp() override {
        VfpRealTimeE2E::SetUp();
        if (HasFatalFailure())
            return;
        tone("long.wav", 440, 2, "-c:a pcm_s16le");
        tone("other.wav", 660, 0.5, "-c:a pcm_s16le");
        startService(pacedDevice());
        ASSERT_FALSE(HasFatalFailure());
        define(1, "long.wav", 10, "7:u8=0");
        ASSERT_FALSE(HasFatalFailure());
    }
    void timeOutSettings(unsigned seconds, unsigned periods) {
        const std::string out =
            send("SET_REQ", "0x04000000 VOICE_FILE_TIME_OUT_SETTINGS 1:u32=" + std::to_string(seconds) +
                                " 2:u8=" + std::to_string(periods));
        ASSERT_TRUE(contains(out, "SET_ACK")) << out;
    }
    // STOP statuses published at event i's address so far.
    size_t stopsOf(int i, int waitMs = 50) {
        const std::string status = " " + eventAddress(i) + " MEDIA_PLAYBACK_STATUS 1:hex=00";
        size_t n = 0;
        for (const std::string &l : updates(waitMs))
            n += l.size() >= status.size() && l.compare(l.size() - status.size(), status.size(), status) == 0;
        return n;
    }
    // The process runs and answers a GET.
    void expectAnswering() {
        const std::string out = send("GET_REQ", "0x00000000 NAME");
        ASSERT_EQ(service.wait(0), -1) << "the player ended\n" << log();
        ASSERT_TRUE(contains(out, "GET_RSP")) << out << "\n" << log();
    }
};

TEST_F(VfpTimeOutE2E, TimeOutRemovesAWaitingEventAndThePlayerAnswers) {
    timeOutSettings(1, 2);
    define(2, "other.wav", 20, "11:u8=1"); // alone at its priority, with a time-out
    define(3, "other.wav", 30);            // waits behind it, without one
    trigger(1);
    ASSERT_TRUE(eventually([&] { return contains(log(), "STARTED PLAYING: 1 "); })) << log();
    trigger(2);
    trigger(3);
    ASSERT_TRUE(eventually([&] { return contains(log(), "EVENT REMOVED: 2 "); }, 60000)) << log();
    expectAnswering();
    const std::string text = log();
    EXPECT_LT(text.find("FINISHED PLAYING: 2 "), text.find("EVENT REMOVED: 2 ")) << text;
    EXPECT_TRUE(eventually([&] { return stopsOf(2) == 1; })) << "no STOP published for event 2";
    // The next event plays once the endless one is stopped; the timed-out one never did.
    trigger(1, 0);
    ASSERT_TRUE(eventually([&] { return contains(log(), "STARTED PLAYING: 3 "); }, 60000)) << log();
    EXPECT_FALSE(contains(log(), "STARTED PLAYING: 2 ")) << log();
    expectAnswering();
}

// Waiting events with time-outs, in rounds: random time-out settings for
// each trigger, random stops racing the time-outs, a new trigger right
// after some stops; after each round every event has published one STOP
// per admission and the player answers. The service is stopped with timers
// running (TearDown wants status 0). Rounds go on until VFP_TIMEOUT_COUNT
// time-outs (default 5) have been carried out; VFP_TIMEOUT_SEED repeats a run.
TEST_F(VfpTimeOutE2E, RandomTimeOutsAndStopsLeaveThePlayerAnswering) {
    const char *countText = std::getenv("VFP_TIMEOUT_COUNT");
    const int wanted = countText != nullptr ? std::atoi(countText) : 5;
    const char *seedText = std::getenv("VFP_TIMEOUT_SEED");
    const unsigned seed = seedText != nullptr ? unsigned(std::strtoul(seedText, nullptr, 0)) : std::random_device{}();
    SCOPED_TRACE("VFP_TIMEOUT_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };

    // Events 2 to 9 wait at three priorities, some of them alone at theirs.
    for (int e = 2; e <= 9; ++e)
        define(e, "other.wav", 20 + 10 * (e % 3) + (e == 9 ? 5 : 0), "11:u8=1");
    trigger(1);
    ASSERT_TRUE(eventually([&] { return contains(log(), "STARTED PLAYING: 1 "); })) << log();

    std::map<int, size_t> admitted;
    int timeOuts = 0, stops = 0, rounds = 0;
    unsigned seconds = 0, periods = 0; // as last set
    auto settings = [&](unsigned s, unsigned p) {
        if (s != seconds || p != periods)
            timeOutSettings(s, p);
        seconds = s;
        periods = p;
    };
    for (; timeOuts < wanted; ++rounds) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        std::vector<int> events{2, 3, 4, 5, 6, 7, 8, 9};
        std::shuffle(events.begin(), events.end(), random);
        events.resize(2 + random() % 5);
        std::vector<int> stopped;
        for (int e : events) {
            settings(1 + random() % 2, 1 + random() % 2);
            trigger(e);
            ++admitted[e];
            if (chance(30))
                stopped.push_back(e);
        }
        for (int e : stopped) {
            // Somewhere before, at or after its time-out.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1500));
            trigger(e, 0);
            ++stops;
            if (chance(40)) { // a new trigger at once: its timer is armed anew
                settings(1, 1);
                trigger(e);
                ++admitted[e];
                ++timeOuts;
            }
        }
        ASSERT_FALSE(HasFatalFailure());
        timeOuts += int(events.size()) - int(stopped.size());
        for (int e : events)
            ASSERT_TRUE(eventually([&] { return stopsOf(e) == admitted[e]; }, 60000))
                << "event " << e << ": " << stopsOf(e) << " STOP, " << admitted[e] << " admitted\n"
                << log();
        expectAnswering();
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_EQ(countOf(log(), "STARTED PLAYING: ") - countOf(log(), "STARTED PLAYING: 1 "), 0u) << log();
    std::printf("%d rounds: %d time-outs, %d stops (seed %u)\n", rounds, timeOuts, stops, seed);
    // Timers running while the service stops.
    trigger(2);
    trigger(3);
}

TEST_F(VfpPlayE2E, MissingAlsaDeviceEndsTheProcessWithStatus1) {
    ASSERT_TRUE(service.start({BIN + "/orvex-voicefileplayer", "-a", "no_such_device"}, (root / "vfp.log").string()));
    EXPECT_EQ(service.wait(), 1);
    service.stop();
    EXPECT_TRUE(contains(log(), "ALSA: playback open error:")) << log();
}

} // namespace
