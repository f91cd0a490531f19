/*
 * Carries out the installation steps and holds what they share: the list of eMMC partitions, the
 * check of source files against SHA256SUMS and the e2fsck call. A step shows its title and
 * progress on the Screen, runs outside programs through the Runner and returns 0 on success.
 * m_source names the place the files come from, and m_verified remembers which of them have been
 * hashed.
 */
#include "recovery/Installer.hpp"

#include "recovery/Console.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/Digest.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace recovery {

namespace fs = std::filesystem;

// The last field decides whether installFilesystem deletes the root image after a successful
// install: the one on /mnt/data goes, the one on USB stays.
const RecoveryImageSet kUsbSource = {"/mnt/usb", "/mnt/usb/fs-orvex-vorn.ext4", "/mnt/usb/vorn-partitions.txt", false};
const RecoveryImageSet kDataSource = {"/mnt/data", "/mnt/data/fs-orvex-vorn.ext4", "/mnt/data/vorn-partitions.txt",
                                      true};

const RecoveryImage kRecoveryImages[5] = {
    {"uboot", "u-boot-vorn.ldr"},
    {"recovery kernel", "zImage"},
    {"recovery dtb light", "vorn-light.dtb"},
    {"recovery dtb brooklyn", "vorn-bklyn.dtb"},
    {"recovery initramfs", "fs-ramdisk-orvex-vorn-recover.cpio.xz.u-boot"},
};

Installer::Installer(Runner &runner, Screen &screen, std::function<void()> redrawAll)
    : m_runner(runner), m_screen(screen), m_redrawAll(std::move(redrawAll)) {}

// Returns false so that a check can show its reason and leave in one statement.
bool Installer::failed(const std::string &status) {
    m_screen.setStatus(status, colour::red);
    return false;
}

// Gives the plain path; callers pass it through orvex::devicePath before opening it. Without a
// source it is just "/" and the name.
std::string Installer::sourcePath(const char *name) const {
    return std::string(m_source ? m_source->mountPoint : "") + "/" + name;
}

std::vector<std::string> Installer::partitions() {
    // The number comes first in the pair so that the sort is numeric: mmcblk0p10 comes after
    // mmcblk0p2, where sorting by name would put it before.
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code ec;
    // The error_code forms do not throw on a directory error; the scan ends and what was found so
    // far is returned.
    for (fs::directory_iterator it(orvex::devicePath("/dev"), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string prefix = "mmcblk0p";
        // One to three characters may follow the prefix, which also keeps stoul below within
        // range.
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 3 || name.compare(0, prefix.size(), prefix))
            continue;
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.emplace_back(std::stoul(digits), "/dev/" + name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto &[number, path] : found)
        out.push_back(std::move(path));
    return out;
}

bool Installer::verifySources(const std::vector<std::string> &wanted) {
    std::vector<std::string> names;
    // Names verified before are left out, so a large image is not hashed again by a later step
    // while its name stays in m_verified.
    for (const std::string &name : wanted)
        if (!m_verified.count(name))
            names.push_back(name);
    if (names.empty())
        return true;
    const std::string sumsPath = orvex::devicePath(sourcePath("SHA256SUMS"));
    const auto sumsSize = rec_fileSize(sumsPath);
    // Without a list there is nothing to compare with: the digests are printed for the operator,
    // the status says so, and only a file that cannot be hashed fails the step.
    if (!sumsSize) {
        m_screen.setStatus("unverified", colour::green);
        for (const std::string &name : names) {
            std::vector<uint8_t> digest;
            if (!utils_fileDigest(orvex::devicePath(sourcePath(name.c_str())), digest_e::sha256, digest))
                return failed(name + " not found");
            rec_print("%s  %s\n", rec_hex(digest.data(), digest.size()).c_str(), name.c_str());
            m_verified.insert(name);
        }
        return true;
    }
    std::map<std::string, Sha256> sums;
    std::string text;
    // A list over the limit is not read at all. The size is tested again before parsing, since the
    // empty text left here would parse as a valid empty list.
    if (*sumsSize <= kSumsFileMax) {
        std::ifstream in(sumsPath, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (*sumsSize > kSumsFileMax || !rec_parseSha256Sums(text, sums))
        return failed("SHA256SUMS unreadable");
    for (const std::string &name : names) {
        const auto listed = sums.find(name);
        if (listed == sums.end())
            return failed(name + " not in SHA256SUMS");
        if (!utils_digestMatches(orvex::devicePath(sourcePath(name.c_str())), digest_e::sha256, listed->second.data()))
            return failed(name + " SHA-256 mismatch");
        // Entered only after a match, so files that passed before a later failure need no second
        // hashing.
        m_verified.insert(name);
    }
    return true;
}

int Installer::removeFromSource(const std::string &devicePath) {
    return m_runner.runCommand({{"rm", devicePath}, {}});
}

// -f checks even a file system marked clean, and -p repairs without asking. No result at all
// counts as failure.
int Installer::fsck(const std::string &partition) {
    const Command command{{"e2fsck", "-fp", partition}, {}};
    const auto result = m_runner.capture(command);
    if (!result)
        return -1;
    // 1: errors corrected; 2: corrected, the system should be rebooted;
    // 4 and above: errors left, or e2fsck itself failed.
    if (result->status >= 0 && result->status <= 3) {
        // The status is a set of bits: 3 is corrected (1) plus reboot advised (2), and still a
        // success.
        if (result->status & 2)
            rec_print("%s repaired, a reboot is advised\n", partition.c_str());
        return 0;
    }
    rec_print("Error: %s => %d\n", commandLine(command).c_str(), result->status);
    return -1;
}

int Installer::checkFilesystems() {
    m_screen.setStatusTitle("Filesystem Check");
    m_screen.setStatus("...", colour::green);
    // Comes before the checks, because e2fsck must not repair a mounted file system and a source
    // can be mounted at /mnt/data.
    releaseSource();
    const std::vector<std::string> list = partitions();
    // The first entry, normally the root partition, is skipped, so a list of one leaves nothing to
    // check and fails. One bad partition does not stop the loop; the others are still checked.
    bool ok = list.size() > 1;
    for (size_t i = 1; i < list.size(); ++i)
        if (fsck(list[i]) != 0)
            ok = false;
    if (!ok)
        return fail("Failed");
    m_screen.setStatus("Success", colour::green);
    return 0;
}

int Installer::installMcus() {
    m_screen.setStatusTitle("Installing MCUs");
    m_screen.setStatus("Flashing MCU's...", colour::green);
    releaseSource();
    const int result = m_runner.runCommand({{"/etc/init.d/flash-mcus-recovery.sh", "-f"}, {}});
    // Runs whether the script succeeded or not, and before the final status is set, so that the
    // result is drawn last.
    if (m_redrawAll)
        m_redrawAll();
    if (result != 0)
        return fail("Failed");
    m_screen.setStatus("Success", colour::green);
    return 0;
}

int Installer::reboot() {
    m_runner.setDeviceStatus(8);
    return m_runner.runCommand({{"reboot"}, {}});
}

void Installer::removeControllerImages() {
    // The names are collected before anything is removed, so the directory does not change under
    // the iterator. If it cannot be opened the list stays empty and nothing is removed.
    std::vector<std::string> images;
    std::error_code ec;
    for (fs::directory_iterator it(orvex::devicePath("/mnt/data"), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("Vorn_MCU_", 0) == 0)
            images.push_back("/mnt/data/" + name);
    }
    std::sort(images.begin(), images.end());
    // The results are not looked at: an image that stays behind does not stop the others from
    // being removed.
    for (const std::string &image : images)
        m_runner.runQuiet({{"rm", "-f", image}, {}});
}

} // namespace recovery
