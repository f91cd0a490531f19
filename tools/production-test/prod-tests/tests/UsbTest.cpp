/*
 * Tests the USB check from the parsing of device names up to the full copy test, with no real
 * sticks or commands. Sticks plays the system: it answers lsblk, udevadm, mount and umount, and
 * represents each stick by a folder whose files move into the mount point and back. runUsb
 * installs it as the fixture's command handler, runs TEST_usb_execute and returns the captured
 * output. The tests then compare verdict lines, copied files, slept time and the recorded
 * commands.
 */
#include <gtest/gtest.h>
#include <map>

#include "ProdTestSupport.hpp"
#include "test_usb.hpp"

namespace fs = std::filesystem;

TEST(UsbNames, OnlySdLettersDigitsOnePerDiskFirstPartitionPreferred) {
    struct Case {
        const char *output;
        std::vector<std::string> names;
    };
    // The tree marks that lsblk draws before partitions are stripped and the result is sorted.
    // Each disk gives one name: sdc with sdc2 and sdc1 gives sdc1, while sdc2 alone gives the disk
    // sdc. The fourth row holds only names to refuse, such as ones with a foreign character, a
    // capital letter, no letter after sd, or too many characters.
    const Case cases[] = {
        {"NAME MAJ:MIN RM SIZE RO TYPE MOUNTPOINT\nsdb 8:16 1 7.5G 0 disk\n\xe2\x94\x94\xe2\x94\x80sdb1 8:17 1 7.5G 0 "
         "part /media/sdb1\nsda 8:0 1 3G 0 disk\n",
         {"sda", "sdb1"}},
        {"sdc\n|-sdc2\n`-sdc1\nsdaa\n", {"sdaa", "sdc1"}},
        {"sdc2\n", {"sdc"}},
        {"sda;x\nsd\nsda1;rm\n/dev/sdb\nxsdc\nsdA\nsdd-1\nsdabcdefg1\nsde1x\n", {}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(usb_namesFromLsblk(c.output), c.names) << c.output;
    // 26 * 2 = 52 different disks, more than the limit, so the list must be cut to exactly
    // kUsbMaxPartitions.
    std::string many;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'b'; ++b)
            many += std::string("sd") + a + b + "\n";
    EXPECT_EQ(usb_namesFromLsblk(many).size(), kUsbMaxPartitions);
    // The bus in the path decides the port: usb1 is OTG, usb2 is HS, and a path without a USB bus
    // is unknown.
    EXPECT_EQ(usb_portFromPath("/devices/platform/soc/usb1/1-1/host0/block/sda"), eUSB_port_otg);
    EXPECT_EQ(usb_portFromPath("/devices/usb2/2-1/block/sdb"), eUSB_port_hs);
    EXPECT_EQ(usb_portFromPath("/devices/pci0000:00/ata1/block/sdc"), eUSB_port_unknown);
}

namespace {

// Sticks as folders below the root: mount moves a stick's files into the
// mount point, umount moves them back (what a remount shows).
struct Sticks {
    // An empty bus makes udevadm answer with no path, and an empty mountPoint means the stick is
    // not mounted.
    struct Stick {
        std::string bus;
        std::string folder;
        std::string mountPoint;
    };
    std::map<std::string, Stick> sticks; // by device name
    std::string lsblk;
    bool mountComplains = false;
    bool corruptOnUmount = false;
    // Every mount command with arguments, including refused ones, for the checks on options and
    // mount points.
    std::vector<std::vector<std::string>> mounts;

    // Creates the stick's folder, registers it as unmounted and adds its line to the lsblk answer,
    // all under the same device name.
    void add(prodtest::ProdFixture &fixture, const std::string &name, const std::string &bus) {
        const std::string folder = fixture.path("/sticks/" + name);
        fs::create_directories(folder);
        sticks[name] = {bus, folder, ""};
        lsblk += name + " 8:0 1 7.5G 0 disk\n";
    }

    // Renaming works only within one file system, so stick folders and mount points both have to
    // lie below the fixture's root.
    static void moveAll(const std::string &from, const std::string &to) {
        for (const auto &entry : fs::directory_iterator(from))
            fs::rename(entry.path(), to + "/" + entry.path().filename().string());
    }

    // Answers one command from its argument list. Without an error branch the exit code is 0, and
    // a program not handled here succeeds with no output.
    orvex::CommandResult handle(const std::vector<std::string> &argv) {
        orvex::CommandResult result{0, "", "", false};
        const std::string &program = argv[0];
        if (program == "lsblk") {
            result.output = lsblk;
        } else if (program == "udevadm") {
            // substr(5) removes "/dev/" to get the key of the map. An unknown stick or one without
            // a bus leaves the output empty, so its port cannot be determined.
            const auto it = sticks.find(argv.back().substr(5));
            if (it != sticks.end() && !it->second.bus.empty())
                result.output = "/devices/platform/" + it->second.bus + "/1-1/block/" + it->first + "\n";
        } else if (program == "mount" && argv.size() == 1) {
            for (const auto &[name, stick] : sticks)
                if (!stick.mountPoint.empty())
                    result.output += "/dev/" + name + " on " + stick.mountPoint + " type vfat (rw)\n";
        } else if (program == "mount") {
            mounts.push_back(argv);
            // The arguments are mount, -o, the options, the device and the mount point. at throws
            // for a device that was never added.
            Stick &stick = sticks.at(argv[3].substr(5));
            if (mountComplains)
                return {32, "", "mount: wrong fs type\n", false};
            stick.mountPoint = argv[4];
            moveAll(stick.folder, stick.mountPoint);
        } else if (program == "umount") {
            Stick &stick = sticks.at(argv[1].substr(5));
            if (stick.mountPoint.empty())
                return {32, "", "umount: not mounted\n", false};
            // Appends a byte to each file before it moves back, so the damage becomes visible at
            // the next mount, as with a stick that stored the data wrongly.
            if (corruptOnUmount)
                for (const auto &entry : fs::directory_iterator(stick.mountPoint))
                    std::ofstream(entry.path(), std::ios::app) << "x";
            moveAll(stick.mountPoint, stick.folder);
            stick.mountPoint.clear();
        }
        return result;
    }
};

struct UsbRun {
    bool passed;
    std::string out, err;
};

UsbRun runUsb(prodtest::ProdFixture &fixture, Sticks &sticks) {
    // The handler captures nothing and reaches the sticks through this static pointer, which each
    // run sets again. The sticks must therefore outlive the commands of the run.
    static Sticks *current;
    current = &sticks;
    fixture.runner.setHandler([](const std::vector<std::string> &argv) { return current->handle(argv); });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool passed = TEST_usb_execute();
    return {passed, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

const std::string kCountPass = "\033[42;30mPASS\033[0m: tests number of active and connected USB ports\n";
const std::string kCountFail = "\033[97;101mFAIL\033[0m: cannot find the 2 USB ports\n";
const std::string kHsPass = "\033[42;30mPASS\033[0m: USB HS test\n";
const std::string kOtgPass = "\033[42;30mPASS\033[0m: USB OTG test\n";

int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(Usb, StickLayouts) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> sticks; // device, bus
        bool passed;
        int hsPasses, otgPasses;
        bool countPasses;
        uint64_t sleptMs; // the remount waits, 500 ms before an HS copy, 1 s per search wait
    };
    // An HS stick takes 1500 ms including its 500 ms before the copy, and an OTG stick takes 1000
    // ms. One of each gives 2500 and two on HS give 3000. The single OTG stick ends at 11000
    // because another ten waits of 1 s go into the search for the second port.
    const Case cases[] = {
        {"one on each port", {{"sda1", "usb2"}, {"sdb1", "usb1"}}, true, 1, 1, true, 2500},
        {"both on bus 2", {{"sda1", "usb2"}, {"sdb", "usb2"}}, true, 2, 0, true, 3000},
        {"a third stick", {{"sda1", "usb2"}, {"sdb1", "usb1"}, {"sdc1", ""}}, false, 1, 1, false, 3500},
        {"one stick", {{"sda1", "usb1"}}, false, 0, 1, false, 11000},
    };
    for (const Case &c : cases) {
        prodtest::ProdFixture fixture;
        // 1 MiB of test data. i * 7 alone would repeat every 256 bytes; adding i >> 9 changes the
        // pattern every 512 bytes, so a copy with neighbouring blocks swapped or repeated does not
        // compare equal.
        std::string program(1 << 20, '\0');
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = static_cast<char>(i * 7 + (i >> 9));
        prodtest::spit(kUsbTestFile, program);
        Sticks sticks;
        for (const auto &[device, bus] : c.sticks)
            sticks.add(fixture, device, bus);
        const UsbRun run = runUsb(fixture, sticks);
        EXPECT_EQ(run.passed, c.passed) << c.name << run.out;
        EXPECT_EQ(has(run.out, kCountPass), c.countPasses) << c.name;
        EXPECT_EQ(has(run.out, kCountFail), !c.countPasses) << c.name;
        EXPECT_EQ(count(run.out, kHsPass), c.hsPasses) << c.name << run.out;
        EXPECT_EQ(count(run.out, kOtgPass), c.otgPasses) << c.name;
        EXPECT_EQ(prodtest::g_sleptMs, c.sleptMs) << c.name;
        if (c.otgPasses) {
            EXPECT_EQ(prodtest::slurp("test_otg"), program) << c.name;
        }
        if (c.hsPasses) {
            EXPECT_EQ(prodtest::slurp("test_hs0"), program) << c.name;
        }
        // Every mount carries the safe options and a mount point below the root.
        ASSERT_FALSE(sticks.mounts.empty()) << c.name;
        for (const auto &argv : sticks.mounts) {
            ASSERT_EQ(argv.size(), 5u);
            EXPECT_EQ(argv[1], "-o");
            EXPECT_EQ(argv[2], "nosuid,nodev,noexec");
            // rfind at position 0 makes this a prefix check: the mount point must start with the
            // fixture's root.
            EXPECT_EQ(argv[4].rfind(fixture.root() + "/var/volatile/usb_", 0), 0u) << argv[4];
        }
        if (std::string(c.name) == "a third stick") {
            EXPECT_TRUE(has(run.out, "      - to many USB ports mounted, reset Vorn again: 3\n"));
        }
    }
}

TEST(Usb, FailuresOfTheCopyTest) {
    struct Case {
        const char *name;
        bool programFile, mountComplains, corrupt;
        const char *line;
    };
    // Each row breaks one stage: no file to take the checksum from, a mount that returns an error,
    // and a copy that changes between unmounting and mounting again. The last one can only be
    // found by comparing after the remount.
    const Case cases[] = {
        {"missing program file", false, false, false, "Cannot create the original MD5\n"},
        {"mount complains", true, true, false, "Cannot mount HS port\n"},
        {"stick corrupts the copy", true, false, true, "\033[97;101mFAIL\033[0m: USB OTG test\n"},
    };
    for (const Case &c : cases) {
        prodtest::ProdFixture fixture;
        if (c.programFile)
            prodtest::spit(kUsbTestFile, "program");
        Sticks sticks;
        sticks.add(fixture, "sda1", "usb2");
        sticks.add(fixture, "sdb1", "usb1");
        sticks.mountComplains = c.mountComplains;
        sticks.corruptOnUmount = c.corrupt;
        const UsbRun run = runUsb(fixture, sticks);
        EXPECT_FALSE(run.passed) << c.name;
        EXPECT_TRUE(has(run.out, c.line)) << c.name << run.out;
        if (!c.programFile) {
            EXPECT_TRUE(has(run.err, "Cannot find the test filename: 'Vorn_prod_tests'\n")) << c.name;
        }
    }
}

TEST(Usb, RefusedNamesNeverReachACommandAndMountedSticksAreUnmountedFirst) {
    prodtest::ProdFixture fixture;
    prodtest::spit(kUsbTestFile, "program");
    Sticks sticks;
    sticks.add(fixture, "sda1", "usb2");
    sticks.add(fixture, "sdb1", "usb1");
    // Adds two names with shell characters to the list. They must be left out without disturbing
    // the test of the two proper sticks.
    sticks.lsblk += "sda;x 8:0 1 1G 0 disk\nsdq$(reboot) 8:0 1 1G 0 disk\n";
    // Marks sda1 as mounted before the test starts, so the plain mount listing shows it. The
    // folder is created as well, because umount goes through its files and would throw without it.
    sticks.sticks["sda1"].mountPoint = fixture.path("/media/old");
    fs::create_directories(fixture.path("/media/old"));
    const UsbRun run = runUsb(fixture, sticks);
    EXPECT_TRUE(run.passed) << run.out;
    // Looks at every argument of every recorded command, so a refused name would be noticed
    // wherever it was used.
    for (const auto &argv : fixture.runner.calls())
        for (const std::string &arg : argv)
            EXPECT_EQ(arg.find_first_of(";$()"), std::string::npos) << arg;
    const auto calls = fixture.runner.calls();
    const auto first = std::find(calls.begin(), calls.end(), std::vector<std::string>{"umount", "/dev/sda1"});
    EXPECT_NE(first, calls.end());
}
