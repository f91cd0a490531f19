/*
 * Checks how the serial assembler turns raw bytes into lines. A helper feeds the pieces in order
 * to one assembler and collects what its callback receives, and the tests compare that byte for
 * byte. One test splits a line over two feeds; the other runs a table of single-piece inputs, each
 * on a fresh assembler.
 */
#include "SerialLineAssembler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> run(std::initializer_list<std::string> pieces, std::vector<size_t> *lengths = nullptr) {
    comm::SerialLineAssembler a;
    std::vector<std::string> lines;
    for (const auto &p : pieces) {
        a.feed(reinterpret_cast<const uint8_t *>(p.data()), p.size(), [&](const char *line, size_t len) {
            // The explicit length keeps the trailing NUL, which a copy from the pointer alone
            // would lose.
            lines.emplace_back(line, len);
            if (lengths)
                lengths->push_back(len);
        });
    }
    return lines;
}

TEST(SerialLineAssembler, LineInTwoPiecesIsDispatchedOnceWithoutCarriageReturn) {
    std::vector<size_t> lengths;
    auto lines = run({"#|VORN_F|CLIENT|GET_REQ^ZO", "NE>1^GAIN||U|\r\n"}, &lengths);
    std::string expected = "#|VORN_F|CLIENT|GET_REQ^ZONE>1^GAIN||U|";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], expected + "\n" + std::string(1, '\0'));
    // The two extra bytes are the line feed and the NUL; the carriage return is not counted.
    EXPECT_EQ(lengths[0], expected.size() + 2);
}

TEST(SerialLineAssembler, DropsAndRestarts) {
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> lines;
    };
    std::string nul(1, '\0');
    // The length cases have 1400 characters before the line feed (1 + 1398 + 1), which is
    // discarded, and 1398 (1 + 1397), which passes.
    std::vector<Case> cases = {
        {"tab discards the line", "#a\tb|\n#ok|\n", {"#ok|\n" + nul}},
        {"# in the middle restarts", "#abc#def|\n", {"#def|\n" + nul}},
        {"bytes outside a line are dropped", "xyz\n#a|\n", {"#a|\n" + nul}},
        {"overlong line is discarded", "#" + std::string(1398, 'a') + "b\n#c|\n", {"#c|\n" + nul}},
        {"longest line passes", "#" + std::string(1397, 'a') + "\n", {"#" + std::string(1397, 'a') + "\n" + nul}},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(run({tc.input}), tc.lines) << tc.name;
}

} // namespace
