// Settings-file records: one record per stored property, in the model's walk
// order, each the property's GET list behind the record head (address, code,
// list length; big-endian). The same serialiser serves every model.
#pragma once

#include "properties/PropertyModel.hpp"

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace prop {

/// Receives one record in wire form: 0, or an error that the writer returns.
using RecordSink = uint32_t (*)(const uint8_t *bytes, std::size_t length, uint16_t code, void *context);

/// The record of one stored property into out: its length, or 0 when the
/// model has no such property or out is too small.
std::size_t settingsRecord(const ModelDescription &model, uint16_t code, prop_address_t address, void *store,
                           uint8_t *out, std::size_t size);

/// Every property of the walk, in order, through sink; the sink's results ORed.
uint32_t writeSettings(const ModelDescription &model, void *store, RecordSink sink, void *context);

} // namespace prop
