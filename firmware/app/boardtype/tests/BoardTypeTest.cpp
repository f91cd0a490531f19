// The board-type file: its texts, and the writer in a folder others can write.
#include "app/board_type.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class BoardTypeFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/boardtype-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "tmp");
        ::setenv("ORVEX_ROOT", root.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ORVEX_ROOT");
        fs::remove_all(root);
    }
    size_t entriesInTmp() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto &e : fs::directory_iterator(root / "tmp"))
            ++n;
        return n;
    }
    fs::path root;
};

TEST(BoardTypeText, EnumeratorNamesOfTheMcuBoardTypes) {
    struct Case {
        uint8_t type;
        const char *text;
    } cases[] = {{1, "eVORNMCU_Type_U"},          {3, "eVORNMCU_Type_F"},          {4, "eVORNMCU_Type_NotDefined"},
                 {0, "eVORNMCU_Type_NotDefined"}, {2, "eVORNMCU_Type_NotDefined"}, {255, "eVORNMCU_Type_NotDefined"}};
    for (const Case &c : cases)
        EXPECT_STREQ(app_boardTypeText(c.type), c.text) << int(c.type);
}

// Written whole, and the reader takes exactly those bytes; a longer old file
// leaves nothing behind.
TEST_F(BoardTypeFile, WrittenThenReadBack) {
    std::ofstream(root / "tmp/dev_type") << "eVORNMCU_Type_NotDefined and more";
    ASSERT_EQ(app_writeBoardType("eVORNMCU_Type_U"), 0);
    EXPECT_EQ(readFile(root / "tmp/dev_type"), "eVORNMCU_Type_U");
    EXPECT_EQ(app_waitBoardType("eVORNMCU_Type_U"), 0);
    EXPECT_EQ(app_waitBoardType("eVORNMCU_Type_F"), 1);
    EXPECT_EQ(entriesInTmp(), 1u);
}

// The reader's wait on a stepped clock: each pause stands for 100 ms, and the
// file is written (or an empty one filled) during a given pause. 32 tests,
// the last after the 31st pause; the wait ends with the 32nd pause.
TEST_F(BoardTypeFile, WaitTestsThirtyTwoTimesAndTakesAFileWrittenMeanwhile) {
    struct Case {
        const char *what;
        bool emptyAtStart;
        int writtenDuring; // the pause during which the text is written; 0: never
        const char *text;
        int result;
        int pauses;
    } cases[] = {
        {"never written", false, 0, "", -1, 32},
        {"empty, never filled", true, 0, "", -1, 32},
        {"empty, filled during the 3rd pause", true, 3, "eVORNMCU_Type_F", 0, 3},
        {"written during the 31st pause: found by the 32nd test", false, 31, "eVORNMCU_Type_F", 0, 31},
        {"written during the 32nd pause: no further test", false, 32, "eVORNMCU_Type_F", -1, 32},
        {"another board's text during the 5th pause", true, 5, "eVORNMCU_Type_U", 1, 5},
    };
    const fs::path file = root / "tmp/dev_type";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        if (c.emptyAtStart)
            std::ofstream{file};
        int pauses = 0;
        const int result = app_waitBoardType("eVORNMCU_Type_F", [&] {
            if (++pauses == c.writtenDuring)
                std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(pauses, c.pauses);
    }
}

// Something planted where the file goes is never written through: a link to
// another file is replaced and its target kept; a folder in the way makes the
// write fail without leaving the temporary file.
TEST_F(BoardTypeFile, PlantedEntriesAreNotWrittenThrough) {
    const fs::path victim = root / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, root / "tmp/dev_type");
    ASSERT_EQ(app_writeBoardType("eVORNMCU_Type_F"), 0);
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(root / "tmp/dev_type"));
    EXPECT_EQ(readFile(root / "tmp/dev_type"), "eVORNMCU_Type_F");

    fs::remove(root / "tmp/dev_type");
    fs::create_directories(root / "tmp/dev_type/inside");
    EXPECT_EQ(app_writeBoardType("eVORNMCU_Type_F"), -1);
    EXPECT_TRUE(fs::is_directory(root / "tmp/dev_type"));
    EXPECT_EQ(entriesInTmp(), 1u);
}

TEST_F(BoardTypeFile, IdentityFileHasNoNewlineAfterTheBrace) {
    fs::create_directories(root / "var/volatile");
    ASSERT_EQ(app_writeIdentity("vorn-u"), 0);
    EXPECT_EQ(readFile(root / "var/volatile/orvexid.json"), "{\n  \"device\": \"vorn-u\"\n}");
}

} // namespace
