// The SET of a LINK value: check or clamp it against its link limit, store it
// through the model's callback, mirror it onto every partner (the partner then
// names this block back, enabled or disabled alike) and, while it is enabled,
// push every value that travels with it across through the link step. A mirror
// does not mirror again: while one runs, the partner's worker only stores.
#pragma once

#include "properties/LinkStep.hpp"
#include "properties/Setter.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

struct cmd_sendData_t;

/// The limits of one LINK value: enabled flag, the one allowed partner address, count.
struct cmd_limitLink_t {
    cmd_limitBool_t enabled;
    cmd_limitNumber_t address;
    cmd_limitArray_t count;
};

namespace prop {

/// Where the fields of a model's LINK value lie.
struct LinkLayout {
    uint16_t enabledOffset;  ///< 8-bit enabled flag
    uint16_t partnersOffset; ///< 32-bit LINK addresses of the partner blocks
    uint16_t countOffset;    ///< 16-bit count of partner addresses used
    uint16_t capacity;       ///< partner addresses the value holds
};

/// The state of one LINK value record (its partners point into the record;
/// the count is cut to the capacity).
LinkState linkStateOf(const LinkLayout &layout, const void *value);

/// The partner rule of stereo pairs: the same block of channel c XOR 1.
uint32_t stereoPartner(uint32_t owner);

/// The link limit and the default link of every row of a link table: a LINK
/// names exactly one partner (the model's rule), enabled or not; its default
/// is disabled, naming that partner, count 1. Built once.
class LinkLimits {
public:
    LinkLimits(const LinkIndex &index, uint32_t (*partnerOf)(uint32_t owner), const LinkLayout &layout,
               std::size_t valueSize);

    /// The limit of the row a LINK address owns (member index ignored), or null.
    const cmd_limitLink_t *limit(prop_address_t address) const;
    /// The same as field limits of the LINK value type (empty outside the rows).
    Limits fieldLimits(prop_address_t address) const;
    /// The default LINK value of the row (valueSize bytes), or null.
    const void *defaultValue(prop_address_t address) const;

private:
    const LinkIndex &index_;
    std::size_t valueSize_;
    std::vector<uint32_t> partners_;
    std::vector<cmd_limitLink_t> limits_;
    std::vector<FieldLimit> fieldLimits_; ///< two per row: enabled, partner addresses
    std::vector<uint8_t> defaults_;
};

/// What the LINK worker needs of a model.
struct LinkSetModel {
    const SetModel *set;    ///< description, the link limits by address, access levels, mark
    const LinkModel *links; ///< link table index and the link step
    uint16_t code;          ///< the LINK code
    LinkLayout layout;
    /// Brings a changed link to the hardware and stores it.
    ApplyFn apply;
    /// The LINK typed builder (own send level, access check, this worker, checking).
    uint32_t (*build)(prop_address_t address, void *value, void *store, uint32_t accessLevel, cmd_sendData_t *sendData);
    /// The SET description of a code that travels with a link (its link step), or null.
    const SetType *(*typeFor)(uint16_t code);
};

/// The LINK worker on the working copy `value` of the record's LINK. 1024 when
/// the address holds no LINK, 16 when it owns no link row or the value fails
/// its limit; a failure of the callback, a mirror or a travelling value is
/// returned with the changes made until then kept.
uint32_t setLink(const LinkSetModel &model, void *value, void *store, cmd_record_t *record, uint32_t accessLevel,
                 cmd_sendData_t *sendData, uint32_t clampFlag);

} // namespace prop
