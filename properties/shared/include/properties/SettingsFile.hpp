// The settings file of a property model: one record per stored property in the walk
// order (the range-limit entries first, the links last), each the property's
// GET list behind its record head. Restoring replays the records as SETs.
#pragma once

#include "properties/PropertyStore.hpp"
#include "properties/SendContext.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

/// The records of every property of the store, in walk order.
std::vector<uint8_t> properties_settingsImage(prop_settings_t *pSettings);

/// Writes the settings file at path (through a temporary file beside it, so a
/// failed save keeps the previous file). 0, or 512 with " write file %s".
uint32_t properties_saveSettings(const char *path, prop_settings_t *pSettings);

/// Replays an image through the SET path (level internal, clamp flag clear),
/// each record as the request being served. Results ORed; a malformed tail
/// adds 0x10000 and stops the replay.
uint32_t properties_replaySettings(const uint8_t *data, std::size_t length, prop_settings_t *pSettings,
                                   cmd_sendData_t *sendData);

/// Reads the settings file at path (at most 4 MiB) and replays it. 1 when the
/// file cannot be read.
uint32_t properties_restoreSettings(const char *path, prop_settings_t *pSettings, cmd_sendData_t *sendData);
