/*
 * Checks how a Runner turns a Command into a program call, against a stub that records the calls
 * and answers with prepared results, so no real program runs. A command with an unknown program or
 * too long a text never reaches the stub; for the others, absolute paths are first moved below the
 * temporary root. Both runCommand and runQuiet answer 0 or -1, but when a program fails only
 * runCommand says so on the console.
 */
#include "recovery/Runner.hpp"
#include "RecoveryTestSupport.hpp"

#include <gtest/gtest.h>

using namespace recovery;
using namespace rectest;

TEST(RecoveryRunner, PathsGoBelowTheRootAndTheConsoleShowsTheDeviceText) {
    TempRoot root;
    orvex::CommandRunnerStub stub;
    Runner runner(stub);
    // The path behind a key is moved as well: if=/mnt/usb/... gets the root right after the equals
    // sign. In bs=1M nothing starts with a slash, so it stays.
    Command dd{{"dd", "if=/mnt/usb/fs-orvex-vorn.ext4", "of=/dev/mmcblk0p1", "bs=1M"}, {}};
    EXPECT_EQ(runner.runCommand(dd), 0);
    Command sfdisk{{"sfdisk", "/dev/mmcblk0"}, {}};
    sfdisk.options.inputFile = "/mnt/usb/vorn-partitions.txt";
    EXPECT_EQ(runner.runQuiet(sfdisk), 0);
    EXPECT_EQ(runner.runCommand({{"/etc/init.d/flash-mcus-recovery.sh", "-f", "relative"}, {}}), 0);

    const auto calls = stub.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"dd", "if=" + root.path() + "/mnt/usb/fs-orvex-vorn.ext4",
                                                  "of=" + root.path() + "/dev/mmcblk0p1", "bs=1M"}));
    EXPECT_EQ(calls[1][1], root.path() + "/dev/mmcblk0");
    // The input file travels in the options, not among the arguments, so it has to be moved below
    // the root separately.
    EXPECT_EQ(*stub.callOptions()[1].inputFile, root.path() + "/mnt/usb/vorn-partitions.txt");
    // The program keeps its name (the command folder's stand-in has it); a relative argument stays.
    EXPECT_EQ(calls[2], (std::vector<std::string>{"/etc/init.d/flash-mcus-recovery.sh", "-f", "relative"}));

    EXPECT_EQ(commandLine(sfdisk), "sfdisk /dev/mmcblk0 < /mnt/usb/vorn-partitions.txt");
    Command mkfs{{"mkfs", "-t", "ext4", "/dev/mmcblk0p3"}, {}};
    mkfs.options.inputText = "y\n";
    EXPECT_EQ(commandLine(mkfs), "yes | mkfs -t ext4 /dev/mmcblk0p3");
}

TEST(RecoveryRunner, FailuresPrintOnlyFromRunCommand) {
    TempRoot root;
    ConsoleCapture console;
    orvex::CommandRunnerStub stub;
    stub.setResult("e2fsck", {4, "", "", false});
    Runner runner(stub);
    // The program's 4 comes back as -1; the number itself survives only in runCommand's console
    // line.
    EXPECT_EQ(runner.runQuiet({{"e2fsck", "-fp", "/dev/mmcblk0p2"}, {}}), -1);
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(runner.runCommand({{"e2fsck", "-fp", "/dev/mmcblk0p2"}, {}}), -1);
    EXPECT_EQ(console.text(), "Error: e2fsck -fp /dev/mmcblk0p2 => 4\n");
}

// A command whose exit status was lost is not known to have worked: it
// fails, and the console says the status was lost, not a program's 127.
TEST(RecoveryRunner, ALostExitStatusIsNeitherSuccessNorAProgramsOwn127) {
    TempRoot root;
    ConsoleCapture console;
    orvex::CommandRunnerStub stub;
    orvex::CommandResult lost;
    lost.statusLost = true;
    stub.setResult("e2fsck", lost);
    Runner runner(stub);
    EXPECT_EQ(runner.runQuiet({{"e2fsck", "-fp", "/dev/mmcblk0p2"}, {}}), -1);
    EXPECT_EQ(runner.runCommand({{"e2fsck", "-fp", "/dev/mmcblk0p2"}, {}}), -1);
    EXPECT_EQ(console.text(), "Error: e2fsck -fp /dev/mmcblk0p2 => exit status lost, outcome not known\n");
}

TEST(RecoveryRunner, ACommandTooLongIsRefusedNotCut) {
    TempRoot root;
    ConsoleCapture console;
    orvex::CommandRunnerStub stub;
    Runner runner(stub);
    // "flashcp " + path + " /dev/mtd1" is 255 characters: still runs.
    const std::string fits = "/mnt/usb/" + std::string(255 - 8 - 10 - 9, 'a');
    // The subtracted numbers are the lengths of "flashcp ", " /dev/mtd1" and "/mnt/usb/", which
    // leaves 228 letters. The limit counts the device text: with the root in front the path is
    // longer, and the command still runs.
    EXPECT_EQ(runner.runCommand({{"flashcp", fits, "/dev/mtd1"}, {}}), 0);
    EXPECT_EQ(stub.calls().size(), 1u);
    EXPECT_EQ(runner.runCommand({{"flashcp", fits + "a", "/dev/mtd1"}, {}}), -1);
    // With " >/dev/null" the quiet runner's line no longer fits either.
    EXPECT_EQ(runner.runQuiet({{"flashcp", fits, "/dev/mtd1"}, {}}), -1);
    EXPECT_EQ(stub.calls().size(), 1u);
    EXPECT_NE(console.text().find("refused"), std::string::npos);
}

TEST(RecoveryRunner, DeviceStatusIsAByteWriteOfRegister0x23) {
    TempRoot root;
    orvex::CommandRunnerStub stub;
    Runner runner(stub);
    runner.setDeviceStatus(5);
    runner.setDeviceStatus(8);
    ASSERT_EQ(stub.calls().size(), 2u);
    // The value is written as two hex digits, so 5 becomes 0x05.
    EXPECT_EQ(stub.calls()[0], (std::vector<std::string>{"i2cset", "-y", "1", "0x62", "0x23", "0x05"}));
    EXPECT_EQ(stub.calls()[1].back(), "0x08");
}

TEST(RecoveryRunner, AProgramOutsideTheToolsListIsRefused) {
    TempRoot root;
    ConsoleCapture console;
    orvex::CommandRunnerStub stub;
    Runner runner(stub);
    // Names must match exactly: dd runs but /bin/dd does not, and the controller script is known
    // only by its full path.
    for (const char *program : {"sh", "/bin/dd", "flash-mcus-recovery.sh"})
        EXPECT_EQ(runner.runCommand({{program, "-c", "true"}, {}}), -1) << program;
    EXPECT_TRUE(stub.calls().empty());
    EXPECT_NE(console.text().find("Error: command refused, sh is not among the tool's programs"), std::string::npos);
}
