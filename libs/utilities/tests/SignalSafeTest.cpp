// What the crash handlers write: the text, the pid, a newline.
#include "utilities/SignalSafe.hpp"
#include "utilities/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// The longest case is ULLONG_MAX, 20 digits, so it is the one that presses on kDecimalDigitsMax.
// The text is built from the returned count, so no terminator is expected in the buffer.
TEST(SignalSafe, DecimalDigits) {
    const struct {
        unsigned long long value;
        const char *text;
    } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {4194304, "4194304"}, {ULLONG_MAX, "18446744073709551615"}};
    for (const auto &c : cases) {
        char out[orvex::kDecimalDigitsMax];
        const size_t n = orvex::formatDecimal(out, c.value);
        EXPECT_EQ(std::string(out, n), c.text);
    }
}

TEST(SignalSafe, LineWithThePid) {
    const std::string pid = std::to_string(::getpid());
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"-comm- [E]: Segmentation fault occurred in communication pid ",
         "-comm- [E]: Segmentation fault occurred in communication pid " + pid + "\n"},
        {"", pid + "\n"},
        // A text longer than the buffer is cut; the pid and the newline stay.
        {std::string(300, 'x'), std::string(200, 'x') + pid + "\n"},
    };
    for (const auto &c : cases) {
        int ends[2];
        // Non-blocking, so if nothing was written the read below fails at once and ASSERT_GT
        // reports it, where a blocking pipe would hang the test.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        orvex::UniqueFd read(ends[0]), write(ends[1]);
        // A known value set just before the call shows that errno comes through unchanged, as code
        // interrupted by a signal handler needs.
        errno = EDOM;
        orvex::writeLineWithPid(write.get(), c.text.c_str());
        EXPECT_EQ(errno, EDOM);
        char buffer[512];
        // One read takes the whole line: the longest is 200 characters, the pid and a newline,
        // well below 512.
        const ssize_t n = ::read(read.get(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buffer, size_t(n)), c.line);
    }
}
