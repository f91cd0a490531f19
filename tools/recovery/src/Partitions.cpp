// Repartitioning the eMMC from the source's partition script.
#include "recovery/Installer.hpp"

#include "recovery/Console.hpp"
#include "recovery/SfdiskPlan.hpp"
#include "utilities/Access.hpp"
#include "utilities/DevicePath.hpp"

#include <fstream>
#include <iterator>
#include <set>

namespace recovery {

bool Installer::checkScript() {
    // File checks made directly need the resolved path. Commands get the plain one, because
    // Runner::execute resolves it.
    const std::string path = orvex::devicePath(m_source->partitionScript);
    const auto size = rec_fileSize(path);
    if (!size || !orvex::pathAllows(path, R_OK))
        return failed("vorn-partitions.txt not found");
    std::string text;
    // A script over the limit is not read at all: text stays empty and the preset reason is
    // printed. Otherwise the check below gets the text and the reason string.
    if (*size <= kPartitionScriptMax) {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string why = "larger than 4 KiB";
    if (*size > kPartitionScriptMax || !rec_checkPartitionScript(text, why)) {
        rec_print("Error: %s %s\n", m_source->partitionScript, why.c_str());
        return failed("vorn-partitions.txt invalid");
    }
    return true;
}

// Everything before the second sfdisk command only reads, so a failure up to there leaves the
// card's partition table unchanged.
int Installer::installPartitions() {
    m_screen.setStatusTitle("Installing Partitions");
    m_screen.setStatus("Searching needed files", colour::green);
    if (!rec_targetSize(orvex::devicePath("/dev/mmcblk0")))
        return fail("No SD card found");
    if (!m_source)
        return fail("Source Partition not found");
    if (!checkScript() || !verifySources({"vorn-partitions.txt"}))
        return -1;
    // The table the script gives, from sfdisk's dry run: four partitions,
    // the first large enough for the root image.
    Command dryRun{{"sfdisk", "--no-act", "/dev/mmcblk0"}, {}};
    dryRun.options.inputFile = m_source->partitionScript;
    const auto planned = m_runner.capture(dryRun);
    if (!planned || !planned->ok()) {
        if (planned)
            rec_print("Error: %s => %d\n", commandLine(dryRun).c_str(), planned->status);
        return fail("Could not setup partitions");
    }
    // The resolved device path is passed because Runner also resolves it in sfdisk's arguments,
    // and the output names the device as sfdisk was given it.
    const auto plan = rec_parseSfdiskPlan(planned->output, orvex::devicePath("/dev/mmcblk0"));
    if (!plan || plan->size() != 4) {
        rec_print("Error: %s does not give four partitions\n", m_source->partitionScript);
        return fail("vorn-partitions.txt invalid");
    }
    const auto image = rec_fileSize(orvex::devicePath(m_source->rootImage));
    // An image exactly as large as the first partition passes; one unit more is refused. A missing
    // image is no error at this point.
    if (image && *image > plan->front())
        return fail("fs-orvex-vorn.ext4 too large");

    m_screen.setStatus("Setting up partitions...", colour::green);
    // The list has to be taken before sfdisk rewrites the table, as afterwards it could no longer
    // tell which partitions existed.
    const std::vector<std::string> before = partitions();
    m_partitionsBefore = std::set<std::string>(before.begin(), before.end());
    Command sfdisk{{"sfdisk", "/dev/mmcblk0"}, {}};
    sfdisk.options.inputFile = m_source->partitionScript;
    // partprobe makes the kernel read the new table and runs only if sfdisk succeeded.
    if (m_runner.runCommand(sfdisk) != 0 || m_runner.runCommand({{"partprobe", "/dev/mmcblk0"}, {}}) != 0)
        return fail("Could not setup partitions");
    // The script is removed only after both commands worked, so a failed run can be repeated from
    // the same source.
    if (m_source->removeAfterUse)
        removeFromSource(m_source->partitionScript);
    m_screen.setStatus("Success", colour::green);
    return 0;
}

} // namespace recovery
