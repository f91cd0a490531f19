/*
 * Runs the Installer's steps against a temporary root and a fake system, and judges them by the
 * commands they would have run, the status on the screen and the console text. Plain files below
 * the root stand in for disks, partitions, images and /proc/mtd. A test prepares these files and
 * the programs' answers, mounts a source where the step needs one, runs the step, and then looks
 * at the order and number of the commands. The common thread is that checks come before writes: a
 * bad image or partition script must stop a step before flashcp, dd or the writing sfdisk call is
 * reached.
 */
#include "RecoveryTestSupport.hpp"
#include "recovery/Installer.hpp"
#include "recovery/SfdiskPlan.hpp"
#include "utilities/Digest.hpp"

#include <gtest/gtest.h>

using namespace recovery;
using namespace rectest;

namespace {

// A complete installer with its surroundings, made anew for each case so that no command or file
// is left from the one before. The order of the members matters: runner, screen and installer hold
// on to members declared above them, and are destroyed before them. The redraw callback captures
// this, so an object must stay where it was created.
struct Steps {
    TempRoot root;
    ConsoleCapture console;
    FakeSystem system;
    RecordingCanvas canvas;
    Runner runner{system.stub};
    Screen screen{canvas, ""};
    int redraws = 0;
    Installer installer{runner, screen, [this] { ++redraws; }};

    // The commands with the root taken off again, so that tests can compare them with device
    // paths. The stub's own callOptions() still holds paths below the root, but has the same
    // order, so an index found here is valid there.
    std::vector<std::string> calls() const { return system.calls(root.path()); }
    // Counts the commands that begin with prefix. "sfdisk" counts dry runs and real writes alike,
    // while "sfdisk /dev/mmcblk0" leaves out the dry runs, where --no-act stands in between.
    size_t count(const std::string &prefix) const {
        size_t n = 0;
        for (const auto &c : calls())
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    // /proc/mtd with the five recovery partitions of 64 KiB (and one other),
    // the images in folder.
    void recoverySet(const std::string &folder) {
        // The sizes are hexadecimal: 00010000 is 65536 bytes. The images belong in mtd0 and mtd2
        // to mtd5; "uboot env" is the other one and gets no image.
        root.write("/proc/mtd", "dev:    size   erasesize  name\n"
                                "mtd0: 00010000 00001000 \"uboot\"\n"
                                "mtd1: 00010000 00001000 \"uboot env\"\n"
                                "mtd2: 00010000 00001000 \"recovery kernel\"\n"
                                "mtd3: 00010000 00001000 \"recovery dtb light\"\n"
                                "mtd4: 00010000 00001000 \"recovery dtb brooklyn\"\n"
                                "mtd5: 00010000 00001000 \"recovery initramfs\"\n");
        root.write(folder + "/u-boot-vorn.ldr", "boot loader");
        root.write(folder + "/zImage", "kernel");
        // The four bytes at offset 0 are the magic number of a flattened device tree, without
        // which the file is refused as invalid.
        root.image(folder + "/vorn-light.dtb", 100, {{0, "\xD0\x0D\xFE\xED"}});
        root.image(folder + "/vorn-bklyn.dtb", 100, {{0, "\xD0\x0D\xFE\xED"}});
        root.write(folder + "/fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot", "initramfs");
    }
    // Builds a list in the form sha256sum prints: digest, two spaces, bare file name. The digests
    // are taken from the files as they are now, so a file changed after this call no longer
    // matches.
    std::string sums(const std::string &folder, const std::vector<std::string> &names) {
        std::string text;
        for (const auto &name : names) {
            std::vector<uint8_t> digest;
            utils_fileDigest(root.at(folder + "/" + name), digest_e::sha256, digest);
            text += rec_hex(digest.data(), digest.size()) + "  " + name + "\n";
        }
        return text;
    }
};

// What `sfdisk --no-act` prints for four partitions, the first of
// firstSectors sectors.
std::string dryRun(const std::string &disk, int firstSectors) {
    // Only the sector count of the first partition varies; its End column stays as it is, so a
    // size must be read from the Sectors column. Two things make the table harder to read: the
    // "p1: Created" line also begins with a partition's name but stands before "New situation:",
    // and the boot mark of p2 shifts its columns by one.
    return "Disk " + disk +
           ": 64 MiB, 67108864 bytes, 131072 sectors\n"
           "Units: sectors of 1 * 512 = 512 bytes\n\n"
           ">>> Script header accepted.\n" +
           disk +
           "p1: Created a new partition 1 of type 'Linux' and of size 24 MiB.\n\n"
           "New situation:\nDisklabel type: dos\n\n"
           "Device           Boot Start    End Sectors Size Id Type\n" +
           disk + "p1       2048  51199   " + std::to_string(firstSectors) + "  24M 83 Linux\n" + disk +
           "p2 *    51200  67583   16384   8M 83 Linux\n" + disk + "p3      67584  83967   16384   8M 83 Linux\n" +
           disk +
           "p4      83968 116735   32768  16M 83 Linux\n"
           "The partition table is unchanged (--no-act).\n";
}

const std::vector<std::string> kImages = {"u-boot-vorn.ldr", "zImage", "vorn-light.dtb", "vorn-bklyn.dtb",
                                          "fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot"};

} // namespace

// Each case spoils one thing in a good set. If the images were checked one by one while flashing,
// a fault in the last one would leave the recovery system half replaced; so no flashcp may have
// run, whichever image is at fault.
TEST(RecoverySteps, RecoveryImagesAreAllCheckedBeforeAnyIsFlashed) {
    const struct {
        const char *name;
        std::function<void(Steps &)> spoil;
        const char *status;
    } cases[] = {
        {"missing zImage", [](Steps &s) { std::filesystem::remove(s.root.at("/mnt/usb/zImage")); }, "zImage not found"},
        {"empty zImage", [](Steps &s) { s.root.write("/mnt/usb/zImage", ""); }, "zImage does not fit"},
        {"oversized initramfs",
         [](Steps &s) { s.root.image("/mnt/usb/fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot", 0x10001); },
         "fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot does not fit"},
        {"foreign device tree", [](Steps &s) { s.root.write("/mnt/usb/vorn-bklyn.dtb", "not a tree"); },
         "vorn-bklyn.dtb invalid"},
        {"tampered image",
         [](Steps &s) {
             // The list has to be made first, from the intact image; made after the change it
             // would match the changed kernel.
             s.root.write("/mnt/usb/SHA256SUMS", s.sums("/mnt/usb", kImages));
             s.root.write("/mnt/usb/zImage", "kernel, changed");
         },
         "zImage SHA-256 mismatch"},
        {"unlisted image",
         [](Steps &s) {
             // Once a list exists it must name every image to be flashed. Without any list the
             // images are accepted, as the failing flashcp case in the next test shows.
             s.root.write("/mnt/usb/SHA256SUMS",
                          s.sums("/mnt/usb", {"u-boot-vorn.ldr", "zImage", "vorn-light.dtb", "vorn-bklyn.dtb"}));
         },
         "fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot not in SHA256SUMS"},
        {"garbage list", [](Steps &s) { s.root.write("/mnt/usb/SHA256SUMS", "garbage"); }, "SHA256SUMS unreadable"},
        {"no /proc/mtd", [](Steps &s) { std::filesystem::remove(s.root.at("/proc/mtd")); }, "Failed"},
        {"no recovery partition", [](Steps &s) { s.root.write("/proc/mtd", "mtd0: 100 10 \"other\"\n"); }, "Failed"},
    };
    for (const auto &c : cases) {
        Steps s;
        s.recoverySet("/mnt/usb");
        c.spoil(s);
        // The mount itself only reaches the fake system; the images already lie in the folder
        // below the root.
        ASSERT_EQ(s.installer.mountUsb(), 0);
        EXPECT_EQ(s.installer.installRecoveryOs(), -1) << c.name;
        EXPECT_EQ(s.count("flashcp"), 0u) << c.name;
        EXPECT_EQ(s.screen.status(), c.status) << c.name;
        EXPECT_EQ(s.screen.statusColour(), colour::red) << c.name;
    }
}

TEST(RecoverySteps, RecoveryImagesOfTheDataPartitionGoOnlyAfterEveryPartitionWasWritten) {
    {
        Steps s;
        s.recoverySet("/mnt/data");
        s.root.write("/mnt/data/SHA256SUMS", s.sums("/mnt/data", kImages));
        ASSERT_EQ(s.installer.mountData(), 0);
        EXPECT_EQ(s.installer.installRecoveryOs(), 0);
        const auto calls = s.calls();
        EXPECT_TRUE(contains(calls, "flashcp /mnt/data/u-boot-vorn.ldr /dev/mtd0"));
        EXPECT_TRUE(contains(calls, "flashcp /mnt/data/fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot /dev/mtd5"));
        EXPECT_EQ(s.count("flashcp"), 5u);
        // The initramfs is flashed last, so the removal of zImage has to come after it. If images
        // were removed one at a time, a later failure would leave an incomplete set on the data
        // partition.
        EXPECT_GT(indexOf(calls, "rm /mnt/data/zImage"), indexOf(calls, "flashcp /mnt/data/fs-ramdisk"));
        EXPECT_EQ(s.count("rm /mnt/data/"), 5u);
        EXPECT_NE(s.console.text().find("-- Flashing partition 5/5 --"), std::string::npos);
        EXPECT_EQ(s.screen.status(), "Success");
    }
    {
        Steps s;
        s.recoverySet("/mnt/data");
        // Every flashcp call now fails. The step still goes on to the other partitions, but keeps
        // all five images, so that the flash can be tried again.
        s.system.failing["flashcp"] = 1;
        ASSERT_EQ(s.installer.mountData(), 0);
        EXPECT_EQ(s.installer.installRecoveryOs(), -1);
        EXPECT_EQ(s.count("flashcp"), 5u); // every partition is tried
        EXPECT_EQ(s.count("rm /mnt/data/"), 0u);
        EXPECT_EQ(s.screen.status(), "Failed");
    }
}

TEST(RecoverySteps, E2fsckStatusesUpToThreeSucceed) {
    // The status is a sum of flags: 1 for errors corrected, 2 for a reboot advised, 4 for errors
    // left, 8 for an operational error. So 3 means corrected with a reboot advised and still
    // succeeds, while 12 is 8 + 4 and fails.
    for (const int status : {0, 1, 2, 3, 4, 8, 12}) {
        Steps s;
        for (const char *p : {"/dev/mmcblk0p1", "/dev/mmcblk0p2", "/dev/mmcblk0p3"})
            s.root.write(p, "");
        s.system.failing["e2fsck"] = status;
        EXPECT_EQ(s.installer.checkFilesystems(), status < 4 ? 0 : -1) << status;
        // p1 is the root and is left out, and p4 does not exist here, which leaves p2 and p3. Both
        // are checked even when the first one fails.
        EXPECT_EQ(s.count("e2fsck -fp /dev/mmcblk0p"), 2u); // every data partition, not the root
        EXPECT_EQ(s.console.text().find("reboot is advised") != std::string::npos, (status & 2) != 0 && status < 4)
            << status;
    }
    Steps none;
    // Nothing to check counts as a failure, so that a missing disk does not look like a clean one.
    EXPECT_EQ(none.installer.checkFilesystems(), -1); // no partition at all
}

TEST(RecoverySteps, APartitionTheScriptCreatedIsFormattedWhateverItsKeepMark) {
    Steps s;
    s.root.image("/dev/mmcblk0", 4096);
    for (const char *p : {"/dev/mmcblk0p1", "/dev/mmcblk0p2", "/dev/mmcblk0p3"})
        s.root.image(p, 4096);
    // An ext4 superblock starts at byte 1024 and has its magic number 56 bytes in, at 1080, low
    // byte first. The 2048 bytes reach past it and fit into the first partition.
    s.root.image("/mnt/usb/fs-orvex-vorn.ext4", 2048, {{1080, "\x53\xEF"}});
    s.root.write("/mnt/usb/vorn-partitions.txt", "label: dos\n,1M\n,1M\n,1M\n,\n");
    // sfdisk's dry run gives four partitions; partprobe lays out the fourth.
    s.system.stub.setHandler([&s](const std::vector<std::string> &argv) {
        if (argv[0] == "partprobe")
            s.root.image("/dev/mmcblk0p4", 4096);
        orvex::CommandResult result{0, "", "", false};
        if (argv[0] == "sfdisk" && argv[1] == "--no-act")
            result.output = dryRun(s.root.at("/dev/mmcblk0"), 8);
        return result;
    });
    ASSERT_EQ(s.installer.mountUsb(), 0);
    ASSERT_TRUE(s.installer.checkFlashSet());
    // This has to run before installFilesystem: p4 appears only during this step, and that is how
    // it comes to be formatted.
    ASSERT_EQ(s.installer.installPartitions(), 0);
    ASSERT_EQ(s.installer.installFilesystem(), 0);
    const auto calls = s.calls();
    EXPECT_LT(indexOf(calls, "sfdisk --no-act /dev/mmcblk0"), indexOf(calls, "sfdisk /dev/mmcblk0"));
    EXPECT_EQ(*s.system.stub.callOptions()[indexOf(calls, "sfdisk /dev/mmcblk0")].inputFile,
              s.root.at("/mnt/usb/vorn-partitions.txt"));
    EXPECT_TRUE(contains(calls, "mkfs -t ext4 /dev/mmcblk0p4"));
    // p2 and p3 were there before and are kept; p4 is the single partition to be formatted.
    EXPECT_EQ(s.count("mkfs"), 1u);
    EXPECT_TRUE(contains(calls, "tune2fs -L vorn-data /dev/mmcblk0p4"));
    const size_t mkfs = size_t(indexOf(calls, "mkfs"));
    // mkfs may ask before it goes on, and nobody is there to answer, so the answers are fed to it
    // as input.
    EXPECT_EQ(s.system.stub.callOptions()[mkfs].inputText->substr(0, 2), "y\n");
    // Nothing is removed from a stick.
    EXPECT_EQ(s.count("rm /mnt/usb"), 0u);
}

TEST(RecoverySteps, TheRootImageIsCheckedReadOnlyOnceBeforeAnythingIsWritten) {
    // e2fsck -fn's status on the image file: 4 and above (errors left, or
    // no check at all) stop the flash before the eMMC is touched.
    for (const int status : {0, 1, 4, 8, 12}) {
        SCOPED_TRACE(status);
        Steps s;
        s.root.image("/dev/mmcblk0", 4096);
        for (const char *p : {"/dev/mmcblk0p1", "/dev/mmcblk0p2", "/dev/mmcblk0p3", "/dev/mmcblk0p4"})
            s.root.image(p, 4096);
        s.root.image("/mnt/usb/fs-orvex-vorn.ext4", 2048, {{1080, "\x53\xEF"}});
        s.root.write("/mnt/usb/vorn-partitions.txt", "label: dos\n,1M\n,1M\n,1M\n,\n");
        // Only the check of the image file, with -fn, gets the status under test; other programs
        // succeed, so a stop can come from nothing else.
        s.system.stub.setHandler([&s, status](const std::vector<std::string> &argv) {
            orvex::CommandResult result{0, "", "", false};
            if (argv[0] == "e2fsck" && argv[1] == "-fn")
                result.status = status;
            if (argv[0] == "sfdisk" && argv[1] == "--no-act")
                result.output = dryRun(s.root.at("/dev/mmcblk0"), 8);
            return result;
        });
        ASSERT_EQ(s.installer.mountUsb(), 0);
        // A status of 1 still counts as sound; the limit is the same as for the data partitions.
        const bool sound = status < 4;
        ASSERT_EQ(s.installer.checkFlashSet(), sound);
        EXPECT_TRUE(contains(s.calls(), "e2fsck -fn /mnt/usb/fs-orvex-vorn.ext4"));
        // For an unsound image checkFlashSet has already failed. Calling the next step anyway
        // shows that it does not rely on the caller having heeded that answer.
        if (!sound) {
            EXPECT_NE(s.console.text().find("Error: e2fsck -fn /mnt/usb/fs-orvex-vorn.ext4 => " + std::to_string(status)),
                      std::string::npos);
            // installFilesystem on its own refuses the image as well.
            EXPECT_EQ(s.installer.installFilesystem(), -1);
            EXPECT_EQ(s.count("dd"), 0u);
            EXPECT_EQ(s.count("sfdisk /dev/mmcblk0"), 0u);
            continue;
        }
        ASSERT_EQ(s.installer.installPartitions(), 0);
        ASSERT_EQ(s.installer.installFilesystem(), 0);
        // All three steps need a sound image, yet the check runs once: its good result is kept
        // from checkFlashSet on.
        EXPECT_EQ(s.count("e2fsck -fn"), 1u); // once for the whole flash
        EXPECT_LT(indexOf(s.calls(), "e2fsck -fn"), indexOf(s.calls(), "sfdisk /dev/mmcblk0"));
    }
}

TEST(RecoverySteps, AGarbagePartitionScriptWritesNothing) {
    // These three are turned away by the installer itself, before even a dry run. The E of the
    // last one is written as \x45 because a plain E after \x7f would be read as one more hex
    // digit.
    for (const std::string &script :
         {std::string("garbage\n"), std::string(5000, '\n'), std::string("\x7f\x45LF", 4)}) {
        Steps s;
        s.root.image("/dev/mmcblk0", 4096);
        s.root.write("/mnt/usb/vorn-partitions.txt", script);
        ASSERT_EQ(s.installer.mountUsb(), 0);
        EXPECT_EQ(s.installer.installPartitions(), -1);
        EXPECT_EQ(s.count("sfdisk"), 0u);
        EXPECT_EQ(s.screen.status(), "vorn-partitions.txt invalid");
    }
    // Four lines of text get past the installer's own check, so here sfdisk has to judge them. The
    // single sfdisk call is the dry run; its failure ends the step before the table is written.
    Steps refused; // sfdisk's dry run refuses it
    refused.root.image("/dev/mmcblk0", 4096);
    refused.root.write("/mnt/usb/vorn-partitions.txt", "a\nb\nc\nd\n");
    refused.system.failing["sfdisk"] = 1;
    ASSERT_EQ(refused.installer.mountUsb(), 0);
    EXPECT_EQ(refused.installer.installPartitions(), -1);
    EXPECT_EQ(refused.count("sfdisk"), 1u);
    EXPECT_EQ(refused.count("partprobe"), 0u);
}

TEST(RecoverySteps, TheStickIsMountedReadOnlyAndTheFirstPartitionIsTheFallback) {
    Steps s;
    s.system.stub.setHandler([](const std::vector<std::string> &argv) {
        // The device is the fourth argument, after mount, -o and the options. The name is tested
        // first, so argv[3] is not read for a shorter command. The path carries the root, which is
        // taken from ORVEX_ROOT; 32 is mount's status for a failed mount.
        const bool sda = argv[0] == "mount" && argv[3] == std::string(std::getenv("ORVEX_ROOT")) + "/dev/sda";
        return orvex::CommandResult{sda ? 32 : 0, "", "", false};
    });
    ASSERT_EQ(s.installer.mountUsb(), 0);
    const auto calls = s.calls();
    EXPECT_TRUE(contains(calls, "mount -o ro,nosuid,nodev,noexec /dev/sda /mnt/usb"));
    EXPECT_EQ(calls.back(), "mount -o ro,nosuid,nodev,noexec /dev/sda1 /mnt/usb");
    s.installer.releaseSource();
    // rm -d removes a folder only when it is empty, so files on a stick that is still mounted
    // there would survive it.
    EXPECT_EQ(s.calls().back(), "rm -d /mnt/usb");

    Steps none;
    none.system.failing["mount"] = 32;
    EXPECT_EQ(none.installer.mountUsb(), -1);
    EXPECT_EQ(none.screen.status(), "No USB found");
    // After a failed mount no source is left set that a later step could install from.
    EXPECT_EQ(none.installer.source(), nullptr);
}

TEST(RecoverySteps, AFailingControllerScriptStillRedraws) {
    Steps s;
    s.system.failing["/etc/init.d/flash-mcus-recovery.sh"] = 2;
    EXPECT_EQ(s.installer.installMcus(), -1);
    // The redraw callback runs once although the script failed.
    EXPECT_EQ(s.redraws, 1);
    EXPECT_EQ(s.screen.status(), "Failed");
    EXPECT_NE(s.console.text().find("Error: /etc/init.d/flash-mcus-recovery.sh -f => 2\n"), std::string::npos);
}

TEST(RecoverySteps, TheDryRunsTableDecidesBeforeTheTableIsWritten) {
    const std::string disk = "/r/dev/mmcblk0";
    const auto plan = rec_parseSfdiskPlan(dryRun(disk, 49152), disk);
    ASSERT_TRUE(plan);
    // The plan holds each partition's size in bytes, in table order: 49152 sectors of 512 bytes
    // are 25165824, the 24 MiB of the table.
    EXPECT_EQ(*plan, (std::vector<uint64_t>{49152u * 512, 16384u * 512, 16384u * 512, 32768u * 512}));
    // A missing "New situation:" heading or a row whose numbers cannot be read gives no plan at
    // all. A heading without rows is a valid plan with no partitions.
    EXPECT_FALSE(rec_parseSfdiskPlan("Units: sectors of 1 * 512 = 512 bytes\n", disk));
    EXPECT_FALSE(rec_parseSfdiskPlan("New situation:\n" + disk + "p1 2048 x\n", disk));
    EXPECT_EQ(rec_parseSfdiskPlan("New situation:\n", disk)->size(), 0u);

    // A root image larger than the new first partition: the table stays.
    Steps s;
    s.root.image("/dev/mmcblk0", 4096);
    // The image has 8192 bytes, but the planned first partition only 8 * 512 = 4096. The existing
    // table must survive this, as the new one could not hold the root image.
    s.root.image("/mnt/usb/fs-orvex-vorn.ext4", 8192, {{1080, "\x53\xEF"}});
    s.root.write("/mnt/usb/vorn-partitions.txt", "label: dos\n,1M\n,1M\n,1M\n,\n");
    s.system.stub.setHandler([&s](const std::vector<std::string> &argv) {
        orvex::CommandResult result{0, "", "", false};
        if (argv[0] == "sfdisk" && argv[1] == "--no-act")
            result.output = dryRun(s.root.at("/dev/mmcblk0"), 8);
        return result;
    });
    ASSERT_EQ(s.installer.mountUsb(), 0);
    // checkFlashSet was not called before, so this step finds the mismatch on its own, from the
    // dry run's output.
    EXPECT_EQ(s.installer.installPartitions(), -1);
    EXPECT_EQ(s.screen.status(), "fs-orvex-vorn.ext4 too large");
    EXPECT_EQ(s.count("sfdisk /dev/mmcblk0"), 0u);
    EXPECT_EQ(s.count("partprobe"), 0u);
}
