// Defaults as changes: a factory value goes through the model's typed builder
// like a request, so it is checked, applied by its callback, copied to linked
// channels and announced. The walk of every default follows the model's walk
// table (codes in walk order, then groups, channels, homes, member indexes).
#pragma once

#include "properties/PropertyModel.hpp"

#include <command/cmd_types.hpp>

#include <cstdint>

struct cmd_sendData_t;

namespace prop {

/// What the defaults need of a model.
struct DefaultModel {
    const ModelDescription *description;
    /// Opens one level of the send context on the store (the model's source address).
    uint32_t (*begin)(cmd_sendData_t *sendData, void *store);
    /// The factory value of one property into out (size bytes): 0, or 16 without one.
    uint32_t (*factoryDefault)(uint16_t code, prop_address_t address, void *out, uint32_t size);
    /// Carries the factory value out as a change (the typed builder, never
    /// clamping, or a code's own path).
    uint32_t (*apply)(uint16_t code, prop_address_t address, void *value, void *store, uint32_t accessLevel,
                      cmd_sendData_t *sendData);
};

/// The default of one property (its own send level). 0, 16 without a default,
/// or the change's result.
uint32_t setDefault(const DefaultModel &model, uint16_t code, prop_address_t address, void *store, uint32_t accessLevel,
                    cmd_sendData_t *sendData);

/// Every default of the walk table in one send level; the results are ORed
/// without the access flag (a property the caller may not change is skipped
/// without trace) and the top byte.
uint32_t setAllDefaults(const DefaultModel &model, void *store, uint32_t accessLevel, cmd_sendData_t *sendData);

} // namespace prop
