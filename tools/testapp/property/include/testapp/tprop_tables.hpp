#pragma once
// The fixed tables of the test application's property set: the access level
// each code needs, the limits of gains, filters and volume ranges, and the
// default LINK, NAME and SOURCEMAP of every object. Lookups give 0 and a
// pointer into read-only data, or 16 (not known) and leave the out pointer.

#include "testapp/tlim.hpp"
#include "testapp/tprop_store.hpp"

#include <properties/FieldWalk.hpp>

#include <cstdint>

/// Levels a caller must reach (0: anyone; 0xFFFF: no request may set it).
inline constexpr uint16_t TPROP_LEVEL_ANY = 0;
inline constexpr uint16_t TPROP_LEVEL_NEVER = 0xFFFF;

/// The level a SET of (code, address) needs.
uint16_t tprop_accessLevel(uint32_t code, uint32_t address);

/// The GAIN descriptor of an address (group and member byte).
uint32_t tprop_gainLimits(uint32_t address, const tlim_number_t **pOut);

/// The same descriptor as the limit of a GAIN value's one field (empty: none).
prop::Limits tprop_gainFieldLimits(uint32_t address);

/// The limits of a FILTER value's members by tag (group and member byte):
/// the band banks or the pass banks.
uint32_t tprop_filterLimits(uint32_t address, const prop::Limits **pOut);

/// The limits of a stored value's fields in tag order, as a strict SET
/// checks and a forced one clamps them (empty: no limit, or no such value).
prop::Limits tprop_fieldLimits(uint16_t code, uint32_t address);

/// The range-limit record of a volume address (group, member VOLUME, member
/// index 0, channel in range): its index 0..118, or -1 when it has none.
int32_t tprop_volumeRangeIndex(uint32_t address);

/// The VOLUME address a range record index stands for: 0 and the address, or
/// 1 for an index without one (model F: 8 to 11, line inputs it lacks;
/// model U: 12 to 19, the Flex inputs; above 118 nothing).
uint32_t tprop_volumeAddressOfRange(uint32_t index, uint32_t *pAddress);

/// The strict check of a volume against its address's range record (an
/// enabled record only): 0, or 16 below the minimum, above the maximum or off
/// the VOLUME step of 100.
uint32_t tprop_checkVolumeLimit(uint32_t address, const tcmd_limitsRangeSigned_t *pRanges, const int16_t *pVolume);

/// The clamp into the range record (enabled or not), bounds and volume
/// rounded down to the step first. Always 0.
uint32_t tprop_clampVolumeLimit(uint32_t address, const tcmd_limitsRangeSigned_t *pRanges, int16_t *pVolume);

/// The default LINK of a link field (group, member, channel; the member index
/// is not looked at): off, linked to the other channel of the stereo pair.
uint32_t tprop_defaultLinkOf(uint32_t address, const tprop_link_t **pOut);
uint32_t tprop_defaultLinkOfDante(uint32_t channel, uint32_t member, const tprop_link_t **pOut);

/// The default NAME of an object.
uint32_t tprop_defaultNameOf(uint32_t address, const tcmd_name_t **pOut);

/// The default SOURCEMAP of a zone or output.
uint32_t tprop_defaultSourcemapOf(uint32_t address, const tcmd_sourcemap_t **pOut);
