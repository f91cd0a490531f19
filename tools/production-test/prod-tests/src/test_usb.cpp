/*
 * Tests the USB ports by writing a file to each stick and reading it back. TEST_usb_execute lists
 * the sticks until it finds two, unmounts those already mounted, then sends each through portTest
 * with the texts and paths of its port. The list comes from lsblk, cut down to one name per disk,
 * and udevadm gives the port. External commands go through run(), which applies the time limit and
 * the stop request. A wrong number of sticks fails the test, but the sticks found are still
 * tested.
 */
#include "test_usb.hpp"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "prodcommon/Clock.hpp"
#include "prodcommon/Files.hpp"
#include "prodcommon/StopFlag.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/DevicePath.hpp"

namespace {

constexpr size_t kNameMax = 8;
// Upper bound on the one-second waits for the sticks, so the search sleeps for about ten seconds
// at most.
constexpr int kFindWaits = 10;
constexpr std::chrono::milliseconds kCommandLimit{60000};

// What differs between the two ports, so that portTest can serve both. copyName has no directory,
// so the copy read back lands in the working directory.
struct PortKind {
    const char *title;
    const char *mountPoint;
    const char *copyName;
    const char *mountFailed;
    const char *pass;
    const char *fail;
    bool settleBeforeCopy;
};

const PortKind kHs = {"      *** HS USB (on the rear side) ***\n",
                      "/var/volatile/usb_hs",
                      "test_hs0",
                      "Cannot mount HS port\n",
                      "\033[42;30mPASS\033[0m: USB HS test\n",
                      "\033[97;101mFAIL\033[0m: USB HS test\n",
                      true};
const PortKind kOtg = {"      *** OTG USB (on the front side) ***\n",
                       "/var/volatile/usb_otg",
                       "test_otg",
                       "Cannot mount OTG port\n",
                       "\033[42;30mPASS\033[0m: USB OTG test\n",
                       "\033[97;101mFAIL\033[0m: USB OTG test\n",
                       false};

// May not return: when a stop was requested, the program ends here and the caller's remaining
// steps are not run.
orvex::CommandResult run(const std::vector<std::string> &argv) {
    orvex::CommandOptions options;
    options.timeLimit = kCommandLimit;
    // A stop request ends the command's run and then the program.
    options.stopFd = prod_stopFd();
    orvex::CommandResult result = orvex::commandRunner().run(argv, options);
    prod_exitIfStopRequested();
    return result;
}

// mount, umount and mkdir print nothing when they work.
bool quietSuccess(const orvex::CommandResult &result) {
    // Any text counts as failure, so a command that succeeds but prints a warning is treated as
    // failed.
    return result.ok() && result.output.empty() && result.errors.empty();
}

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "sd", one or more letters, then digits only.
bool validName(std::string_view name, std::string_view &disk) {
    // On success disk is a view into name and is valid only as long as the text behind it: "sdb1"
    // gives "sdb". "sd1" has no letter after "sd" and is refused, while "sdb" passes because
    // all_of accepts an empty rest.
    if (name.size() < 3 || name.size() > kNameMax || name.substr(0, 2) != "sd")
        return false;
    size_t at = 2;
    while (at < name.size() && isLower(name[at]))
        ++at;
    if (at == 2)
        return false;
    disk = name.substr(0, at);
    return std::all_of(name.begin() + static_cast<ptrdiff_t>(at), name.end(), isDigit);
}

bool mount(const std::string &name, const std::string &mountPoint) {
    return quietSuccess(run({"mount", "-o", "nosuid,nodev,noexec", "/dev/" + name, mountPoint}));
}

bool unmount(const std::string &name) {
    if (quietSuccess(run({"umount", "/dev/" + name})))
        return true;
    std::printf("Cannot unmount port: /dev/%s\n", name.c_str());
    return false;
}

// Copies the test file to the stick, remounts it, copies the file back and compares MD5 digests.
// The remount makes the second copy come from the stick and not from pages cached by the first.
bool portTest(const usb_partition_t &entry, const PortKind &kind) {
    std::fputs(kind.title, stdout);
    const std::string mountPoint = orvex::devicePath(kind.mountPoint);
    if (!exists_directory(mountPoint))
        make_dir(mountPoint);
    if (!mount(entry.name, mountPoint)) {
        std::fputs(kind.mountFailed, stdout);
        return false;
    }
    const std::string onStick = mountPoint + "/" + kUsbTestFile;
    // An old file from an earlier run must go first, or it could pass for the new copy if the
    // copying failed.
    if (exists_filename(onStick))
        unlink(onStick.c_str());
    if (kind.settleBeforeCopy)
        prod_sleepMs(500);
    // A copy that fails shows in the digests. The stick's copy is on the
    // medium before the stick is unmounted.
    prod_copyFile(kUsbTestFile, onStick, copy_sync_e::flushToMedium);
    // The result is kept and not acted on at once: the digests are still compared, but a failed
    // unmount makes the port fail even when they match.
    const bool unmounted = unmount(entry.name);
    prod_sleepMs(1000);
    if (!mount(entry.name, mountPoint)) {
        std::fputs(kind.mountFailed, stdout);
        return false;
    }
    prod_copyFile(onStick, kind.copyName, copy_sync_e::leaveInCache);
    std::string original, copy;
    // An empty digest counts as missing, since two empty strings would otherwise compare equal.
    const bool haveOriginal = get_md5sum(kUsbTestFile, original) && !original.empty();
    if (!haveOriginal)
        std::fputs("Cannot create the original MD5\n", stdout);
    const bool haveCopy = get_md5sum(kind.copyName, copy) && !copy.empty();
    if (!haveCopy)
        std::fputs("Cannot create the new MD5\n", stdout);
    if (haveOriginal && haveCopy && original == copy) {
        std::fputs(kind.pass, stdout);
        return unmounted;
    }
    std::fputs(kind.fail, stdout);
    return false;
}

} // namespace

std::vector<std::string> usb_namesFromLsblk(std::string_view output) {
    std::vector<std::string> names; // the accepted names
    std::vector<std::string> disks; // their disks
    size_t at = 0;
    while (at < output.size()) {
        const size_t start = output.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos)
            break;
        // The last token may end without white space; find_first_of then returns npos, which min
        // turns into the end of the text.
        const size_t end = std::min(output.find_first_of(" \t\r\n", start), output.size());
        std::string_view token = output.substr(start, end - start);
        at = end;
        // The tree marks before a partition ("├─", "└─", "`-", "|-").
        const size_t name = token.find("sd");
        if (name == std::string_view::npos)
            continue;
        const std::string_view prefix = token.substr(0, name);
        // The set holds the single bytes of the UTF-8 tree marks, so any mix of them passes.
        // "├─sdb1" becomes "sdb1", while a path such as "/media/sdb1" is dropped because of its
        // letters and slashes.
        if (prefix.find_first_not_of("`|-\xe2\x94\x80\x9c\x94") != std::string_view::npos)
            continue;
        token = token.substr(name);
        std::string_view disk;
        if (validName(token, disk)) {
            names.emplace_back(token);
            disks.emplace_back(disk);
        }
    }
    // Sorted and without duplicates: sda, sda1 and sdb give the disks sda and sdb, and the result
    // is sda1 and sdb. A disk listed only with sda2 gives sda.
    std::vector<std::string> unique(disks);
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    std::vector<std::string> chosen;
    for (const std::string &disk : unique) {
        const bool hasFirst = std::find(names.begin(), names.end(), disk + "1") != names.end();
        chosen.push_back(hasFirst ? disk + "1" : disk);
        if (chosen.size() == kUsbMaxPartitions)
            break;
    }
    return chosen;
}

usb_port_e usb_portFromPath(std::string_view path) {
    if (path.find("usb1") != std::string_view::npos)
        return eUSB_port_otg;
    if (path.find("usb2") != std::string_view::npos)
        return eUSB_port_hs;
    return eUSB_port_unknown;
}

std::vector<usb_partition_t> TEST_usb_get_partitions() {
    std::vector<usb_partition_t> table;
    const orvex::CommandResult listed = run({"lsblk"});
    for (const std::string &name : usb_namesFromLsblk(listed.output)) {
        usb_partition_t entry;
        entry.name = name;
        const orvex::CommandResult path = run({"udevadm", "info", "-q", "path", "-n", "/dev/" + name});
        // The entry stays in the table with an unknown port. It counts towards the two sticks, but
        // no port test runs for it and the result is a failure.
        if (path.output.empty())
            std::fputs("USB port UNKNOWN found\n", stderr);
        else
            entry.port = usb_portFromPath(path.output);
        table.push_back(entry);
    }
    return table;
}

bool TEST_usb_test_hs(const usb_partition_t &entry) {
    return portTest(entry, kHs);
}

bool TEST_usb_test_otg(const usb_partition_t &entry) {
    return portTest(entry, kOtg);
}

bool TEST_usb_execute() {
    std::fputs("      *** USB ports ***\n", stdout);
    std::fflush(stdout);
    std::vector<usb_partition_t> table = TEST_usb_get_partitions();
    // Fewer than two sticks are looked for again after each second. With more than two the loop
    // stops after one wait, without a new listing.
    for (int waits = 0; table.size() != 2 && waits < kFindWaits;) {
        prod_sleepMs(1000);
        ++waits;
        if (table.size() > 2)
            break;
        table = TEST_usb_get_partitions();
    }
    for (const usb_partition_t &entry : table) {
        const orvex::CommandResult mounted = run({"mount"});
        // The space after the name keeps "/dev/sdb1" from matching "/dev/sdb10" in the list that
        // mount prints.
        if (mounted.output.find("/dev/" + entry.name + " ") != std::string::npos)
            unmount(entry.name);
    }
    bool passed = table.size() == 2;
    if (passed) {
        std::fputs("\033[42;30mPASS\033[0m: tests number of active and connected USB ports\n", stdout);
    } else {
        std::fputs("\033[97;101mFAIL\033[0m: cannot find the 2 USB ports\n", stdout);
        std::printf("      - to many USB ports mounted, reset Vorn again: %d\n", static_cast<int>(table.size()));
        std::fputs("      - remove and reconnect the USB sticks\n", stdout);
        std::fputs("      - check resistor values R156 and R157\n", stdout);
    }
    for (const usb_partition_t &entry : table) {
        bool ok = false;
        if (entry.port == eUSB_port_otg)
            ok = TEST_usb_test_otg(entry);
        else if (entry.port == eUSB_port_hs)
            ok = TEST_usb_test_hs(entry);
        // The port test has already run when passed is combined, so a failure on one stick does
        // not skip the other.
        passed = passed && ok;
    }
    std::fflush(stdout);
    return passed;
}
