// Writing the boot loader and the recovery images into their flash (MTD)
// partitions. Every image is checked before the first partition is written;
// the source's images are removed only once every partition was written.
#include "recovery/Installer.hpp"

#include "recovery/Console.hpp"
#include "recovery/MtdTable.hpp"
#include "utilities/Access.hpp"
#include "utilities/DevicePath.hpp"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace recovery {

namespace {

// image points into kRecoveryImages and is not owned; partition is a copy, so it outlives the
// parsed table.
struct Planned {
    MtdPartition partition;
    const RecoveryImage *image;
};

// Files in /proc report size 0, so the length cannot be asked for beforehand. The buffer starts at
// max bytes and shrinks to what was really read; content beyond max is left out.
std::optional<std::string> readBounded(const std::string &path, size_t max) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(max, '\0');
    in.read(text.data(), static_cast<std::streamsize>(max));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

bool endsWith(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

int Installer::installRecoveryOs() {
    m_screen.setStatusTitle("Installing Recovery OS");
    m_screen.setStatus("Searching needed files", colour::green);
    if (!m_source)
        return fail("Source Partition not found");
    const auto table = readBounded(orvex::devicePath("/proc/mtd"), kMtdFileMax);
    if (!table)
        return fail("Failed");

    std::vector<Planned> plan;
    // Partitions without an entry in kRecoveryImages are not touched. The plan keeps the order of
    // /proc/mtd.
    for (const MtdPartition &partition : rec_parseMtd(*table))
        for (const RecoveryImage &image : kRecoveryImages)
            if (partition.name == image.partition)
                plan.push_back({partition, &image});
    // Without this check an empty plan would pass through both loops and report success with
    // nothing written.
    if (plan.empty()) {
        rec_print("Error: no recovery partition in /proc/mtd\n");
        return fail("Failed");
    }

    std::vector<std::string> names;
    for (const Planned &p : plan) {
        const std::string file = orvex::devicePath(sourcePath(p.image->file));
        const auto size = rec_fileSize(file);
        if (!size || !orvex::pathAllows(file, R_OK))
            return fail(std::string(p.image->file) + " not found");
        // A partition of 0x100000 bytes takes an image of up to 1048576 bytes. An empty file is
        // refused too, although it would fit.
        if (*size == 0 || *size > p.partition.size)
            return fail(std::string(p.image->file) + " does not fit");
        // The file name decides which magic is expected; names ending in .dtb are checked as
        // device trees.
        const ImageKind kind = endsWith(p.image->file, ".dtb") ? ImageKind::deviceTree : ImageKind::plain;
        if (!rec_hasMagic(file, kind))
            return fail(std::string(p.image->file) + " invalid");
        names.push_back(p.image->file);
    }
    if (!verifySources(names))
        return -1;

    // One failed partition does not stop the others from being written. The failure is reported
    // after the loop, and the source's images then stay for another try.
    bool flashFailed = false;
    int count = 0;
    for (const Planned &p : plan) {
        char status[64];
        std::snprintf(status, sizeof status, "Flashing partition %d/%d", ++count, 5);
        m_screen.setStatus(status, colour::green);
        // The number comes from the parsed table, so mtd3 becomes /dev/mtd3. Paths go in
        // unresolved here because Runner resolves the arguments.
        const std::string device = "/dev/mtd" + std::to_string(p.partition.number);
        if (m_runner.runCommand({{"flashcp", sourcePath(p.image->file), device}, {}}) != 0)
            flashFailed = true;
    }
    if (flashFailed)
        return fail("Failed");
    if (m_source->removeAfterUse)
        for (const Planned &p : plan)
            removeFromSource(sourcePath(p.image->file));
    m_screen.setStatus("Success", colour::green);
    return 0;
}

} // namespace recovery
