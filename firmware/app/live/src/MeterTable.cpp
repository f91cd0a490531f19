// The meter table, built from the model's runs.
#include "app/meters.hpp"

#include <vector>

namespace {

// Expands each of the model's runs into one entry per channel and keeps the result for lookups by
// VU address. A run with first 4, count 3 and firstCell 10 puts channels 4, 5 and 6 in cells 10,
// 11 and 12.
constexpr uint32_t vuAddress(uint8_t group, uint32_t channel) {
    return uint32_t(group) << 24 | uint32_t(eCmd_memberType_VU) << 16 | channel;
}

std::vector<prop_meterEntry_t> build() {
    std::vector<prop_meterEntry_t> table;
    for (unsigned r = 0; r < prop_meterRunCount; ++r) {
        const prop_meterRun_t &run = prop_meterRuns[r];
        for (unsigned i = 0; i < run.count; ++i)
            table.push_back({vuAddress(run.group, run.first + i), run.stream, uint32_t(run.firstCell + i)});
    }
    return table;
}

} // namespace

std::span<const prop_meterEntry_t> prop_meterTable() {
    // Built on the first call and not changed afterwards, so entry pointers handed out stay valid.
    static const std::vector<prop_meterEntry_t> table = build();
    return table;
}
