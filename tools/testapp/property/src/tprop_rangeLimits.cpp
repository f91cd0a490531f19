// A volume range switched on moves the channel's volume into it first: the
// volume, clamped into the new range, goes through the VOLUME set-at wrapper
// (hardware, image, linked partner, answer) while the new range already holds.
// Whether that succeeds or not, the range record goes back to what it was: the
// caller stores the new one on success, and a refused range never stays in
// the image unsaved and unannounced.
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tprop_tables.hpp"

#include <command/cmd_limit.hpp>

#include <cstdint>

namespace {

constexpr uint32_t kRangeCount = 119;
constexpr int32_t kVolumeStep = 100;

} // namespace

uint32_t tprop_applyRangeLimits(uint32_t address, tprop_store_t *pStore, const tcmd_limitsRangeSigned_t *pNew,
                                uint32_t level, int answer, const ipc_msg_t *pRequest) {
    if (pNew->enabled == 0)
        return 0;
    const uint32_t index = address & 0xFFFFu;
    uint32_t volumeAddress = 0;
    if (prop_addressGroup(address) != 0 || index >= kRangeCount ||
        tprop_volumeAddressOfRange(index, &volumeAddress) != 0)
        return eErr_flag_error;
    int16_t *volume = nullptr;
    if (tprop_volumePtr(volumeAddress, pStore, &volume) != 0)
        return eErr_flag_error;
    tcmd_limitsRangeSigned_t &entry = pStore->limitsRange[index];
    const tcmd_limitsRangeSigned_t kept = entry;
    entry = *pNew;
    const int16_t clamped = static_cast<int16_t>(cmd_limitClampToRange(*volume, pNew->min, pNew->max, kVolumeStep));
    const uint32_t result = tprop_setVolumeAt(volumeAddress, &clamped, pStore, level, answer, pRequest);
    entry = kept;
    return result;
}
