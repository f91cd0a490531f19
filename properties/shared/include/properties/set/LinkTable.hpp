#pragma once
// The link table of the model: for every LINK value (one per linkable block of
// every channel) the property values that travel with it, all on the row's own
// channel. Entry k of a row and entry k of the partner's row are the same
// property on the two channels of a stereo pair. Its size is the model's
// (PROP_LINK_ROW_ENTRIES, PROP_LINK_ROW_COUNT, PROP_LINK_ENTRY_COUNT in
// properties/Model.hpp).

#include "properties/LinkIndex.hpp"
#include "properties/Model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

/// One row of the model's link table.
using prop_linkRow_t = prop::FixedLinkRow<PROP_LINK_ROW_ENTRIES>;

// The constant table, groups in the order of PROP_MODEL_LINK_GROUPS; channel by
// channel; link members in their fixed order.
extern const std::array<prop_linkRow_t, PROP_LINK_ROW_COUNT> prop_linkTable;

// Looks a travelling value up through an index built once: true and the
// position when the pair travels with a link, false otherwise.
bool prop_linkFindEntry(uint32_t address, uint16_t code, prop_linkPos_t *out);

// The row whose owner is the given LINK address (member index ignored), or
// null when the address owns no row.
const prop_linkRow_t *prop_linkFindOwner(uint32_t linkAddress);

// The row number of an owner, or -1.
int32_t prop_linkOwnerRow(uint32_t linkAddress);
