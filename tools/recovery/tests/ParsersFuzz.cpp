// Outside input the recovery tool parses: /proc/mtd, SHA256SUMS from a stick,
// the partition script and i2cget's answer. None may crash or read past its
// input; what each accepts must satisfy its own bounds.
#include "recovery/ImageCheck.hpp"
#include "recovery/MtdTable.hpp"
#include "recovery/PowerWatcher.hpp"
#include "recovery/SfdiskPlan.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (const auto &partition : recovery::rec_parseMtd(text))
        if (partition.name.size() > recovery::kMtdNameMax)
            std::abort();
    std::map<std::string, recovery::Sha256> sums;
    if (recovery::rec_parseSha256Sums(text, sums))
        for (const auto &[name, digest] : sums)
            if (name.empty() || name.find('/') != std::string::npos)
                std::abort();
    std::string why;
    if (recovery::rec_checkPartitionScript(text, why) && size > recovery::kPartitionScriptMax)
        std::abort();
    if (const auto word = recovery::rec_parseI2cWord(text); word && *word > 0xFFFF)
        std::abort();
    if (const auto plan = recovery::rec_parseSfdiskPlan(text, "/dev/mmcblk0"); plan && plan->size() > 128)
        std::abort();
    return 0;
}
