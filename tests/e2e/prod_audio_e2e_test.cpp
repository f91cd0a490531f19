// Vorn_prod_audio end to end: the menus on a terminal, the settings swap
// seen by the test start script, the stop loop over the namespace's own
// process list, the lock, and Ctrl-C.
#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "prod_audio_texts.hpp"
#include "prod_run.hpp"

using namespace prodaudio;
using prode2e::exists;
using prode2e::ProdRun;
using prode2e::slurp;
using prode2e::spit;

TEST(ProdAudio, TestFilesSwapInAndTheOperatorsSettingsComeBack) {
    ProdRun run("audio-swap", kProgram);
    spit(run.path("/mnt/settings/saved.bin"), "operator settings");
    spit(run.work() + "/saved-F1.bin", "settings of test F1");
    spit(run.work() + "/saved-F7.bin", "settings of test F7");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor(kBoardMenu));
    EXPECT_TRUE(exists(run.path("/var/lock/Vorn_prod_audio.lock")));
    run.send("a");
    ASSERT_TRUE(run.waitFor(kTestMenu));
    run.send("b");
    ASSERT_TRUE(run.waitFor(kPressQ));
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), "settings of test F1");
    EXPECT_EQ(slurp(run.path("/mnt/settings/org_saved.bin")), "operator settings");
    run.send("xq");
    ASSERT_TRUE(run.waitForCount(kTestMenu, 2));
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), "operator settings");
    EXPECT_FALSE(exists(run.path("/mnt/settings/org_saved.bin")));
    // The Dante test: the marker exists while it runs.
    run.send("H");
    ASSERT_TRUE(run.waitForCount(kPressQ, 2));
    const std::string marker = slurp(run.path("/tmp/brooklyntest"));
    EXPECT_EQ(marker.size(), 10u);
    EXPECT_EQ(marker.rfind("0x", 0), 0u);
    run.send("Q");
    ASSERT_TRUE(run.waitForCount(kTestMenu, 3));
    EXPECT_FALSE(exists(run.path("/tmp/brooklyntest")));
    run.send("qq");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_NE(run.output().find("\nexit application\n"), std::string::npos);
    const std::vector<std::string> expected{"settings of test F1", "settings of test F7"};
    EXPECT_EQ(run.starts(), expected);
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), "operator settings");
    EXPECT_FALSE(exists(run.path("/var/lock/Vorn_prod_audio.lock")));
    EXPECT_NE(run.commands().find("orvex-start.sh start\n"), std::string::npos);
    EXPECT_NE(run.commands().find("clear\n"), std::string::npos);
}

TEST(ProdAudio, NoSettingsBeforeMeansNoneAfter) {
    ProdRun run("audio-none", kProgram);
    spit(run.work() + "/saved-U2.bin", "settings of test U2");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor(kBoardMenu));
    run.send("bc");
    ASSERT_TRUE(run.waitFor(kPressQ));
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), "settings of test U2");
    run.send("q");
    ASSERT_TRUE(run.waitForCount(kTestMenu, 2));
    EXPECT_FALSE(exists(run.path("/mnt/settings/saved.bin")));
    run.send("qq");
    EXPECT_EQ(run.wait(), 0);
}

TEST(ProdAudio, SecondInstanceIsRefusedAndVersionStillWorks) {
    ProdRun run("audio-lock", kProgram);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor(kBoardMenu));
    std::string second;
    EXPECT_EQ(run.runSecond({}, second), 1);
    const std::string stars(58, '*');
    EXPECT_EQ(second, stars + "\n*** Another instance of the program is already running ***\n" + stars + "\n");
    std::string version;
    EXPECT_EQ(run.runSecond({"--version"}, version), 0);
    EXPECT_EQ(version, "1.1.1.140_3ba0793\nVorn_prod_audio (ORVEX)\nMay  3 2024 - 07:58:43 UTC\n");
    EXPECT_TRUE(exists(run.path("/var/lock/Vorn_prod_audio.lock")));
    run.send("q");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_FALSE(exists(run.path("/var/lock/Vorn_prod_audio.lock")));
}

TEST(ProdAudio, StopLoopOverTheNamespacesProcesses) {
    struct Case {
        const char *name;
        const char *child;     // nullptr: nothing running
        const char *stopCalls; // stop calls the child survives
        int pauseMs;           // the child's pause before it runs
        int status;
        const char *lastRetry;
    };
    const Case cases[] = {
        {"nothing running", nullptr, "1", 0, 0, "RETRY [1]\nALL APPS CLOSED\n"},
        {"gone after three rounds", "vorn-f-app", "6", 0, 0, "RETRY [3]\nRETRY [4]\nALL APPS CLOSED\n"},
        {"gone before round 15", "orvex-ipc", "28", 0, 0, "RETRY [14]\nRETRY [15]\nALL APPS CLOSED\n"},
        {"never stops", "hwtest_f", "never", 0, 1, "RETRY [15]\n\033[97;101m Cannot stop the Vorn APP's \033[0m\n"},
        // A child that is slow to reach its own program (a loaded machine)
        // is running, under its name, before the program looks.
        {"slow to start", "vorn-f-app", "2", 1500, 0, "RETRY [1]\nRETRY [2]\nALL APPS CLOSED\n"},
    };
    for (const Case &c : cases) {
        ProdRun run(std::string("audio-stop-") + (c.child ? c.child : "none") + (c.pauseMs ? "-slow" : ""), kProgram);
        if (c.child)
            run.addChild(c.child, c.pauseMs);
        run.setStopRounds(c.stopCalls);
        ASSERT_TRUE(run.start()) << c.name;
        if (c.status == 0) {
            ASSERT_TRUE(run.waitFor(kBoardMenu)) << c.name;
            run.send("q");
        }
        EXPECT_EQ(run.wait(60000), c.status) << c.name;
        EXPECT_NE(run.output().find(c.lastRetry), std::string::npos) << c.name << run.output();
        if (c.child) {
            // Reported under the first name of the stop list that matches.
            const std::string reported = std::string(c.child) == "hwtest_f" ? "hwtest_f"
                                         : c.child[0] == 'v'                ? "vorn"
                                                                            : "orvex";
            EXPECT_NE(run.output().find("AppName: '" + reported + "' - PID = "), std::string::npos) << c.name;
        }
        EXPECT_FALSE(exists(run.path("/var/lock/Vorn_prod_audio.lock"))) << c.name;
    }
}

TEST(ProdAudio, CtrlCRestoresTheSettingsAndRemovesLockAndMarker) {
    ProdRun run("audio-ctrlc", kProgram);
    spit(run.path("/mnt/settings/saved.bin"), "operator settings");
    spit(run.work() + "/saved-U7.bin", "settings of test U7");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor(kBoardMenu));
    run.send("bh");
    ASSERT_TRUE(run.waitFor(kPressQ));
    EXPECT_TRUE(exists(run.path("/tmp/brooklyntest")));
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), "settings of test U7");
    run.send("\x03");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_NE(run.output().find("\nexit application\n"), std::string::npos);
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), "operator settings");
    EXPECT_FALSE(exists(run.path("/mnt/settings/org_saved.bin")));
    EXPECT_FALSE(exists(run.path("/tmp/brooklyntest")));
    EXPECT_FALSE(exists(run.path("/var/lock/Vorn_prod_audio.lock")));
}

// Ctrl-C while the first menu is still being drawn, before any key read has
// begun: the screen's clearing (the stand-in of "clear", which waits until a
// signal ends it) is under way, and the same Ctrl-C ends it. The program
// draws the menu to its end and then leaves as its own exit does, without
// waiting for a key.
TEST(ProdAudio, CtrlCWhileTheMenuIsDrawnEndsTheProgram) {
    ProdRun run("audio-ctrlc-drawing", kProgram);
    spit(run.path("/mnt/settings/saved.bin"), "operator settings");
    run.setCommand("clear", "if [ ! -e \"$ORVEX_ROOT/tmp/clearing\" ]; then\n"
                            "    : > \"$ORVEX_ROOT/tmp/clearing\"\n"
                            "    exec sleep 120\n"
                            "fi\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(e2e::eventually([&] { return exists(run.path("/tmp/clearing")); }))
        << "the first menu's clearing never began";
    run.send("\x03");
    EXPECT_EQ(run.wait(), 0) << "the program did not end after the Ctrl-C";
    EXPECT_NE(run.output().find(kBoardMenu), std::string::npos) << "the menu was drawn after the Ctrl-C";
    EXPECT_NE(run.output().find("\nexit application\n"), std::string::npos);
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), "operator settings");
    EXPECT_FALSE(exists(run.path("/var/lock/Vorn_prod_audio.lock")));
}
