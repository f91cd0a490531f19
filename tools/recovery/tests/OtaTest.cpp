/*
 * Runs the whole over-the-air update against a stub system. The flags live in the stub's
 * environment table: fw_printenv reads them, fw_setenv changes them, and each test sets the ones
 * it needs before calling runOta(). Afterwards the tests look at three traces: the flags left in
 * the table, the order of the recorded commands and the status on the screen. In these runs 0 goes
 * with a reboot and -1 with none, whether a step failed or there was nothing to do.
 */
#include "recovery/Ota.hpp"
#include "RecoveryTestSupport.hpp"

#include <gtest/gtest.h>

using namespace recovery;
using namespace rectest;

namespace {

struct OtaRun {
    TempRoot root;
    ConsoleCapture console;
    FakeSystem system;
    RecordingCanvas canvas;
    Runner runner{system.stub};
    Screen screen{canvas, ""};
    int redraws = 0;
    // The callback counts redraws through this, so an OtaRun must stay where it was built.
    Installer installer{runner, screen, [this] { ++redraws; }};
    Ota ota{runner, screen, installer};

    OtaRun() {
        // The eMMC with four partitions, the data partition with a root image
        // and the controller images.
        root.image("/dev/mmcblk0", 16384);
        for (const char *p : {"/dev/mmcblk0p1", "/dev/mmcblk0p2", "/dev/mmcblk0p3", "/dev/mmcblk0p4"})
            root.image(p, 4096);
        // The two bytes at 1080 are the ext4 magic number, which lets this otherwise empty file
        // pass as a root image.
        root.image("/mnt/data/fs-orvex-vorn.ext4", 2048, {{1080, "\x53\xEF"}});
        root.write("/mnt/data/Vorn_MCU_main.hex", "main");
        root.write("/mnt/data/Vorn_MCU_io.hex", "io");
        // The line end is part of the value, as fw_printenv prints it; a bare "true" would not
        // count as set.
        for (const char *flag : {"updateos", "updaterecoveryos", "updatemcu"})
            system.env[flag] = "false\n";
    }
    std::vector<std::string> calls() const { return system.calls(root.path()); }
};

} // namespace

TEST(RecoveryOta, AFlagCountsOnlyWhenItsFirstLineIsExactlyTrue) {
    OtaRun run;
    const struct {
        const char *output;
        bool set;
    } cases[] = {
        {"true\n", true},  {"true\nfalse\n", true}, {"TRUE\n", false}, {"true \n", false},
        {"true", false},   {" true\n", false},      {"", false},       {"false\n", false},
        {"\n\n\n", false}, {"tru\0e\n", false},
    };
    for (const auto &c : cases) {
        run.system.env["updateos"] = c.output;
        EXPECT_EQ(run.ota.readOtaFlag(otaUpdateOs), c.set) << c.output;
    }
    // A long output without any line end must be refused like a short one.
    run.system.env["updateos"] = std::string(100000, 't');
    EXPECT_FALSE(run.ota.readOtaFlag(otaUpdateOs));
    // With the entry gone the stub ends with status 1 and prints nothing, which has to read as
    // "not set" and leave a message.
    run.system.env.erase("updateos");
    EXPECT_FALSE(run.ota.readOtaFlag(otaUpdateOs));
    EXPECT_NE(run.console.text().find("Error: fw_printenv -n updateos, no output\n"), std::string::npos);
}

TEST(RecoveryOta, OnlyUpdateMcuMountsNothingBeforeItsStepThenCleansUpAndReboots) {
    OtaRun run;
    run.system.env["updatemcu"] = "true\n";
    EXPECT_EQ(run.ota.runOta(), 0);
    const auto calls = run.calls();
    const int flash = indexOf(calls, "/etc/init.d/flash-mcus-recovery.sh -f");
    const int firstMount = indexOf(calls, "mount ");
    ASSERT_GE(flash, 0);
    // indexOf gives -1 when nothing matches, so being greater than flash also proves that a mount
    // took place. That mount is needed to remove the controller images from the data partition.
    EXPECT_GT(firstMount, flash);
    EXPECT_EQ(run.system.env["updatemcu"], "false\n");
    EXPECT_EQ(run.system.env["recoveryboolean"], "false\n");
    EXPECT_TRUE(contains(calls, "rm -f /mnt/data/Vorn_MCU_io.hex"));
    EXPECT_TRUE(contains(calls, "rm -f /mnt/data/Vorn_MCU_main.hex"));
    // Checked by position from the end, because this write has to come directly before the reboot.
    EXPECT_EQ(calls[calls.size() - 2], "i2cset -y 1 0x62 0x23 0x08");
    EXPECT_EQ(calls.back(), "reboot");
    EXPECT_EQ(run.redraws, 1);
    EXPECT_EQ(run.screen.status(), "rebooting");
    EXPECT_FALSE(run.installer.busy());
}

TEST(RecoveryOta, AFailedRootStepKeepsUpdateMcuAndTheControllerImages) {
    OtaRun run;
    run.system.env["updateos"] = "true\n";
    run.system.env["updatemcu"] = "true\n";
    // The stub still records the dd call but answers it with status 1.
    run.system.failing["dd"] = 1;
    EXPECT_EQ(run.ota.runOta(), -1);
    const auto calls = run.calls();
    // The failed step's own flag is cleared all the same, while updatemcu and its images stay, so
    // the controller update is still pending after this run.
    EXPECT_EQ(run.system.env["updateos"], "false\n");
    EXPECT_EQ(run.system.env["updatemcu"], "true\n");
    // indexOf compares only the start of a line, so this one check covers both the main and the io
    // image.
    EXPECT_EQ(indexOf(calls, "rm -f /mnt/data/Vorn_MCU_"), -1);
    EXPECT_EQ(indexOf(calls, "reboot"), -1);
    EXPECT_EQ(indexOf(calls, "/etc/init.d/flash-mcus-recovery.sh"), -1);
    EXPECT_EQ(run.screen.status(), "SD Card flash failed");
    // The data partition was released after the failed step.
    EXPECT_EQ(calls.back(), "rm -d /mnt/data");
    EXPECT_FALSE(run.installer.busy());
}

TEST(RecoveryOta, NoFlagStillRemovesTheControllerImages) {
    OtaRun run;
    EXPECT_EQ(run.ota.runOta(), -1);
    const auto calls = run.calls();
    // The data partition is mounted even with no flag set, since the controller images can only be
    // removed from there.
    EXPECT_TRUE(contains(calls, "mount -o nosuid,nodev,noexec /dev/mmcblk0p4 /mnt/data"));
    EXPECT_TRUE(contains(calls, "rm -f /mnt/data/Vorn_MCU_main.hex"));
    EXPECT_EQ(indexOf(calls, "reboot"), -1);
    EXPECT_NE(run.console.text().find("No OTA update needed\n"), std::string::npos);
}

TEST(RecoveryOta, RootStepFromTheDataPartitionInstallsAndRemovesTheImage) {
    OtaRun run;
    run.system.env["updateos"] = "true\n";
    EXPECT_EQ(run.ota.runOta(), 0);
    const auto calls = run.calls();
    const int mount = indexOf(calls, "mount -o nosuid,nodev,noexec /dev/mmcblk0p4 /mnt/data");
    const int dd = indexOf(calls, "dd if=/mnt/data/fs-orvex-vorn.ext4 of=/dev/mmcblk0p1 bs=1M");
    ASSERT_GE(mount, 0);
    // The image is read from the data partition, so the mount must come before dd; e2fsck must
    // come after it, to check the file system just written.
    EXPECT_GT(dd, mount);
    EXPECT_GT(indexOf(calls, "e2fsck -fp /dev/mmcblk0p1"), dd);
    EXPECT_TRUE(contains(calls, "rm /mnt/data/fs-orvex-vorn.ext4"));
    EXPECT_EQ(indexOf(calls, "mkfs"), -1); // every keep mark set, no partition new
    EXPECT_TRUE(contains(calls, "tune2fs -L vorn-root /dev/mmcblk0p1"));
    EXPECT_EQ(indexOf(calls, "tune2fs -L vorn-logging"), -1); // kept partitions stay as they are
    EXPECT_EQ(calls.back(), "reboot");
    // No SHA256SUMS on the partition: the image's SHA-256 is printed.
    EXPECT_NE(run.console.text().find("  fs-orvex-vorn.ext4\n"), std::string::npos);
}

TEST(RecoveryOta, AnUnmountableDataPartitionEndsTheRunWithoutReboot) {
    OtaRun run;
    run.system.env["updaterecoveryos"] = "true\n";
    // 32 is the status mount itself gives for a failed mount.
    run.system.failing["mount"] = 32;
    EXPECT_EQ(run.ota.runOta(), -1);
    EXPECT_EQ(run.screen.status(), "Could not mount OTA partition");
    // The flag is cleared although nothing was installed, so it does not ask for the same update
    // again.
    EXPECT_EQ(run.system.env["updaterecoveryos"], "false\n");
    EXPECT_EQ(indexOf(run.calls(), "flashcp"), -1);
    EXPECT_EQ(indexOf(run.calls(), "reboot"), -1);
}
