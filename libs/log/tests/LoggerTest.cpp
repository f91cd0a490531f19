/*
 * Checks the logging front-ends, the assertion reports and the installing of loggers against the
 * exact text they yield. Most cases call install(), which makes a RecordingLogger the process's
 * logger; the front-ends then reach its print(), and the case compares the stored lines and
 * levels. The installed logger is process-wide state, so no case may leave one behind: the fixture
 * clears it in TearDown(), and the plain tests that install one clear it themselves or let the
 * sink's destruction do so.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log/Log.hpp"
#include "log/RepeatBound.hpp"

namespace {

using orvex::log::Logger;

// Keeps the lines a logger would write.
class RecordingLogger : public Logger {
public:
    RecordingLogger(int threshold, std::string prefix, bool colour) : Logger(threshold, std::move(prefix), colour) {}
    void print(const std::string &line, int level) override {
        lines.push_back(line);
        levels.push_back(level);
    }
    std::vector<std::string> lines;
    std::vector<int> levels;
};

class LogTest : public ::testing::Test {
protected:
    // The fixture owns the recorder and setLogger() gets a bare pointer. A second call in one case
    // destroys the former recorder, with its lines, before the new one is installed.
    void install(int threshold, const std::string &prefix = "-t- ", bool colour = false) {
        logger = std::make_unique<RecordingLogger>(threshold, prefix, colour);
        orvex::log::setLogger(logger.get());
    }
    void TearDown() override {
        // Flushing writes pending counts to the current logger, so it has to come before the
        // logger is taken out.
        orvex::log::flushRepeats(); // the next test starts with a fresh bound
        orvex::log::setLogger(nullptr);
    }
    std::unique_ptr<RecordingLogger> logger;
};

TEST_F(LogTest, LineHasPrefixLetterTextAndNewline) {
    install(7, "-vorn- ");
    log_info("init logger");
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_EQ(logger->lines[0], "-vorn- [I]: init logger\n");
    EXPECT_EQ(logger->levels[0], 6);
}

TEST_F(LogTest, FrontEndsUseTheirLevels) {
    install(7, "");
    log_critical("c");
    log_error("e %d", 3);
    log_warning("w");
    log_notice("n");
    log_info("i");
    log_debug("d");
    // These levels are given as numbers: 0 and 1 yield the letters S and A, and 4 yields the same
    // W as log_warning.
    log_message(0, "s");
    log_message(1, "a");
    log_printf(4, "p");
    EXPECT_EQ(logger->lines, (std::vector<std::string>{"[C]: c\n", "[E]: e 3\n", "[W]: w\n", "[N]: n\n", "[I]: i\n",
                                                       "[D]: d\n", "[S]: s\n", "[A]: a\n", "[W]: p\n"}));
}

TEST_F(LogTest, ThresholdAndLevelEightFilter) {
    // A line passes when its level is not above the threshold: info is 6 and passes, debug is 7
    // and is dropped.
    install(6);
    log_debug("hidden");
    log_info("shown");
    EXPECT_EQ(logger->lines.size(), 1u);

    install(8);
    // The threshold alone does not decide: 8 is dropped even at threshold 8, as are 9 and the
    // negative level, while debug passes.
    log_message(8, "never");
    log_message(9, "never");
    log_message(-1, "never");
    log_debug("shown at 8");
    EXPECT_EQ(logger->lines, std::vector<std::string>{"-t- [D]: shown at 8\n"});
}

TEST_F(LogTest, LongTextIsCutTo255Characters) {
    install(7, "");
    const std::string text(300, 'x');
    log_info("%s", text.c_str());
    ASSERT_EQ(logger->lines.size(), 1u);
    // The cut applies to the message text only. The five characters of "[I]: " and the newline
    // come on top, so the whole line has 261.
    EXPECT_EQ(logger->lines[0], "[I]: " + std::string(255, 'x') + "\n");
}

TEST_F(LogTest, ColourSequencesWrapTheLineOnlyWhenOn) {
    install(7, "p ", true);
    log_critical("boom");
    log_error("e");
    log_debug("d");
    ASSERT_EQ(logger->lines.size(), 3u);
    // The colour starts before the prefix and is reset before the newline.
    EXPECT_EQ(logger->lines[0], "\33[31;103mp [C]: boom\33[39;49m\n");
    EXPECT_EQ(logger->lines[1], "\33[91;49mp [E]: e\33[39;49m\n");
    EXPECT_EQ(logger->lines[2], "\33[32;49mp [D]: d\33[39;49m\n");

    install(7, "p ", false);
    log_critical("boom");
    EXPECT_EQ(logger->lines[0].find('\33'), std::string::npos);
}

TEST_F(LogTest, NoLoggerMeansNoOutputAndNoCrash) {
    orvex::log::setLogger(nullptr);
    testing::internal::CaptureStdout();
    log_error("nothing %s", "here");
    log_message(2, "nothing");
    lib_assertFailed("x", "f.cpp", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, AssertionReportLogsAndCallerReturnsItsFlag) {
    install(7, "");
    auto check = [](int value) -> int {
        LIB_ASSERT_RETURN(value >= 0, 16);
        return 0;
    };
    EXPECT_EQ(check(-1), 16);
    EXPECT_EQ(check(1), 0);
    ASSERT_EQ(logger->lines.size(), 1u);
    // The passing check(1) adds no line. __LINE__ - 7 counts back to the LIB_ASSERT_RETURN in the
    // lambda, so a line added or removed between the two breaks this expectation.
    EXPECT_EQ(logger->lines[0],
              std::string("[E]: value >= 0 in ") + __FILE__ + " line " + std::to_string(__LINE__ - 7) + "\n");

    lib_assertFailed("m_tx >= 0", "src/ipc.cpp", 204);
    EXPECT_EQ(logger->lines.back(), "[E]: m_tx >= 0 in src/ipc.cpp line 204\n");
    EXPECT_EQ(logger->levels.back(), 3);

    lib_setAssertStyle(lib_assertStyle_e::monitor);
    lib_assertFailed("owner == dir.isOwner()", "src/monitor.cpp", 12);
    // Neither install() nor TearDown() resets the style, so the case puts it back itself.
    lib_setAssertStyle(lib_assertStyle_e::standard);
    EXPECT_EQ(logger->lines.back(), "[E]: owner == dir.isOwner()\n src/monitor.cpp:12\n");
}

TEST(LogPrint, AssertPrintWritesToStandardOutput) {
    testing::internal::CaptureStdout();
    lib_assertPrint("p != nullptr", "a.cpp", 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASSERT failed: p != nullptr\n           in: a.cpp:12\n");
}

TEST(LogTerminal, PrintsToStandardOutput) {
    orvex::log::Terminal terminal(6, "-ipc- ", false);
    orvex::log::setLogger(&terminal);
    testing::internal::CaptureStdout();
    log_info("hub up");
    log_debug("banner");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-ipc- [I]: hub up\n");
    orvex::log::setLogger(nullptr);
}

TEST(LogInstall, DestroyedSinkIsNoLongerUsed) {
    {
        RecordingLogger local(7, "", false);
        orvex::log::setLogger(&local);
        log_info("kept");
        EXPECT_EQ(local.lines.size(), 1u);
    }
    // Nothing called setLogger(nullptr) here; leaving the scope must be enough to uninstall the
    // logger.
    EXPECT_EQ(orvex::log::currentLogger().get(), nullptr);
    log_error("after the sink is gone"); // no use of the destroyed sink
}

TEST(LogInstall, InstallingReplacesAndReleasesThePreviousLogger) {
    auto first = std::make_unique<RecordingLogger>(7, "1 ", false);
    std::weak_ptr<Logger> watch;
    orvex::log::installLogger(std::move(first));
    // The weak pointer does not keep the logger alive, and the shared one from currentLogger()
    // ends with this statement. So watch expires below only if the library has let go of its own
    // reference.
    watch = orvex::log::currentLogger();
    ASSERT_FALSE(watch.expired());
    orvex::log::installLogger(std::make_unique<RecordingLogger>(7, "2 ", false));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(orvex::log::currentLogger()->prefix(), "2 ");
    orvex::log::setLogger(nullptr);
}

} // namespace
