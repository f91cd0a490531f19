// The audio start-up against vorn-sim: the full path, then the edge cases as rows.
#include "StartupHarness.hpp"

#include "adau/adau1466.hpp"
#include "audioports/aumain.hpp"
#include "mcu/mod_leds.hpp"
#include "simtest/LogCapture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace audiotest;

// Keeps the hex digits of the text and pairs them up, so separators vanish: "01 0A" becomes {1,
// 10}. The text must not carry a "0x" prefix, because its 0 would count as a digit and shift every
// pair after it.
std::vector<uint8_t> hexBytes(const std::string &text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    }
    // The bound i + 1 < size drops an odd last digit instead of reading half a byte.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}
// Lowest byte first: {0x10, 0x02, 0, 0} gives 0x210, that is 528. Fewer than four bytes give 0.
// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// of an int.
uint32_t le32(const std::vector<uint8_t> &b) {
    return b.size() < 4 ? 0 : uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// One simulator serves the whole suite, while the folder, the log and the links are made anew for
// each test. What a test changes in the simulator therefore outlives it, and SetUp has to put it
// back.
class StartupTest : public ::testing::Test {
protected:
    // The board sits in an optional so that the simulator starts with the suite and not during
    // static initialisation.
    static void SetUpTestSuite() { board.emplace(); }
    static void TearDownTestSuite() { board.reset(); }
    void SetUp() override {
        ASSERT_TRUE(board->sim.ready());
        // Every row starts from stopped cores with the kernel's empty
        // firmware names, a model-F board and a program folder with one
        // image per core.
        for (int core = 0; core < 2; ++core) {
            // The hold is released before the stop, since an earlier row may have left the core
            // held. The firmware name is written last because remoteproc takes a new name only
            // while the core is offline.
            ASSERT_EQ(ctl("sharc-hold " + std::to_string(core) + " off"), "ok");
            ASSERT_TRUE(board->setCore(core, false));
            writeFile(board->attr(core, "firmware"), "\n");
        }
        ASSERT_EQ(ctl("io set type 1"), "ok");
        // The spaces, quotes and semicolon are deliberate: every start-up here works only if the
        // path is handled as plain text and never split or interpreted.
        dir = fs::path(tmp.path()) / "vorn app 'v1'; echo";
        copyImages(dir);
        AUMAIN_setProgramDir(dir.string());
        // AUMAIN_Handler is global, so a board version read by an earlier test would still be in
        // it.
        AUMAIN_Handler.daiBrd.hwBrdVersion = {};
    }
    std::string ctl(const std::string &line) { return board->sim.control(line); }
    // Takes the number behind the word "messages " (9 characters); stoi stops at the first
    // character that is not a digit. The count is compared with an earlier reading, never with a
    // fixed value.
    int adauMessages() {
        const std::string s = board->sim.value("adau 0 stats");
        return std::stoi(s.substr(s.find("messages ") + 9));
    }

    static std::optional<Board> board;
    simtest::TempDir tmp;
    fs::path dir;
    simtest::LogCapture log;
    // Declared last and so destroyed first: its destructor stops the "Audio" thread while the log
    // and the folder still exist.
    Links links;
};
std::optional<Board> StartupTest::board;

TEST_F(StartupTest, FullStartUpBringsEveryChipAndBothCoresUp) {
    // Empties the write record, so that the mute and restart looked up below belong to this
    // start-up.
    ASSERT_EQ(ctl("dac 7 writes clear"), "ok");
    const int adauBefore = adauMessages();
    ASSERT_EQ(links.startAudio(), eAUMAIN_Ok);
    EXPECT_EQ(AUMAIN_status(), 0u);

    // The facts the firmware reads from the shared window.
    EXPECT_EQ(board->word(0), 7668);
    EXPECT_EQ(board->word(8), 4);
    // The word at 12 decides what is expected at 4: 31 if it is 1, otherwise 29.
    const long dante = board->word(12);
    EXPECT_EQ(board->word(4), dante == 1 ? 31 : 29);
    EXPECT_EQ(board->word(16), long(le32(hexBytes(board->sim.value("mcu reg 8")))));
    EXPECT_EQ(board->word(20), 1);
    EXPECT_EQ(board->word(24), 1);
    EXPECT_EQ(board->word(28), std::stol(board->sim.value("io get hw")));
    // The handles it made are handed back; the board MCU's power-on news was
    // taken (the booting state answered) before the application runs.
    EXPECT_EQ(links.out.ioBoardType, 1);
    // These compare addresses: the caller must get the global handles themselves, not copies.
    EXPECT_EQ(links.out.pMcu, &AUMAIN_monitorMcu().mcu_handler);
    EXPECT_EQ(links.out.pAudio, &AUMAIN_Handler);
    EXPECT_EQ(links.out.pIoBoard, &AUMAIN_Handler.daiBrd);
    EXPECT_EQ(board->sim.value("mcu line"), "1");
    EXPECT_EQ(board->sim.value("mcu status"), "5");

    // Both cores run the images of the program folder.
    for (int core = 0; core < 2; ++core) {
        EXPECT_EQ(board->remoteproc(core), "running Vorn_SHARC_core" + std::to_string(core + 1) + "_sim.ldr");
        // The second core's words lie 5188 bytes above the first's: 48 + 5188 = 5236, just as 52
        // pairs with 5240.
        EXPECT_EQ(board->word(core == 0 ? 48 : 5236), 3);
    }
    EXPECT_EQ(AUMAIN_audioState(), eSTLED_PROCESSING);
    // LED 0 went through the booted, init and processing patterns.
    EXPECT_EQ(MODLEDS_state().led[0].pattern, 3u);

    // DAC 7 (line outputs): muted (register 3) before the cores, restarted (register 1) after.
    const std::string writes = board->sim.value("dac 7 writes");
    // Searching from the end finds the last mute and the last restart, so the comparison also
    // fails if another mute follows the final restart.
    const auto mute = writes.rfind("0:3=11");
    const auto restart = writes.rfind("0:1=10");
    ASSERT_NE(mute, std::string::npos) << writes;
    ASSERT_NE(restart, std::string::npos) << writes;
    EXPECT_LT(mute, restart);
    EXPECT_GT(adauMessages(), adauBefore);
    EXPECT_GE(log.count("Starting core 1 file Vorn_SHARC_core1_sim.ldr"), 1u);
    EXPECT_EQ(log.count("ARM: Multi-Core event logger enabled"), 1u);
    EXPECT_EQ(log.count("ARM: SHARC cores running."), 1u);
}

// The edge cases of the core restart, one row each.
struct CoreRow {
    // Also read by the loop: a name containing "held" switches on the command word checks.
    const char *name;
    // A plain function pointer, so the lambdas cannot capture; all they need comes in as the board
    // and the program folder.
    void (*prepare)(Board &, const fs::path &);
    int result;
    // Bits that must be set; others are ignored, and 0 asks for nothing. The bits count cores from
    // 0 and the log from 1, so a missing image for core 2 sets eAUMAIN_St_Core1.
    uint32_t status;
    // Fragments of log lines, in the order they must first appear.
    std::vector<const char *> lines;
};

TEST_F(StartupTest, CoreRestartEdgeCases) {
    // The window is mapped by a start-up; the rows run the core restart on their own.
    ASSERT_EQ(ctl("io set type 3"), "ok");
    // The result is not checked: with board type 3 this start-up fails before it reaches the
    // cores, which leaves them to the rows.
    links.startAudio();
    const CoreRow rows[] = {
        {"no image for core 2",
         [](Board &, const fs::path &d) { fs::remove(d / "Vorn_SHARC_core2_sim.ldr"); },
         eAUMAIN_Failed,
         eAUMAIN_St_Core1,
         {"Sharc firmware not found"}},
        {"two images: the last by name is loaded",
         [](Board &, const fs::path &d) {
             fs::copy_file(d / "Vorn_SHARC_core1_sim.ldr", d / "Vorn_SHARC_core1_zz.ldr");
         },
         eAUMAIN_Ok,
         0,
         {"Starting core 1 file Vorn_SHARC_core1_zz.ldr"}},
        {"a core already running is stopped first",
         [](Board &b, const fs::path &) { b.setCore(0, true); },
         eAUMAIN_Ok,
         0,
         {"Stopping core 1", "Starting core 1 file"}},
        {"the kernel's default image counts as matching",
         [](Board &b, const fs::path &) { writeFile(b.attr(0, "firmware"), "adi_adsp_core1_fw.ldr\n"); },
         eAUMAIN_Ok,
         0,
         {"loaded Fw      adi_adsp_core1_fw.ldr"}},
        {"cores held in state 3: both time-outs, no command words",
         [](Board &b, const fs::path &) {
             // The cores must be running before the hold, which then keeps them in state 3 through
             // the stop request. The command words are zeroed last, so that a later write to them
             // would show.
             b.setCore(0, true);
             b.setCore(1, true);
             b.sim.control("sharc-hold 0 on");
             b.sim.control("sharc-hold 1 on");
             b.sim.control("sharc-word 52 0");
             b.sim.control("sharc-word 5240 0");
         },
         eAUMAIN_Ok,
         0,
         {"SHARC0 wait for shutdown timeout", "SHARC1 wait for shutdown timeout"}},
        {"an empty program directory",
         [](Board &, const fs::path &) { AUMAIN_setProgramDir(""); },
         eAUMAIN_Failed,
         eAUMAIN_St_Core0,
         {"Sharc firmware not found"}},
        {"a missing program directory",
         [](Board &, const fs::path &d) { AUMAIN_setProgramDir((d / "nowhere").string()); },
         eAUMAIN_Failed,
         eAUMAIN_St_Core0,
         {"Sharc firmware not found"}},
        {"an image name with spaces, quotes and a semicolon",
         [](Board &, const fs::path &d) {
             fs::rename(d / "Vorn_SHARC_core2_sim.ldr", d / "Vorn_SHARC_core2_a b'c\";d.ldr");
         },
         eAUMAIN_Ok,
         0,
         {"Starting core 2 file Vorn_SHARC_core2_a b'c\";d.ldr"}},
    };
    for (const CoreRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Run by hand because each row spoils the state for the next. It overwrites images but
        // deletes none: the "zz" image of the second row stays, which is why later rows do not
        // name the file of core 1.
        SetUp();
        AUMAIN_setProgramDir(dir.string());
        log.clear();
        row.prepare(*board, dir);
        const bool held = std::string(row.name).find("held") != std::string::npos;
        EXPECT_EQ(AUMAIN_restartCores(), row.result);
        EXPECT_EQ(AUMAIN_status() & row.status, row.status);
        // HasFailure covers the whole test, so after one failed row the log of each later row is
        // printed as well.
        if (::testing::Test::HasFailure())
            for (const auto &t : log.texts())
                std::printf("  | %s\n", t.c_str());
        std::size_t last = 0;
        for (const char *line : row.lines) {
            EXPECT_GE(log.count(line), 1u) << line;
            // The lines come in the order given.
            const auto texts = log.texts();
            std::size_t at = 0;
            for (; at < texts.size() && texts[at].find(line) == std::string::npos; ++at) {
            }
            // Here at is the index of the first text holding the fragment, or the number of texts
            // if there is none. First hits at 2 and 5 pass, 5 and 2 fail; equal indexes pass,
            // since two fragments may share a line.
            EXPECT_GE(at, last) << line;
            last = at;
        }
        if (held) {
            // Still the zeros written by prepare: after a time-out no command word was sent, yet
            // the cores must be running again below.
            EXPECT_EQ(board->word(52), 0);
            EXPECT_EQ(board->word(5240), 0);
            board->sim.control("sharc-hold 0 off");
            board->sim.control("sharc-hold 1 off");
        }
        if (row.result == eAUMAIN_Ok) {
            EXPECT_TRUE(board->remoteproc(0).rfind("running", 0) == 0);
            EXPECT_TRUE(board->remoteproc(1).rfind("running", 0) == 0);
        }
    }
}

TEST_F(StartupTest, UnsupportedBoardFailsBeforeTheCores) {
    ASSERT_EQ(ctl("io set type 3"), "ok");
    const int adauBefore = adauMessages();
    EXPECT_EQ(links.startAudio(), eAUMAIN_Failed);
    EXPECT_EQ(AUMAIN_status() & eAUMAIN_St_Audio, eAUMAIN_St_Audio);
    EXPECT_EQ(log.count("Unsupported I/O board"), 1u);
    EXPECT_EQ(log.count("Cannot initialize the audio interfaces."), 1u);
    EXPECT_EQ(log.count("Starting core"), 0u);
    EXPECT_EQ(board->remoteproc(0).rfind("offline", 0), 0u);
    EXPECT_EQ(adauMessages(), adauBefore);
    EXPECT_EQ(links.out.ioBoardType, 3);
}

TEST_F(StartupTest, ModelUBoardRunsWithoutTheAdau) {
    ASSERT_EQ(ctl("io set type 2"), "ok");
    const int adauBefore = adauMessages();
    EXPECT_EQ(links.startAudio(), eAUMAIN_Ok);
    EXPECT_EQ(board->word(24), 2);
    EXPECT_EQ(links.out.ioBoardType, 2);
    EXPECT_EQ(adauMessages(), adauBefore);
}

// A board MCU that does not answer is flagged ten times and the start-up goes
// on (here to the unsupported board, which ends it early).
TEST_F(StartupTest, SilentMonitorMcuIsOnlyFlagged) {
    ASSERT_EQ(ctl("i2c fail 98 100000"), "ok");
    ASSERT_EQ(ctl("io set type 3"), "ok");
    EXPECT_EQ(links.startAudio(), eAUMAIN_Failed);
    // Answers are restored before the checks, as the next test uses the same simulator.
    ASSERT_EQ(ctl("i2c fail 98 0"), "ok");
    // Compared as a whole, so a flag for either core would fail the test too.
    EXPECT_EQ(AUMAIN_status(), uint32_t(eAUMAIN_St_MonMcu | eAUMAIN_St_Audio));
    EXPECT_EQ(log.count("Cannot initialize the monitor MCU."), 10u);
    EXPECT_EQ(log.count("Unsupported I/O board"), 1u);
}

} // namespace

namespace {

// A loaded image that is neither the one on disk nor the kernel's default
// makes the start-up ask the board MCU for a restart every 5 s, for ever.
TEST(FirmwareMismatchTest, EndlessRestartRequests) {
    // A board of its own, because the suite's one is gone or belongs to other tests.
    Board board;
    ASSERT_TRUE(board.sim.ready());
    writeFile(board.attr(0, "firmware"), "Vorn_SHARC_core1_older.ldr\n");
    simtest::TempDir tmp;
    copyImages(tmp.path());
    const char *testBin = std::getenv("ORVEX_TEST_BIN_DIR");
    ASSERT_NE(testBin, nullptr);
    const std::string program = std::string(testBin) + "/audio-startup";
    // The start-up never returns in this case, so it runs in a child process that can be killed.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), tmp.path().c_str(), static_cast<char *>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and destructors copied from
        // the parent, whose simulator is still in use.
        _exit(127);
    }
    auto restarts = [&] { return std::stoi(board.sim.value("mcu restarts")); };
    EXPECT_TRUE(waitFor([&] { return restarts() >= 1; }, 90000));
    // Several requests may have been counted by now, so the proof of repetition is one more than
    // this reading.
    const int first = restarts();
    EXPECT_TRUE(waitFor([&] { return restarts() >= first + 1; }, 90000));
    // Still asking: the program never returned.
    int status = 0;
    // With WNOHANG, 0 means the child is still running; a child that had ended would give its pid.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    kill(pid, SIGKILL);
    // Waits for the killed child so that no zombie is left.
    waitpid(pid, &status, 0);
    EXPECT_EQ(board.remoteproc(0).rfind("offline", 0), 0u); // the cores were not restarted
}

} // namespace
