#pragma once
// The partition table a script would give, as `sfdisk --no-act` prints it
// ("New situation:" and one line per partition of the disk), so the sizes
// are known before the table is written.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace recovery {

// The partitions' sizes in bytes, in table order; nothing when the output
// has no new situation or a partition line out of form.
std::optional<std::vector<uint64_t>> rec_parseSfdiskPlan(std::string_view output, std::string_view disk);

} // namespace recovery
