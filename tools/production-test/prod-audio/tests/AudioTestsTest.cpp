/*
 * Drives the menus and the settings swap with typed keys and checks the files left behind.
 * AudioFixture replaces the command runner, so no script runs; instead it notes what saved.bin
 * holds at each start, the one moment at which the test file must be in place. Most tests go
 * through runMenu, which feeds a string of keys and returns the printed text. Every test started
 * uses up one q at its prompt, and each menu one more to leave.
 */
#include <gtest/gtest.h>

#include "ProdTestSupport.hpp"
#include "app_menu.hpp"
#include "mcu/vorn_mcu.hpp"
#include "prodcommon/Info.hpp"
#include "test_audio_tests.hpp"

namespace {

struct AudioFixture : prodtest::ProdFixture {
    std::string saved() const { return path(kSavedBin); }
    std::string kept() const { return path(kOrgSavedBin); }
    // The content of saved.bin at each run of the test start script.
    std::vector<std::string> atStarts;

    // The handler captures nothing and finds its fixture through the static pointer, which the
    // newest fixture takes over, so only one may be in use at a time.
    AudioFixture() {
        static AudioFixture *current;
        current = this;
        runner.setHandler([](const std::vector<std::string> &argv) {
            if (argv[0].ends_with("orvex-start.sh") && argv[1] == "start")
                current->atStarts.push_back(std::filesystem::exists(current->saved())
                                                ? prodtest::slurp(current->saved())
                                                : std::string("<none>"));
            return orvex::CommandResult{0, "", "", false};
        });
    }
};

// Runs the menus on keys; returns standard output.
std::string runMenu(const std::string &keys) {
    prodtest::StdinFeed feed(keys);
    testing::internal::CaptureStdout();
    menu_head();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(AudioSwap, TestFileInPlaceDuringTheTestAndTheOperatorsStateAfterIt) {
    struct Case {
        const char *name;
        bool savedBefore, keptBefore;
        const char *savedAfter; // nullptr: no saved.bin after the test
    };
    // In the second case saved.bin counts as a leftover test file because a kept copy exists, so
    // "operator" is lost and "older" comes back. The third must end without a saved.bin, or the
    // test file would pass for the operator's settings.
    const Case cases[] = {
        {"operator file", true, false, "operator"},
        {"older kept copy wins", true, true, "older"},
        {"no settings before", false, false, nullptr},
        {"only an older kept copy", false, true, "older"},
    };
    for (const Case &c : cases) {
        AudioFixture fixture;
        prodtest::spit("saved-F1.bin", "test-F1");
        if (c.savedBefore)
            prodtest::spit(fixture.saved(), "operator");
        if (c.keptBefore)
            prodtest::spit(fixture.kept(), "older");
        // Model F, test menu [b] (test 1), Q at the prompt, return, return.
        runMenu("abqqq");
        ASSERT_EQ(fixture.atStarts.size(), 1u) << c.name;
        EXPECT_EQ(fixture.atStarts[0], "test-F1") << c.name;
        EXPECT_FALSE(std::filesystem::exists(fixture.kept())) << c.name;
        if (c.savedAfter)
            EXPECT_EQ(prodtest::slurp(fixture.saved()), c.savedAfter) << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(fixture.saved())) << c.name;
    }
}

TEST(AudioSwap, MissingTestFileOnlySaysSoAndTheModelChoosesTheFile) {
    AudioFixture fixture;
    prodtest::spit(fixture.saved(), "operator");
    prodtest::spit("saved-U4.bin", "test-U4");
    // Model U [b]: test 1 has no file; [e]: test 4.
    const std::string out = runMenu("bbqeqqq");
    EXPECT_NE(out.find("Cannot find the setting filename: 'saved-U1.bin'\n"), std::string::npos);
    // Test 1 stops at the missing file before any start, so the single start belongs to test 4.
    // Its prompt still appears, which is why the keys hold a q for it.
    ASSERT_EQ(fixture.atStarts.size(), 1u);
    EXPECT_EQ(fixture.atStarts[0], "test-U4");
    EXPECT_EQ(prodtest::slurp(fixture.saved()), "operator");
    EXPECT_NE(out.find("    - MIC/LINE INPUTS 9-12 are enabled"), std::string::npos);
    EXPECT_NE(out.find("configured to the 0dB setting. An input level of 0dBV"), std::string::npos);
}

// In "xAzAq" x redraws the board menu, A picks model F, z redraws the test menu, A runs the
// phantom test and q ends it. In "BxzQ" the prompt passes over x and z.
TEST(AudioMenu, KeysAreCaseInsensitiveAndOtherKeysRedraw) {
    AudioFixture fixture;
    for (int n = 1; n <= 8; ++n)
        prodtest::spit("saved-F" + std::to_string(n) + ".bin", "F" + std::to_string(n));
    // Other keys (x, 1, Q at a menu...) redraw; at a test's prompt only q/Q end it.
    runMenu("xAzAq"
            "BxzQ"
            "Cq"
            "Dq"
            "Eq"
            "Fq"
            "Gq"
            "Hq"
            "qq");
    // F8 comes first because menu letter A is test 8, and F7 last because H is test 7.
    const std::vector<std::string> expected = {"F8", "F1", "F2", "F3", "F4", "F5", "F6", "F7"};
    EXPECT_EQ(fixture.atStarts, expected);
    EXPECT_FALSE(std::filesystem::exists(fixture.path(kBrooklynMarker)));
}

// The end of input has to release the prompt as Q does, so that the restore still runs before the
// menus are left.
TEST(AudioMenu, EndOfInputLeavesTheMenus) {
    AudioFixture fixture;
    prodtest::spit("saved-F2.bin", "F2");
    prodtest::spit(fixture.saved(), "operator");
    // Model F, test 2, then the input ends at its prompt and at the menus.
    const std::string out = runMenu("ac");
    EXPECT_NE(out.find("audio tests 2"), std::string::npos);
    EXPECT_EQ(prodtest::slurp(fixture.saved()), "operator");
}

TEST(AudioDante, MarkerHoldsTheDateCodeWhileTheTestRuns) {
    EXPECT_EQ(TSTAU_dateCode(2024, 5, 3, 7, 58, 43), (2032u << 16) | 108u);
    // 2026 + 12 + 31 = 2069 and 23 + 59 + 59 = 141, the largest sum a time without a leap second
    // gives, so the lower half never carries into the upper.
    EXPECT_EQ(TSTAU_dateCode(2026, 12, 31, 23, 59, 59), (2069u << 16) | 141u);

    AudioFixture fixture;
    prodtest::spit("saved-U7.bin", "U7");
    static std::string marker;
    static AudioFixture *current;
    current = &fixture;
    marker.clear();
    // This replaces the fixture's own handler, so atStarts stays empty here. The marker is read
    // during the start because it is gone once the test returns.
    fixture.runner.setHandler([](const std::vector<std::string> &argv) {
        if (argv.size() == 2 && argv[1] == "start")
            marker = prodtest::slurp(current->path(kBrooklynMarker));
        return orvex::CommandResult{0, "", "", false};
    });
    const std::string out = runMenu("bhqqq");
    ASSERT_EQ(marker.size(), 10u);
    EXPECT_EQ(marker.substr(0, 2), "0x");
    EXPECT_EQ(marker.find_first_not_of("0123456789ABCDEF", 2), std::string::npos) << marker;
    EXPECT_FALSE(std::filesystem::exists(fixture.path(kBrooklynMarker)));
    EXPECT_NE(out.find("AFTER TESTING, REMOVE DNXA1 MODULE FROM THE MPU BOARD!\n"), std::string::npos);
}

TEST(AudioDante, MarkerNeverFollowsALinkAndAFailedMarkerStillRunsTheTest) {
    AudioFixture fixture;
    prodtest::spit(fixture.path("/tmp/victim"), "keep");
    std::filesystem::create_symlink(fixture.path("/tmp/victim"), fixture.path(kBrooklynMarker));
    prodtest::spit("saved-F7.bin", "F7");
    prodtest::StdinFeed feed("q");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The 0 comes from the marker alone: the link makes its creation fail, yet the settings are
    // still swapped and the application is started once.
    EXPECT_EQ(TSTAU_audio_test(7, eVORNMCU_Type_F), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open file"), std::string::npos);
    EXPECT_EQ(prodtest::slurp(fixture.path("/tmp/victim")), "keep");
    EXPECT_EQ(fixture.atStarts.size(), 1u);
    EXPECT_NE(out.find("        Dante Out 57 -> Dante In 57\n\\      -The audio"), std::string::npos);
}

TEST(AudioInfo, VersionText) {
    testing::internal::CaptureStdout();
    info_printVersion(*INFO_GetApplicationInfo());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1.1.1.140_3ba0793\nVorn_prod_audio (ORVEX)\nMay  3 2024 - 07:58:43 UTC\n");
    // Numbers outside 1 to 8 return before any output or prompt, so no fixture or keys are needed.
    EXPECT_EQ(TSTAU_audio_test(0, eVORNMCU_Type_F), 1);
    EXPECT_EQ(TSTAU_audio_test(9, eVORNMCU_Type_U), 1);
}
