/*
 * Tests how a process name is cut out of a /proc stat line, and how the search by name walks a
 * /proc folder built under the fixture's root. The search yields a pid, or -1 when nothing
 * matches.
 */
#include <gtest/gtest.h>

#include "ProdTestSupport.hpp"
#include "prodcommon/Processes.hpp"

TEST(Processes, StatNameIsTheTextBetweenTheFirstOpenAndTheLastCloseParenthesis) {
    struct Case {
        const char *line;
        bool ok;
        const char *name;
    };
    // A name may itself hold parentheses: "(a) b)" gives "a) b". A line that ends at the
    // parenthesis is refused, while an empty name is accepted.
    const Case cases[] = {
        {"12 (orvex-ipc) S 1 2", true, "orvex-ipc"},
        {"12 (a) b) R 1", true, "a) b"},
        {"12 () S", true, ""},
        {"12 orvex-ipc S", false, ""},
        {"12 (orvex-ipc)", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        std::string_view name;
        EXPECT_EQ(proc_statName(c.line, name), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.line;
        }
    }
}

TEST(Processes, FindsBySubstringAndSkipsEntriesThatCannotBeRead) {
    prodtest::ProdFixture fixture;
    // A process that ended mid-scan: its folder is there, its stat is not.
    std::filesystem::create_directories(fixture.path("/proc/7"));
    // A stat that is unreadable as a line.
    prodtest::spit(fixture.path("/proc/8/stat"), "garbage");
    // An entry whose name is not a number must be passed over too.
    std::filesystem::create_directories(fixture.path("/proc/self"));
    fixture.addProcess(42, "orvex-ipc");
    EXPECT_EQ(proc_find("ipc"), 42);
    EXPECT_EQ(proc_find("orvex"), 42);
    // The searched text must lie within the process name, not the other way round.
    EXPECT_EQ(proc_find("orvex-ipc-long"), -1);
    // Empty text is a substring of every name, so without a case of its own it would match process
    // 42.
    EXPECT_EQ(proc_find(""), -1);
    EXPECT_EQ(proc_find("hwtest_f"), -1);
}

TEST(Processes, MissingProcFolderReportsAndFindsNothing) {
    prodtest::ProdFixture fixture;
    std::filesystem::remove_all(fixture.path("/proc"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(proc_find("orvex"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't open /proc\n");
}
