// vorn-recovery end to end: update steps and menu actions on image files
// with the real partitioning and file-system tools, the dial and the power
// button through the simulated board.
#include "recovery_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace rectest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// 64 MiB eMMC: root 24 MiB, settings 8, logging 8, data 16.
const std::string kFourPartitions = "label: dos\n"
                                    "start=2048, size=49152, type=83\n"
                                    "size=16384, type=83\n"
                                    "size=16384, type=83\n"
                                    "size=32768, type=83\n";
const std::string kThreePartitions = "label: dos\n"
                                     "start=2048, size=49152, type=83\n"
                                     "size=16384, type=83\n"
                                     "size=16384, type=83\n";

int indexOf(const std::vector<std::string> &lines, const std::string &prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return int(i);
    return -1;
}

std::string blkid(RecoveryRun &run, const std::string &devicePath, const std::string &tag) {
    std::string out;
    run.host({"/usr/sbin/blkid", "-o", "value", "-s", tag, run.at(devicePath)}, &out);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Block count times block size of the file system in the file.
uint64_t ext4Bytes(RecoveryRun &run, const std::string &devicePath) {
    std::string out;
    run.host({"/usr/sbin/dumpe2fs", "-h", run.at(devicePath)}, &out);
    uint64_t blocks = 0, size = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Block count:", 0) == 0)
            blocks = std::stoull(line.substr(12));
        if (line.rfind("Block size:", 0) == 0)
            size = std::stoull(line.substr(11));
    }
    return blocks * size;
}

// The eMMC with four formatted partitions and the stick with a root image.
void prepareFlash(RecoveryRun &run, const std::string &stick) {
    run.makeEmmc(kFourPartitions);
    run.host({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "vorn-settings", run.at("/dev/mmcblk0p2")});
    run.host({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "vorn-logging", run.at("/dev/mmcblk0p3")});
    run.host({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "vorn-data", run.at("/dev/mmcblk0p4")});
    run.makeExt4("/media/" + stick + "/fs-orvex-vorn.ext4", 8, "new-root");
    run.write("/media/" + stick + "/vorn-partitions.txt", kFourPartitions);
}

} // namespace

TEST(RecoveryOtaE2e, FlagsInCapitalsOrWithASpaceDoNotCountAndTheControllerImagesGo) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    run.setEnv("updateos", "TRUE");
    run.setEnv("updaterecoveryos", "true ");
    run.write("/media/mmcblk0p4/Vorn_MCU_main.hex", "main");
    run.write("/media/mmcblk0p4/keep.txt", "other");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("No OTA update needed"));
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_FALSE(fs::exists(run.at("/media/mmcblk0p4/Vorn_MCU_main.hex")));
    EXPECT_TRUE(fs::exists(run.at("/media/mmcblk0p4/keep.txt")));
    EXPECT_EQ(indexOf(run.commandLines(), "reboot"), -1);
    EXPECT_EQ(run.env("recoveryboolean"), "false");
    EXPECT_EQ(run.stop(), 0);
    EXPECT_NE(run.output().find("Exiting program"), std::string::npos);
}

TEST(RecoveryOtaE2e, OnlyUpdateMcuFlashesWithoutMountingThenCleansUpAndReboots) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    run.setEnv("updatemcu", "true");
    run.write("/media/mmcblk0p4/Vorn_MCU_io.hex", "io");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("-- rebooting --"));
    ASSERT_TRUE(e2e::waitUntil([&] { return indexOf(run.commandLines(), "reboot") >= 0; }, 5s));
    const auto lines = run.commandLines();
    const int flash = indexOf(lines, "flash-mcus-recovery.sh -f");
    ASSERT_GE(flash, 0);
    EXPECT_GT(indexOf(lines, "mount"), flash);
    EXPECT_FALSE(fs::exists(run.at("/media/mmcblk0p4/Vorn_MCU_io.hex")));
    EXPECT_EQ(run.env("updatemcu"), "false");
    // Running, then (after the controllers were flashed) running again, then reboot.
    EXPECT_EQ(run.control("mcu writes"), "ok 5 5 8");
}

TEST(RecoveryOtaE2e, AFailedRootStepLeavesUpdateMcuAndItsImagesForTheNextBoot) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    run.makeEmmc(kFourPartitions);
    run.setEnv("updateos", "true");
    run.setEnv("updatemcu", "true");
    run.write("/media/mmcblk0p4/Vorn_MCU_io.hex", "io");
    // A root image without the ext4 magic.
    run.write("/media/mmcblk0p4/fs-orvex-vorn.ext4", std::string(4096, 'x'));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("-- fs-orvex-vorn.ext4 is not an ext4 image --"));
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.env("updateos"), "false");
    EXPECT_EQ(run.env("updatemcu"), "true");
    EXPECT_TRUE(fs::exists(run.at("/media/mmcblk0p4/Vorn_MCU_io.hex")));
    const auto lines = run.commandLines();
    EXPECT_EQ(indexOf(lines, "reboot"), -1);
    EXPECT_EQ(indexOf(lines, "dd"), -1);
    EXPECT_EQ(indexOf(lines, "flash-mcus-recovery.sh"), -1);
}

TEST(RecoveryMenuE2e, FourPartitionsKeepSettingsAndDataAndFormatOnlyLogging) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    prepareFlash(run, "sda1"); // no /dev/sda medium: the partition is used
    const std::string settings = RecoveryRun::sha256(run.at("/dev/mmcblk0p2"));
    const std::string data = RecoveryRun::sha256(run.at("/dev/mmcblk0p4"));
    const std::string loggingUuid = blkid(run, "/dev/mmcblk0p3", "UUID");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    run.control("dial press"); // the dialog opens
    ASSERT_TRUE(run.waitFor("Start thread Rotary"));
    run.control("dial left"); // stays on "Settings"
    run.control("dial right");
    run.control("dial press"); // "Logging" unticked
    run.control("dial right 2");
    run.control("dial press"); // OK
    ASSERT_TRUE(e2e::waitUntil([&] { return run.count("-- Success --") >= 2 || run.count("Error") > 0; }, 60s))
        << run.output();
    EXPECT_EQ(run.count("-- Success --"), 2u);
    EXPECT_NE(run.output().find("creating new partition at /dev/mmcblk0p3"), std::string::npos);
    EXPECT_EQ(RecoveryRun::sha256(run.at("/dev/mmcblk0p2")), settings);
    EXPECT_EQ(RecoveryRun::sha256(run.at("/dev/mmcblk0p4")), data);
    EXPECT_EQ(blkid(run, "/dev/mmcblk0p3", "LABEL"), "vorn-logging");
    EXPECT_NE(blkid(run, "/dev/mmcblk0p3", "UUID"), loggingUuid);
    EXPECT_EQ(blkid(run, "/dev/mmcblk0p1", "LABEL"), "vorn-root");
    EXPECT_EQ(ext4Bytes(run, "/dev/mmcblk0p1"), 49152u * 512);
    const auto lines = run.commandLines();
    EXPECT_GE(indexOf(lines, "mount -o ro,nosuid,nodev,noexec /dev/sda1 /mnt/usb"), 0);
    // The stick stays as it was (read-only, nothing removed).
    EXPECT_TRUE(fs::exists(run.at("/media/sda1/fs-orvex-vorn.ext4")));
}
