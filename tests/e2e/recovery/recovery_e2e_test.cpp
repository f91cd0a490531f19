// vorn-recovery end to end: update steps and menu actions on image files
// with the real partitioning and file-system tools, the dial and the power
// button through the simulated board.
#include "recovery_run.hpp"

#include "recovery/Fonts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
// The first three partitions of the table above without the data partition. The eMMC gets this
// table while the stick brings the four-partition one, so the update itself has to create
// /dev/mmcblk0p4.
const std::string kThreePartitions = "label: dos\n"
                                     "start=2048, size=49152, type=83\n"
                                     "size=16384, type=83\n"
                                     "size=16384, type=83\n";

// The index of the first line that begins with the prefix, or -1 if there is none, so -1 stands
// for a command that was not called. Comparing two indexes compares the first calls: an earlier
// match hides the later ones.
int indexOf(const std::vector<std::string> &lines, const std::string &prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return int(i);
    return -1;
}

// The value of one tag, such as LABEL or UUID, without the newline blkid ends it with, so that it
// compares equal to a plain string. It is empty when blkid prints nothing for the tag; the exit
// status is not looked at.
std::string blkid(RecoveryRun &run, const std::string &devicePath, const std::string &tag) {
    std::string out;
    run.host({"/usr/sbin/blkid", "-o", "value", "-s", tag, run.at(devicePath)}, &out);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Block count times block size of the file system in the file.
uint64_t ext4Bytes(RecoveryRun &run, const std::string &devicePath) {
    // The -h option prints the superblock's fields as "name: value" lines. Both have to be found,
    // since either left at 0 makes the product 0. With 4096-byte blocks, a count of 6144 gives
    // 25165824 bytes, or 24 MiB.
    std::string out;
    run.host({"/usr/sbin/dumpe2fs", "-h", run.at(devicePath)}, &out);
    uint64_t blocks = 0, size = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // 12 is the length of "Block count:" and 11 that of "Block size:" below; stoull skips the
        // blanks that follow.
        if (line.rfind("Block count:", 0) == 0)
            blocks = std::stoull(line.substr(12));
        if (line.rfind("Block size:", 0) == 0)
            size = std::stoull(line.substr(11));
    }
    return blocks * size;
}

// The SHA-256 of the whole eMMC image and of each of its partitions.
std::vector<std::string> emmcDigests(RecoveryRun &run) {
    // Index 0 is the whole disk and 1 to 4 are the partitions, so comparing two of these lists
    // finds a change in the partition table as well as one inside a partition.
    std::vector<std::string> digests;
    for (int p = 0; p <= 4; ++p)
        digests.push_back(RecoveryRun::sha256(run.at(p ? "/dev/mmcblk0p" + std::to_string(p) : "/dev/mmcblk0")));
    return digests;
}

// The eMMC with four formatted partitions and the stick with a root image.
void prepareFlash(RecoveryRun &run, const std::string &stick) {
    // Partition 1 stays unformatted: the root image is what fills it. The image is 8 MiB and
    // labelled "new-root" while the partition has 24 MiB, so a relabelled and grown file system
    // after the flash can only come from the update step. makeEmmc has to run first because the
    // other partitions are formatted through the device files it leaves behind.
    run.makeEmmc(kFourPartitions);
    run.host({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "vorn-settings", run.at("/dev/mmcblk0p2")});
    run.host({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "vorn-logging", run.at("/dev/mmcblk0p3")});
    run.host({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "vorn-data", run.at("/dev/mmcblk0p4")});
    run.makeExt4("/media/" + stick + "/fs-orvex-vorn.ext4", 8, "new-root");
    run.write("/media/" + stick + "/vorn-partitions.txt", kFourPartitions);
}

} // namespace

// A flag counts only if its value is exactly "true": neither the capitals nor the trailing space
// may start an update. The controller image is removed at start all the same, while the other file
// beside it has to stay.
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
    // The test never sets this variable, and env() answers "<unset>" for a missing one, so "false"
    // here was written by the run.
    EXPECT_EQ(run.env("recoveryboolean"), "false");
    // A status of 0 after SIGTERM means that the tool ended by itself; a timeout would give a
    // negative value.
    EXPECT_EQ(run.stop(), 0);
    EXPECT_NE(run.output().find("Exiting program"), std::string::npos);
}

// With only updatemcu set, the controllers are flashed before the first mount. The image is then
// removed and the flag cleared before the reboot, as the next boot would otherwise flash again.
TEST(RecoveryOtaE2e, OnlyUpdateMcuFlashesWithoutMountingThenCleansUpAndReboots) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    run.setEnv("updatemcu", "true");
    run.write("/media/mmcblk0p4/Vorn_MCU_io.hex", "io");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("-- rebooting --"));
    // The message can reach the log before the command does, so the command is waited for too. The
    // lines read afterwards then hold the calls that led up to the reboot.
    ASSERT_TRUE(e2e::waitUntil([&] { return indexOf(run.commandLines(), "reboot") >= 0; }, 30s));
    const auto lines = run.commandLines();
    const int flash = indexOf(lines, "flash-mcus-recovery.sh -f");
    ASSERT_GE(flash, 0);
    // This compares the first mount with the flash, so no mount came earlier. It also fails when
    // nothing was mounted at all, because -1 is below any index.
    EXPECT_GT(indexOf(lines, "mount"), flash);
    EXPECT_FALSE(fs::exists(run.at("/media/mmcblk0p4/Vorn_MCU_io.hex")));
    EXPECT_EQ(run.env("updatemcu"), "false");
    // Running, then (after the controllers were flashed) running again, then reboot.
    EXPECT_EQ(run.control("mcu writes"), "ok 5 5 8");
}

// The image is 4096 bytes long so that the place of the ext4 magic, byte 1080, lies inside it and
// reads as "xx". The step has to fail on the magic and not on a short file. Its own flag is
// cleared even so, or each boot would try the same image again, while updatemcu and its image wait
// for a boot that gets past the root step.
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

// With four partitions the menu entry opens a dialog of ticked partitions. A ticked one is kept
// and an unticked one is formatted, so only partition 3 may change besides the root.
TEST(RecoveryMenuE2e, FourPartitionsKeepSettingsAndDataAndFormatOnlyLogging) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    prepareFlash(run, "sda1"); // no /dev/sda medium: the partition is used
    const std::string settings = RecoveryRun::sha256(run.at("/dev/mmcblk0p2"));
    const std::string data = RecoveryRun::sha256(run.at("/dev/mmcblk0p4"));
    // The label cannot show that the partition was formatted, since prepareFlash already gave it
    // the same one. A new mkfs makes a new UUID, so the old one is kept for comparison.
    const std::string loggingUuid = blkid(run, "/dev/mmcblk0p3", "UUID");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    run.control("dial press"); // the dialog opens
    ASSERT_TRUE(run.waitFor("Start thread Rotary"));
    run.control("dial left"); // stays on "Settings"
    // The dialog starts on "Settings" and a turn to the left there does not move it. One step
    // right is "Logging", and two more reach OK, the entry at index 3.
    run.control("dial right");
    run.control("dial press"); // "Logging" unticked
    run.control("dial right 2");
    run.control("dial press"); // OK
    // A run that reports an error ends the wait at once instead of using up the three minutes. The
    // count checked next tells the two outcomes apart.
    ASSERT_TRUE(e2e::waitUntil([&] { return run.count("-- Success --") >= 2 || run.count("Error") > 0; }, 180s))
        << run.output();
    EXPECT_EQ(run.count("-- Success --"), 2u);
    EXPECT_NE(run.output().find("creating new partition at /dev/mmcblk0p3"), std::string::npos);
    // The same digest rules out more than a format: mounting an ext4 file system for writing
    // changes its superblock too.
    EXPECT_EQ(RecoveryRun::sha256(run.at("/dev/mmcblk0p2")), settings);
    EXPECT_EQ(RecoveryRun::sha256(run.at("/dev/mmcblk0p4")), data);
    EXPECT_EQ(blkid(run, "/dev/mmcblk0p3", "LABEL"), "vorn-logging");
    EXPECT_NE(blkid(run, "/dev/mmcblk0p3", "UUID"), loggingUuid);
    EXPECT_EQ(blkid(run, "/dev/mmcblk0p1", "LABEL"), "vorn-root");
    // 49152 sectors of 512 bytes are 25165824 bytes. The image brought only 8 MiB, so the file
    // system was grown to the end of its partition.
    EXPECT_EQ(ext4Bytes(run, "/dev/mmcblk0p1"), 49152u * 512);
    const auto lines = run.commandLines();
    EXPECT_GE(indexOf(lines, "mount -o ro,nosuid,nodev,noexec /dev/sda1 /mnt/usb"), 0);
    // The stick stays as it was (read-only, nothing removed).
    EXPECT_TRUE(fs::exists(run.at("/media/sda1/fs-orvex-vorn.ext4")));
}

// With three partitions there is no dialog to answer: one press starts the flash, the table from
// the stick is written and only the new fourth partition is formatted. The digest of partition 2
// shows that the new table left the settings where they were.
TEST(RecoveryMenuE2e, ThreePartitionsFlashAtOnceAndFormatTheNewOne) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    run.makeEmmc(kThreePartitions);
    run.host({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "vorn-settings", run.at("/dev/mmcblk0p2")});
    run.host({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "vorn-logging", run.at("/dev/mmcblk0p3")});
    const std::string settings = RecoveryRun::sha256(run.at("/dev/mmcblk0p2"));
    run.makeExt4("/media/sda/fs-orvex-vorn.ext4", 8, "new-root");
    run.write("/media/sda/vorn-partitions.txt", kFourPartitions);
    // Listed images are verified.
    run.write("/media/sda/SHA256SUMS",
              RecoveryRun::sha256(run.at("/media/sda/fs-orvex-vorn.ext4")) + "  fs-orvex-vorn.ext4\n" +
                  RecoveryRun::sha256(run.at("/media/sda/vorn-partitions.txt")) + "  vorn-partitions.txt\n");
    // e2fsck's "errors corrected" does not stop the step.
    run.setStatus("e2fsck", 1);
    // While the stick is mounted, partprobe first tries to write to it.
    fs::create_directories(run.at("/real"));
    fs::create_symlink(std::string(std::getenv("ORVEX_BIN_DIR")) + "/recovery-standin", run.at("/real/partprobe"));
    run.setScript("partprobe", "if touch \"$ORVEX_ROOT/mnt/usb/written\"; then : > \"$ORVEX_ROOT/stick-writable\"; "
                               "else : > \"$ORVEX_ROOT/stick-refused\"; fi\n"
                               "exec \"$ORVEX_ROOT/real/partprobe\" \"$@\"");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    run.control("dial press");
    ASSERT_TRUE(e2e::waitUntil([&] { return run.count("-- Success --") >= 2 || run.count("Error") > 0; }, 180s));
    EXPECT_EQ(run.count("-- Success --"), 2u);
    EXPECT_EQ(run.count("-- unverified --"), 0u);
    EXPECT_NE(run.output().find("creating new partition at /dev/mmcblk0p4"), std::string::npos);
    EXPECT_EQ(blkid(run, "/dev/mmcblk0p4", "LABEL"), "vorn-data");
    EXPECT_EQ(RecoveryRun::sha256(run.at("/dev/mmcblk0p2")), settings);
    EXPECT_GE(indexOf(run.commandLines(), "mount -o ro,nosuid,nodev,noexec /dev/sda /mnt/usb"), 0);
    EXPECT_TRUE(fs::exists(run.at("/stick-refused")));
    EXPECT_FALSE(fs::exists(run.at("/stick-writable")));
    EXPECT_FALSE(fs::exists(run.at("/media/sda/written")));
}

// The magic alone does not prove an image good, so the tool has to run a read-only e2fsck on it
// before it touches the partition table. Every digest of the eMMC has to be the same afterwards.
TEST(RecoveryMenuE2e, ARootImageWithIntactMagicButDamagedMetadataWritesNothing) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    prepareFlash(run, "sda");
    // The group descriptors overwritten; the superblock and its magic stay.
    {
        // Opening for input and output together keeps the file's contents, where output alone
        // would empty it. The superblock takes up bytes 1024 to 2047, so writing 6144 bytes from
        // 2048 on spoils 2048 to 8191 and leaves the magic at 1080 alone. The block closes the
        // file before anything reads it.
        std::fstream image(run.at("/media/sda/fs-orvex-vorn.ext4"), std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(2048);
        const std::string garbage(6144, '\xFF');
        image.write(garbage.data(), std::streamsize(garbage.size()));
    }
    const std::vector<std::string> before = emmcDigests(run);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    run.control("dial press"); // the dialog opens
    // Three steps from "Settings" lead straight to OK, with every partition still ticked.
    run.control("dial right 3");
    run.control("dial press"); // OK
    ASSERT_TRUE(run.waitFor("-- fs-orvex-vorn.ext4 is damaged --"));
    const auto lines = run.commandLines();
    EXPECT_GE(indexOf(lines, "e2fsck -fn /mnt/usb/fs-orvex-vorn.ext4"), 0);
    EXPECT_EQ(indexOf(lines, "sfdisk /dev/mmcblk0"), -1);
    EXPECT_EQ(indexOf(lines, "dd "), -1);
    EXPECT_EQ(emmcDigests(run), before);
}

// Index 4 of the dialog is "Cancel", one step past OK. Leaving it there must neither mount the
// stick nor write anything, and must not leave the tool thinking that a flash is still running.
TEST(RecoveryMenuE2e, CancelLeavesEveryImageAsItWasAndTheBusyFlagClear) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    prepareFlash(run, "sda");
    const std::vector<std::string> before = emmcDigests(run);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    run.control("dial press");
    run.control("dial right 4");
    run.control("dial press"); // "Cancel"
    // No message is waited for after a cancel, so a wrongly started step gets this long to show
    // itself in the command log or in the images.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(emmcDigests(run), before);
    EXPECT_EQ(indexOf(run.commandLines(), "mount -o ro"), -1);
    // Not busy: the power button is heard.
    run.control("mcu button 1 1");
    EXPECT_TRUE(e2e::waitUntil([&] { return indexOf(run.commandLines(), "poweroff") >= 0; }, 30s));
}

// One bad image out of five has to stop the whole set before the first flashcp. Each case starts
// from a complete, correctly listed set and spoils a single file; empty content means that the
// file is removed. The oversized one has 0x20001 bytes, one more than its partition holds.
TEST(RecoveryMenuE2e, IncompleteOrForeignRecoveryImagesFlashNothing) {
    const struct {
        const char *name;
        const char *file;
        std::string content;
        const char *status;
    } cases[] = {
        {"missing zImage", "zImage", "", "-- zImage not found --"},
        {"oversized", "u-boot-vorn.ldr", std::string(0x20001, 'u'), "-- u-boot-vorn.ldr does not fit --"},
        {"wrong magic", "vorn-light.dtb", "not a device tree", "-- vorn-light.dtb invalid --"},
        {"tampered", "fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot", "changed",
         "-- fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot SHA-256 mismatch --"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryRun run;
        ASSERT_TRUE(run.ready());
        run.makeMtd({{"uboot", 0x20000},
                     {"recovery kernel", 0x20000},
                     {"recovery dtb light", 0x10000},
                     {"recovery dtb brooklyn", 0x10000},
                     {"recovery initramfs", 0x20000}});
        const std::string dtb("\xD0\x0D\xFE\xED", 4);
        const std::vector<std::pair<std::string, std::string>> images = {
            {"u-boot-vorn.ldr", "boot"},
            {"zImage", "kernel"},
            {"vorn-light.dtb", dtb + "light"},
            {"vorn-bklyn.dtb", dtb + "brooklyn"},
            {"fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot", "initramfs"}};
        // The sums are taken from the good images and not renewed when one is spoiled. The
        // oversized and the wrong-magic file therefore mismatch as well, yet their cases expect
        // their own messages, so size and magic have to be checked before the digest.
        std::string sums;
        for (const auto &[name, content] : images) {
            run.write("/media/sda/" + name, content);
            sums += RecoveryRun::sha256(run.at("/media/sda/" + name)) + "  " + name + "\n";
        }
        run.write("/media/sda/SHA256SUMS", sums);
        if (c.content.empty())
            fs::remove(run.at(std::string("/media/sda/") + c.file));
        else
            run.write(std::string("/media/sda/") + c.file, c.content);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitForMenu());
        run.control("dial right 3");
        run.control("dial press");
        ASSERT_TRUE(run.waitFor(c.status));
        EXPECT_EQ(indexOf(run.commandLines(), "flashcp"), -1);
        // makeMtd leaves the device files empty, so a size of 0 means that nothing was written to
        // that partition.
        for (int mtd = 0; mtd < 5; ++mtd)
            EXPECT_EQ(fs::file_size(run.at("/dev/mtd" + std::to_string(mtd))), 0u);
    }
}

// The script's status 3 has to show up in the error line while the tool carries on: it tells the
// controller that it is running again and sets up the display, as it would after a flash that
// worked.
TEST(RecoveryMenuE2e, AFailingControllerScriptStillRedrawsTheScreen) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    run.setStatus("flash-mcus-recovery.sh", 3);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    run.control("lcd stats reset");
    run.control("dial right 2");
    run.control("dial press");
    ASSERT_TRUE(run.waitFor("-- Failed --"));
    EXPECT_NE(run.output().find("Error: /etc/init.d/flash-mcus-recovery.sh -f => 3"), std::string::npos);
    // Running again after the script, and the display set up anew.
    EXPECT_EQ(run.control("mcu writes"), "ok 5 5");
    EXPECT_NE(run.control("lcd commands").find("11"), std::string::npos);
}

// The line reads 0 while the controller has unread news and 1 once the tool has fetched it.
// Waiting for 1 before each new event makes sure that what follows belongs to that event and not
// to an earlier one.
TEST(RecoveryWatcherE2e, TheButtonPowersOffOnceAfterDeviceStatusSixAndOtherNewsChangeNothing) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    // The controller's power-on news hold the line low at start.
    ASSERT_EQ(run.control("mcu line"), "ok 0");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    ASSERT_TRUE(e2e::waitUntil([&] { return run.control("mcu line") == "ok 1"; }, 30s));
    run.control("mcu irq 8"); // power-supply news
    ASSERT_TRUE(e2e::waitUntil([&] { return run.control("mcu line") == "ok 1"; }, 30s));
    // The line going high only shows that the news was read. This pause leaves time for a wrong
    // reaction to it.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(indexOf(run.commandLines(), "poweroff"), -1);
    run.control("mcu button 1 1");
    ASSERT_TRUE(e2e::waitUntil([&] { return indexOf(run.commandLines(), "poweroff") >= 0; }, 30s));
    // The shutdown's own device-status news is read but powers off nothing more.
    std::this_thread::sleep_for(2500ms);
    // indexOf finds only the first call, so the calls are counted here; each comparison adds 0 or
    // 1.
    size_t poweroffs = 0;
    for (const auto &line : run.commandLines())
        poweroffs += line == "poweroff";
    EXPECT_EQ(poweroffs, 1u);
    EXPECT_EQ(run.control("mcu writes"), "ok 5 6");
    EXPECT_NE(run.output().find("=== Shutting down now! ==="), std::string::npos);
}

// The script sleeps for 4 seconds and the check comes about 2.5 seconds after the press, so the
// flash is still running then. The start-up news has to be read first, or the low line at the end
// could come from that instead of the button.
TEST(RecoveryWatcherE2e, APressDuringAFlashDoesNothing) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    run.setScript("flash-mcus-recovery.sh", "sleep 4");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    ASSERT_TRUE(e2e::waitUntil([&] { return run.control("mcu line") == "ok 1"; }, 30s));
    run.control("dial right 2");
    run.control("dial press");
    ASSERT_TRUE(run.waitFor("-- Flashing MCU's... --"));
    run.control("mcu button 1 1");
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(indexOf(run.commandLines(), "poweroff"), -1);
    EXPECT_EQ(run.control("mcu line"), "ok 0"); // not even read
}

// This does not use RecoveryRun, whose constructor would fill the command folder. In the last case
// the semicolon right after the script's name shows that it is the only one reported missing.
TEST(RecoveryStartE2e, ARootWithoutItsStandInsIsRefusedInOneLine) {
    // Each case: the folder ORVEX_COMMAND_DIR names (none: unset) and the
    // stand-ins in it; the line must name what is missing.
    const struct {
        const char *name;
        bool folder;
        std::vector<std::string> standIns;
        const char *said;
    } cases[] = {
        {"no folder", false, {}, "ORVEX_COMMAND_DIR is not"},
        {"empty folder", true, {}, "no stand-in for fw_printenv, fw_setenv, sfdisk"},
        {"one missing",
         true,
         {"fw_printenv", "fw_setenv", "sfdisk", "partprobe", "dd", "e2fsck", "resize2fs", "mkfs", "tune2fs", "flashcp",
          "mount", "umount", "mkdir", "rm", "i2cget", "i2cset", "reboot", "poweroff"},
         "no stand-in for flash-mcus-recovery.sh;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        simtest::TempDir root;
        const std::string folder = root.path() + "/cmd";
        fs::create_directories(folder);
        for (const std::string &name : c.standIns) {
            std::ofstream(folder + "/" + name) << "#!/bin/sh\ntouch \"$0.ran\"\n";
            fs::permissions(folder + "/" + name, fs::perms::owner_all);
        }
        ipctest::Process tool;
        const std::string log = root.path() + "/out.log";
        const char *bin = std::getenv("ORVEX_BIN_DIR");
        // The variable is removed explicitly in the case without a folder, because the test's own
        // environment may have it set.
        ASSERT_TRUE(tool.start({std::string(bin ? bin : ".") + "/vorn-recovery"}, log, [&] {
            setenv("ORVEX_ROOT", root.path().c_str(), 1);
            if (c.folder)
                setenv("ORVEX_COMMAND_DIR", folder.c_str(), 1);
            else
                unsetenv("ORVEX_COMMAND_DIR");
        }));
        EXPECT_EQ(tool.wait(10000), 1);
        const std::string out = e2e::readFile(log);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        // Nothing ran: no stand-in was called, not even the device status.
        for (const std::string &name : c.standIns)
            EXPECT_FALSE(fs::exists(folder + "/" + name + ".ran")) << name;
    }
}

TEST(RecoveryStandInE2e, MountBindsTheStickOnlyInANamespaceOfTheRunsOwnAlsoUnderItsOwnProc) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    run.write("/media/sda/marker", "the stick");
    fs::create_directories(run.at("/mnt/usb"));
    // Each case: the namespaces the script runs in (unshare's options) and
    // the script; ORVEX_ROOT is the root. The stick shows its marker once
    // the stand-in has mounted it.
    const std::string mountStick = "\"$ORVEX_ROOT/cmd/mount\" -o ro,nosuid,nodev,noexec \"$ORVEX_ROOT/dev/sda\" "
                                   "\"$ORVEX_ROOT/mnt/usb\" && cat \"$ORVEX_ROOT/mnt/usb/marker\"";
    // This bind is what turns the root into a mount of its own. It is made only in cases that have
    // a private namespace, so it never reaches the machine's mount table.
    const std::string bindRoot = "mount --bind \"$ORVEX_ROOT\" \"$ORVEX_ROOT\" && ";
    const struct {
        const char *name;
        std::vector<std::string> unshare;
        std::string script;
        int status;
    } cases[] = {
        {"the machine's namespace", {}, mountStick, 126},
        {"a namespace of its own, the root not bound", {"-m", "--propagation", "private"}, mountStick, 126},
        {"the root bound onto itself", {"-m", "--propagation", "private"}, bindRoot + mountStick, 0},
        // As make run: the tool's PID namespace with a /proc of its own, in
        // a mount namespace inside the one that bound the root.
        {"a PID namespace with its own /proc",
         {"-m", "--propagation", "private"},
         bindRoot + "exec /usr/bin/unshare --pid --fork --mount --propagation private --mount-proc /usr/bin/sh -c '" +
             mountStick + "'",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The root is passed through env, and the inner shells inherit it. The host() guard lets
        // these arguments through: the programs lie under /usr/, and neither the assignment nor
        // the scripts begin with a slash.
        std::vector<std::string> argv = {"/usr/bin/env", "ORVEX_ROOT=" + run.root()};
        if (!c.unshare.empty()) {
            argv.push_back("/usr/bin/unshare");
            argv.insert(argv.end(), c.unshare.begin(), c.unshare.end());
        }
        argv.insert(argv.end(), {"/usr/bin/sh", "-c", c.script});
        std::string out;
        EXPECT_EQ(run.host(argv, &out), c.status) << out;
        // The cat comes after "&&", so a refused mount leaves the output empty.
        EXPECT_EQ(out, c.status == 0 ? "the stick" : "");
        // The mount went with its namespace; the machine's never had one.
        EXPECT_FALSE(fs::exists(run.at("/mnt/usb/marker")));
        EXPECT_EQ(e2e::readFile("/proc/self/mountinfo").find(run.root()), std::string::npos);
    }
}

namespace {

// The pixels text in a font draws from x on, as the display's glyph tables
// give them (ink on black), up to the right edge.
std::vector<std::vector<uint16_t>> rendered(const std::string &text, int x0, int font, uint16_t ink) {
    // The grid has one row per pixel line of the font and 400 columns that are display columns, so
    // a caller can index it with the same x it asks the display for.
    const recovery::RecoveryFont &f = recovery::kRecoveryFonts[font];
    std::vector<std::vector<uint16_t>> rows(f.height, std::vector<uint16_t>(400, 0));
    int x = x0;
    for (const char c : text) {
        // A space has no glyph here and only moves on by a third of the font's height, rounded
        // down: a height of 16 gives 5 pixels.
        if (c == ' ') {
            x += f.height / 3;
            continue;
        }
        // The table starts at kFirstGlyph, so the text may hold only spaces and characters that
        // the table covers.
        const recovery::RecoveryGlyph &g = f.glyphs[c - recovery::kFirstGlyph];
        // A glyph that would reach column 400 is left out and x stays where it is, so a narrower
        // one after it may still be drawn. At x = 395 a width of 5 is skipped and a width of 4
        // fills columns 395 to 398.
        if (x + g.width >= 400)
            continue;
        // Each glyph row is padded to whole bytes, with the leftmost pixel in the highest bit. A
        // width of 12 takes 2 bytes per row, and column 10 is bit 0x20 of the second one.
        const size_t stride = (g.width + 7) / 8;
        for (int r = 0; r < f.height; ++r)
            for (int col = 0; col < g.width; ++col)
                if (f.bits[g.offset + r * stride + col / 8] & (0x80 >> (col % 8)))
                    rows[r][x + col] = ink;
        x += g.width + f.gap;
    }
    return rows;
}

} // namespace

TEST(RecoveryScreenE2e, VersionAndNetworkLineAreDrawnAndAnUnchangedLineIsNotRedrawn) {
    RecoveryRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForMenu());
    // Whether the display shows the rows from y0 on, pixel for pixel; where
    // it does not, in mismatch. The lines are drawn after the menu: the
    // version at once, the network line at the loop's first check.
    std::string mismatch;
    // The reply is "ok" and a hexadecimal value. Anything else counts as a mismatch before stoul
    // could throw on it. The first difference ends the comparison, so the message names the pixel
    // where the last attempt failed.
    auto shows = [&](const std::vector<std::vector<uint16_t>> &rows, int y0) {
        for (int y = 0; y < 10; ++y)
            for (int x = 300; x < 400; ++x) {
                const std::string pixel = run.control("lcd pixel " + std::to_string(x) + " " + std::to_string(y0 + y));
                if (pixel.rfind("ok ", 0) != 0 || std::stoul(pixel.substr(3), nullptr, 16) != rows[y][x]) {
                    mismatch = std::to_string(x) + "," + std::to_string(y0 + y) + ": " + pixel;
                    return false;
                }
            }
        return true;
    };
    // The trailing spaces draw nothing in this grid, so the pixels to the right of the address are
    // expected to be black.
    const auto network = rendered(std::string("IP: ") + RecoveryRun::kAddress + "            ", 300, 0, 0x8410);
    EXPECT_TRUE(e2e::eventually([&] { return shows(network, 25); })) << "the network line; " << mismatch;
    // "Version: 1.5.0" from "vorn-recovery 1.5.0+962" in /etc/fs-release.
    const auto version = rendered("Version: 1.5.0", 300, 0, 0x8410);
    EXPECT_TRUE(e2e::eventually([&] { return shows(version, 10); })) << "the version line; " << mismatch;
    // Checks go on every five seconds; the line has not changed.
    run.control("lcd stats reset");
    // Six seconds are longer than the interval between two checks, so at least one check falls
    // within the pause.
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(run.control("lcd stats").rfind("ok windows 0 pixel-bytes 0 ", 0), 0u) << run.control("lcd stats");
}
