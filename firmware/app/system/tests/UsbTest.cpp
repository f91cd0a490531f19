// USB sticks: names from scripted blkid output, mounts recorded by the
// command runner stub, unmounts and folder removal recorded by the system
// seam, under a private root with /dev entries as plain files.
#include "SystemTestSupport.hpp"

#include "app/system_ops.hpp"
#include "app/usb.hpp"

#include <log/testing/LogCapture.hpp>
#include <utilities/CommandRunner.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using orvex::CommandResult;
using orvex::log::testing::LogCapture;

class UsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        usb_reset();
        orvex::setCommandRunner(&m_runner);
        app::setSystemOps(&m_ops);
        fs::create_directories(m_root / "/dev");
        m_runner.setHandler([this](const std::vector<std::string> &argv) {
            if (argv[0] == "blkid")
                return CommandResult{0, m_blkid, ""};
            if (argv[0] == "mount")
                return CommandResult{m_mountStatus, "", ""};
            return CommandResult{0, "", ""};
        });
    }
    void TearDown() override {
        orvex::setCommandRunner(nullptr);
        app::setSystemOps(nullptr);
        usb_reset();
    }
    void plug(const std::string &name) { m_root.write("/dev/" + name, ""); }
    void unplug(const std::string &name) { fs::remove(m_root / ("/dev/" + name)); }

    std::vector<std::string> mounts() const {
        std::vector<std::string> out;
        for (const auto &call : m_runner.calls())
            if (call[0] == "mount")
                out.push_back(orvex::commandText(call));
        return out;
    }
    std::string mountCall(const std::string &device, const std::string &folder) const {
        return "mount -o nosuid,nodev,noexec " + m_root.path() + "/dev/" + device + " " + m_root.path() +
               "/mnt/data/public/usb/" + folder;
    }

    systest::TempRoot m_root;
    LogCapture m_log;
    orvex::CommandRunnerStub m_runner;
    app::SystemOpsStub m_ops;
    std::string m_blkid;
    int m_mountStatus = 0;
};

TEST_F(UsbTest, FolderNameFromLabelUuidOrDevice) {
    m_blkid = "/dev/sdb1: LABEL=\"MY STICK\" UUID=\"1234-ABCD\" TYPE=\"vfat\"\n"
              "/dev/sdc1: UUID=\"1234-ABCD\" TYPE=\"vfat\"\n"
              "/dev/sdd1: TYPE=\"vfat\" PARTUUID=\"77\"\n";
    for (const char *name : {"sdb1", "sdc1", "sdd1"})
        plug(name);
    usb_mainLoopRound();
    const std::vector<std::string> got = mounts();
    EXPECT_EQ(got.size(), 3u);
    for (const auto &expected :
         {mountCall("sdb1", "MY_STICK"), mountCall("sdc1", "1234-ABCD"), mountCall("sdd1", "sdd1")})
        EXPECT_NE(std::find(got.begin(), got.end(), expected), got.end()) << expected;
    EXPECT_TRUE(fs::is_directory(m_root / "/mnt/data/public/usb/MY_STICK"));
    EXPECT_TRUE(m_log.contains("mounting usb: /dev/sdb1 -> /mnt/data/public/usb/MY_STICK"));
}

TEST_F(UsbTest, HostileLabelsStayOneHarmlessFolderName) {
    const std::string longLabel(300, 'L');
    struct Case {
        std::string label;
        std::string folder;
    } cases[] = {
        {"$(reboot)", "reboot"},
        {"../../etc", "....etc"},
        {"..", ""},
        {"a;rm -rf /;b", "arm_-rf_b"},
        {"`x`|y&z", "xyz"},
        {"\\\"quoted", ""}, // blkid's escaped quote ends the label at the backslash
        {longLabel, std::string(255, 'L')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(usb_nameFromBlkid("/dev/sdb1: LABEL=\"" + c.label + "\" TYPE=\"vfat\"\n", "/dev/sdb1"), c.folder);
    }
    // Only the device's own line counts, not a label that names it.
    EXPECT_EQ(usb_nameFromBlkid("/dev/sdc1: LABEL=\"/dev/sdb1: LABEL=\"evil\"\n", "/dev/sdb1"), "");
    // Without a usable name the device name is the folder, never the usb folder itself.
    m_blkid = "/dev/sdb1: LABEL=\"..\"\n";
    plug("sdb1");
    usb_mainLoopRound();
    ASSERT_EQ(mounts().size(), 1u);
    EXPECT_EQ(mounts()[0], mountCall("sdb1", "sdb1"));
}

TEST_F(UsbTest, TwoSticksWithOneLabelGetTwoFolders) {
    m_blkid = "/dev/sdb1: LABEL=\"DATA\"\n/dev/sdc1: LABEL=\"DATA\"\n";
    plug("sdb1");
    usb_mainLoopRound();
    plug("sdc1");
    usb_mainLoopRound();
    ASSERT_EQ(mounts().size(), 2u);
    EXPECT_EQ(mounts()[0], mountCall("sdb1", "DATA"));
    EXPECT_EQ(mounts()[1], mountCall("sdc1", "DATA_sdc1"));
}

TEST_F(UsbTest, FailedMountKeepsTheSlotFreeAndRemovesTheFolder) {
    m_blkid = "/dev/sdb1: LABEL=\"BROKEN\"\n";
    m_mountStatus = 32;
    plug("sdb1");
    usb_mainLoopRound();
    EXPECT_FALSE(usb_slot(0).mounted);
    EXPECT_FALSE(fs::exists(m_root / "/mnt/data/public/usb/BROKEN"));
    EXPECT_TRUE(m_log.contains("mounting usb: /dev/sdb1 failed"));
    // The next round tries again; once mount works the stick is mounted.
    m_mountStatus = 0;
    usb_mainLoopRound();
    EXPECT_TRUE(usb_slot(0).mounted);
    EXPECT_EQ(mounts().size(), 2u);
}

TEST_F(UsbTest, SlotsPartitionsAndDisks) {
    m_blkid = "";
    // A disk with two partitions: both partitions, not the disk. A disk
    // without partitions: the disk. Odd names are no sticks.
    for (const char *name : {"sda", "sda1", "sda2", "sdb", "sdx9$(x)", "sd1", "sr0", "sdaa1x"})
        plug(name);
    fs::create_directories(m_root / "/dev/sdc"); // a folder is no device
    usb_mainLoopRound();
    std::vector<std::string> got = mounts();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(
        got, (std::vector<std::string>{mountCall("sda1", "sda1"), mountCall("sda2", "sda2"), mountCall("sdb", "sdb")}));
    // A second round mounts nothing again.
    usb_mainLoopRound();
    EXPECT_EQ(mounts().size(), 3u);

    // Five slots: the sixth stick waits.
    for (const char *name : {"sdd1", "sde1", "sdf1"})
        plug(name);
    usb_mainLoopRound();
    EXPECT_EQ(mounts().size(), 5u);
    for (unsigned i = 0; i < kUsbSlots; ++i)
        EXPECT_TRUE(usb_slot(i).mounted);
}

TEST_F(UsbTest, RemovedStickIsUnmountedAndStaleFoldersGoLater) {
    m_blkid = "/dev/sdb1: LABEL=\"STICK\"\n";
    plug("sdb1");
    usb_mainLoopRound();
    ASSERT_TRUE(usb_slot(0).mounted);
    // Left-overs of an earlier run: an empty folder and one that holds data.
    fs::create_directories(m_root / "/mnt/data/public/usb/old-empty");
    m_root.write("/mnt/data/public/usb/old-full/keep.txt", "data");

    unplug("sdb1");
    usb_mainLoopRound();
    EXPECT_FALSE(usb_slot(0).mounted);
    EXPECT_TRUE(m_log.contains("unmounted 0 usb"));
    EXPECT_FALSE(fs::exists(m_root / "/mnt/data/public/usb/STICK"));
    const std::string stick = "umount -l " + m_root.path() + "/mnt/data/public/usb/STICK";
    EXPECT_EQ(m_ops.calls(), std::vector<std::string>{stick});

    // The clean-up waits about 100 rounds (10 s of the main loop).
    for (int i = 0; i < 98; ++i)
        usb_mainLoopRound();
    EXPECT_TRUE(fs::exists(m_root / "/mnt/data/public/usb/old-empty"));
    usb_mainLoopRound();
    usb_mainLoopRound();
    EXPECT_TRUE(m_log.contains("Check for unused dir in /mnt/data/public/usb/"));
    EXPECT_FALSE(fs::exists(m_root / "/mnt/data/public/usb/old-empty"));
    EXPECT_TRUE(fs::exists(m_root / "/mnt/data/public/usb/old-full/keep.txt"));
    EXPECT_TRUE(m_log.contains("Unmount and remove /mnt/data/public/usb/old-full"));
}

TEST_F(UsbTest, BlkidMissingStillMountsUnderTheDeviceName) {
    m_runner.setHandler([](const std::vector<std::string> &argv) {
        return argv[0] == "blkid" ? CommandResult{127, "", ""} : CommandResult{0, "", ""};
    });
    plug("sdb1");
    usb_mainLoopRound();
    EXPECT_TRUE(m_log.contains("executing blkid"));
    ASSERT_EQ(mounts().size(), 1u);
    EXPECT_EQ(mounts()[0], mountCall("sdb1", "sdb1"));
}

} // namespace

namespace {

// In a simulated run the real seam records through the stand-ins instead of
// unmounting or signalling anything on the host.
TEST(SystemOpsTest, SimulatedRunGoesThroughTheStandIns) {
    orvex::CommandRunnerStub runner;
    orvex::setCommandRunner(&runner);
    ::setenv("ORVEX_COMMAND_DIR", "/nonexistent-standins", 1);
    app::SystemOps ops;
    EXPECT_EQ(ops.detachUnmount("/tmp/x/usb/STICK"), 0);
    EXPECT_EQ(ops.kill(4242, SIGTERM), 0);
    EXPECT_EQ(ops.kill(1, SIGTERM), EINVAL); // never init, a group or everyone
    EXPECT_EQ(ops.kill(-1, SIGTERM), EINVAL);
    ::unsetenv("ORVEX_COMMAND_DIR");
    orvex::setCommandRunner(nullptr);
    std::vector<std::string> calls;
    for (const auto &c : runner.calls())
        calls.push_back(orvex::commandText(c));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"umount -l /tmp/x/usb/STICK", "kill -" + std::to_string(SIGTERM) + " 4242"}));
}

} // namespace
