// The bound of repeated lines, through the process's front-ends, on a
// stepped clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/Log.hpp"
#include "log/RepeatBound.hpp"

namespace {

using orvex::log::RepeatBound;

// Milliseconds that the bound takes as the present time; they move only when a test moves them.
// Atomic because many logging threads may read them through steppedClock().
std::atomic<uint64_t> g_nowMs{0};
uint64_t steppedClock() {
    return g_nowMs.load();
}

class Recording : public orvex::log::Logger {
public:
    // Threshold 7 lets debug through. The empty prefix and the missing colour matter to print(),
    // which cuts at fixed positions: "[E]: ab\n" has 8 characters, and substr(5, 2) leaves "ab".
    Recording() : Logger(7, "", false) {}
    void print(const std::string &line, int) override {
        std::lock_guard lock(mutex);
        lines.push_back(line.substr(5, line.size() - 6)); // without "[X]: " and the newline
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

class RepeatBoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<RepeatBound::Line> dropped;
        // Counts left by earlier tests are taken out and thrown away before the sink is installed,
        // so they cannot show up among its lines.
        orvex::log::processBound().flush(dropped);
        g_nowMs = 100000;
        orvex::log::setClockSource(steppedClock);
        orvex::log::setLogger(&sink);
    }
    void TearDown() override {
        // Written while the sink is still installed and the stepped clock still in use; the sink
        // is a member and must be uninstalled before the fixture goes.
        orvex::log::flushRepeats();
        orvex::log::setLogger(nullptr);
        orvex::log::setClockSource(nullptr);
    }
    void step(uint64_t ms) { g_nowMs += ms; }
    // The count of a summary line of text, or -1 when the line is not one.
    static long countOf(const std::string &line, const std::string &text) {
        const std::string head = text + " \u2026 repeated ";
        // The 7 is the shortest possible rest: one digit and the six characters of " times".
        if (line.rfind(head, 0) != 0 || line.size() < head.size() + 7 || line.substr(line.size() - 6) != " times")
            return -1;
        // stol stops at the blank after the digits, so " times" need not be cut off.
        return std::stol(line.substr(head.size()));
    }
    Recording sink;
};

TEST_F(RepeatBoundTest, TenThousandLinesFromFiftyThreadsGiveTheFirstLinesAndOneSummaryASecond) {
    const std::string text = "str.size() <= outLen - 1 in cmdstr.cpp line 134";
    const int seconds = 5;
    size_t before = 0;
    for (int s = 0; s < seconds; ++s) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 50; ++t) {
            threads.emplace_back([&] {
                // 10000 / 50 / 5 gives 40 lines per thread, so 2000 in each stepped second.
                for (int i = 0; i < 10000 / 50 / seconds; ++i)
                    lib_assertInputFailed("str.size() <= outLen - 1", "cmdstr.cpp", 134);
            });
        }
        // All threads end before the clock moves, so their lines fall in one second, and
        // sink.lines can be read without its mutex.
        for (auto &t : threads)
            t.join();
        // The first second writes the first lines; every later one a single summary.
        EXPECT_EQ(sink.lines.size() - before, s == 0 ? size_t(RepeatBound::kBurst) : 1u) << "second " << s;
        before = sink.lines.size();
        step(1000);
    }
    orvex::log::flushRepeats(); // the count of the last second
    long total = 0;
    for (size_t i = 0; i < sink.lines.size(); ++i) {
        if (i < RepeatBound::kBurst) {
            EXPECT_EQ(sink.lines[i], text);
            ++total;
        } else {
            const long n = countOf(sink.lines[i], text);
            ASSERT_GT(n, 0) << sink.lines[i];
            total += n;
        }
    }
    // The burst of the first second, a summary in each of the four that follow, and the one from
    // flushRepeats().
    EXPECT_EQ(sink.lines.size(), RepeatBound::kBurst + seconds);
    EXPECT_EQ(total, 10000) << "every line is written or counted";
}

TEST_F(RepeatBoundTest, TextsAreBoundedApartAndNumbersChosenByInputCountAsOne) {
    for (int i = 0; i < 20; ++i) {
        // The twenty values differ only in their number, so they share one count; the last is 19,
        // shown as 0x13 in the summary below.
        log_critical("unkown message type: 0x%02X", i); // the type is the client's choice
        log_error("invalid message");
    }
    ASSERT_EQ(sink.lines.size(), 2 * RepeatBound::kBurst);
    EXPECT_EQ(sink.lines[0], "unkown message type: 0x00");
    EXPECT_EQ(sink.lines[1], "invalid message");
    step(1000);
    // This one line brings out the summaries of both texts. It is not written itself, nor is it
    // part of the count of 20 - kBurst; it belongs to the next second.
    log_error("invalid message");
    ASSERT_EQ(sink.lines.size(), 2 * RepeatBound::kBurst + 2);
    // Each text has its own count; the summary shows the last line counted.
    std::vector<std::string> summaries(sink.lines.end() - 2, sink.lines.end());
    // Sorting makes the check independent of the order in which the two summaries are written.
    std::sort(summaries.begin(), summaries.end());
    EXPECT_EQ(countOf(summaries[0], "invalid message"), long(20 - RepeatBound::kBurst));
    EXPECT_EQ(summaries[1], RepeatBound::summary("unkown message type: 0x13", 20 - RepeatBound::kBurst));
}

TEST_F(RepeatBoundTest, ATextThatStopsRepeatingEndsWithItsCountThenStartsAfresh) {
    // kBurst lines are written and three are held back as a count.
    for (unsigned i = 0; i < RepeatBound::kBurst + 3; ++i)
        log_warning("set Request failed: %s", "NAME");
    EXPECT_EQ(sink.lines.size(), RepeatBound::kBurst);
    step(999);
    log_info("another text");
    EXPECT_EQ(sink.lines.size(), RepeatBound::kBurst + 1) << "its second is not over";
    // Now the full 1000 ms have passed. Moving the clock writes nothing by itself; the next logged
    // line, whatever its text, first brings out the summary and then follows it.
    step(1);
    log_info("another text");
    ASSERT_EQ(sink.lines.size(), RepeatBound::kBurst + 3);
    EXPECT_EQ(sink.lines[RepeatBound::kBurst + 1], RepeatBound::summary("set Request failed: NAME", 3));
    // A quiet second later the text is written again at once.
    step(2000);
    log_warning("set Request failed: %s", "NAME");
    EXPECT_EQ(sink.lines.back(), "set Request failed: NAME");
}

TEST_F(RepeatBoundTest, OnlyAssertionsOfOutsideInputAreBounded) {
    for (int i = 0; i < 20; ++i)
        lib_assertFailed("m_tx >= 0", "uart.cpp", 204);
    EXPECT_EQ(sink.lines.size(), 20u) << "a program's own broken precondition is always written";
    for (int i = 0; i < 20; ++i)
        lib_assertInputFailed("valid == eTrue", "cmdstr.cpp", 172);
    EXPECT_EQ(sink.lines.size(), 20u + RepeatBound::kBurst);
    EXPECT_EQ(sink.lines.back(), "valid == eTrue in cmdstr.cpp line 172");
}

TEST_F(RepeatBoundTest, ALongFloodCostsOneLineASecond) {
    for (int s = 0; s < 3600; ++s) {
        for (int i = 0; i < 100; ++i)
            log_error("errno: [%d] %s", 104, "Connection reset by peer");
        step(1000);
    }
    // Each of the 3599 later seconds opens with the summary of the one before. The count of the
    // last second is still pending, as no line follows it.
    EXPECT_EQ(sink.lines.size(), RepeatBound::kBurst + 3599);
}

TEST(RepeatBoundShape, NumbersAreTakenOut) {
    // A run of digits becomes one #, while the sign, the point and the 0x stay.
    EXPECT_EQ(RepeatBound::shape("type 0x1F, length 1400, level -3.5"), "type 0x#, length #, level -#.#");
    EXPECT_EQ(RepeatBound::shape("no numbers here"), "no numbers here");
    // Without hex digits after it, 0x is no hex prefix, so the 0 is replaced like any other
    // number.
    EXPECT_EQ(RepeatBound::shape("0x"), "#x");
}

TEST(LogTerminalColour, NoEscapeSequencesWhenStandardOutputIsNoTerminal) {
    testing::internal::CaptureStdout(); // standard output is a file now
    orvex::log::Terminal terminal(7, "-comm- ", true);
    orvex::log::setLogger(&terminal);
    log_error("invalid message");
    log_info("[%8d] %s: %s\33[0m", 5, "SH0", "core event"); // an event line ends in an attribute reset
    // The whole sequence "\33[2J" goes, but of the other two only the escape character does, so
    // "]0;x\a" stays in the text.
    log_info("name '%s'", "\33[2J\33]0;x\a\33");            // bytes a client chose
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    orvex::log::setLogger(nullptr);
    EXPECT_FALSE(terminal.colour());
    EXPECT_EQ(out, "-comm- [E]: invalid message\n-comm- [I]: [       5] SH0: core event\n-comm- [I]: name ']0;x\a'\n");
    EXPECT_EQ(out.find('\33'), std::string::npos);
}

} // namespace
