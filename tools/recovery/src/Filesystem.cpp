// Writing the root file system to /dev/mmcblk0p1, growing it to its
// partition, and giving the data partitions their file systems and labels.
#include "recovery/Installer.hpp"

#include "recovery/Console.hpp"
#include "utilities/Access.hpp"
#include "utilities/DevicePath.hpp"

#include <algorithm>
#include <unistd.h>

namespace recovery {

namespace {

constexpr const char *kImageName = "fs-orvex-vorn.ext4";
constexpr const char *kLabels[] = {"vorn-root", "vorn-settings", "vorn-logging", "vorn-data"};
constexpr const char *kPartitionsByLabel[] = {"/dev/mmcblk0p1", "/dev/mmcblk0p2", "/dev/mmcblk0p3", "/dev/mmcblk0p4"};

// Answers for mkfs's questions ("Proceed anyway? (y,N)").
std::string yesLines() {
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += "y\n";
    return text;
}

} // namespace

bool Installer::checkRootImage(bool againstPartition) {
    const std::string image = orvex::devicePath(m_source->rootImage);
    const auto size = rec_fileSize(image);
    if (!size || !orvex::pathAllows(image, R_OK)) {
        rec_print("Error: %s not found\n", m_source->rootImage);
        return failed(std::string(kImageName) + " not found");
    }
    if (*size == 0 || !rec_hasMagic(image, ImageKind::ext4))
        return failed(std::string(kImageName) + " is not an ext4 image");
    // Intact magic says little of the rest: a read-only check of the image
    // file itself, before the eMMC is repartitioned or written.
    if (!m_rootImageSound) {
        const Command check{{"e2fsck", "-fn", m_source->rootImage}, {}};
        const auto result = m_runner.capture(check);
        if (!result)
            return failed(std::string(kImageName) + " could not be checked");
        // As for the partitions: 4 and above, errors left or no check at all.
        if (result->status >= 4) {
            rec_print("Error: %s => %d\n", commandLine(check).c_str(), result->status);
            return failed(std::string(kImageName) + " is damaged");
        }
        m_rootImageSound = true;
    }
    if (againstPartition) {
        const auto target = rec_targetSize(orvex::devicePath("/dev/mmcblk0p1"));
        if (!target)
            return failed("SD Card flash failed");
        if (*size > *target)
            return failed(std::string(kImageName) + " too large");
    }
    return true;
}

bool Installer::checkFlashSet() {
    m_screen.setStatusTitle("Installing Partitions");
    m_screen.setStatus("Searching needed files", colour::green);
    if (!m_source)
        return failed("Source Partition not found");
    return checkScript() && checkRootImage(false) && verifySources({"vorn-partitions.txt", kImageName});
}

int Installer::installFilesystem() {
    m_screen.setStatusTitle("Installing Filesystem");
    m_screen.setStatus("Searching needed files", colour::green);
    if (!rec_targetSize(orvex::devicePath("/dev/mmcblk0")))
        return fail("No SD card found");
    if (!m_source)
        return fail("Source Partition not found");
    if (!checkRootImage(true) || !verifySources({kImageName}))
        return -1;

    m_screen.setStatus("Flashing...", colour::green);
    if (m_runner.runCommand({{"dd", std::string("if=") + m_source->rootImage, "of=/dev/mmcblk0p1", "bs=1M"}, {}}) != 0)
        return fail("SD Card flash failed");
    m_screen.setStatus("Resizing ...", colour::green);
    if (fsck("/dev/mmcblk0p1") != 0 || m_runner.runCommand({{"resize2fs", "/dev/mmcblk0p1"}, {}}) != 0)
        return fail("Resize partitions failed");

    m_screen.setStatus("Setting up other partitions...", colour::green);
    const std::vector<std::string> list = partitions();
    bool ok = !list.empty();
    std::vector<std::string> written = {"/dev/mmcblk0p1"};
    for (size_t i = 1; i < list.size() && ok; ++i) {
        // A partition the repartitioning created holds nothing worth
        // keeping: it always gets a file system.
        const bool isNew = m_partitionsBefore && !m_partitionsBefore->count(list[i]);
        const bool kept = !isNew && (i > 3 || m_keep[i - 1]);
        if (kept) {
            rec_print("skipping new partition at %s\n", list[i].c_str());
            continue;
        }
        rec_print("creating new partition at %s\n", list[i].c_str());
        Command mkfs{{"mkfs", "-t", "ext4", list[i]}, {}};
        mkfs.options.inputText = yesLines();
        ok = m_runner.runCommand(mkfs) == 0;
        written.push_back(list[i]);
    }
    m_partitionsBefore.reset();
    if (!ok)
        return fail("Could not set up data partitions");
    m_runner.runQuiet({{"partprobe", "/dev/mmcblk0"}, {}});
    // Labels go on what this step wrote; a kept partition stays byte for
    // byte as it was (it got its label when it was made).
    for (size_t i = 0; i < 4; ++i)
        if (std::find(written.begin(), written.end(), kPartitionsByLabel[i]) != written.end())
            m_runner.runQuiet({{"tune2fs", "-L", kLabels[i], kPartitionsByLabel[i]}, {}});
    if (m_source->removeAfterUse)
        removeFromSource(m_source->rootImage);
    m_screen.setStatus("Success", colour::green);
    return 0;
}

} // namespace recovery
