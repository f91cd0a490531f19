// The link step of the setter: a changed value that travels with an enabled
// link is set on the same property of every partner channel, clamped to the
// partner's limits. While a value is being copied, the partners' own link
// steps do nothing, so a pair never echoes a change back and forth.
#pragma once

#include "properties/LinkIndex.hpp"

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

struct cmd_sendData_t;

namespace prop {

/// The state of one LINK value.
struct LinkState {
    bool enabled;
    const uint32_t *partners; ///< LINK addresses of the partner blocks
    uint16_t count;
};

/// What the link step needs of a model.
struct LinkModel {
    /// The index of the model's link table.
    const LinkIndex &(*index)();
    /// The LINK value a row's owner address names in the store; false when none.
    bool (*state)(uint32_t owner, void *store, LinkState *out);
    /// Sets one value on a partner through the model's typed builder, clamping.
    uint32_t (*setOnPartner)(uint16_t code, prop_address_t address, void *value, void *store, uint32_t accessLevel,
                             cmd_sendData_t *sendData);
};

/// The link step of one changed value (size bytes at value). 0, or the
/// partners' results ORed.
uint32_t copyToPartners(const LinkModel &model, uint16_t code, std::size_t size, prop_address_t address,
                        const void *value, void *store, uint32_t accessLevel, cmd_sendData_t *sendData);

} // namespace prop
