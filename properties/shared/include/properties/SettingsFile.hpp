// The settings file of a property model: one record per stored property in the walk
// order (the range-limit entries first, the links last), each the property's
// GET list behind its record head. Restoring replays the records as SETs.
//
// The restore here is the device's own: the application's start-up and the
// propget tools replay a file through the same code, so a file restores the
// same way wherever it is tried.
#pragma once

#include "properties/PropertyStore.hpp"
#include "properties/SendContext.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/// The largest settings file a restore takes in (a complete file is far smaller).
inline constexpr std::size_t properties_maxSettingsFile = std::size_t(4) << 20;

/// The records of every property of the store, in walk order.
std::vector<uint8_t> properties_settingsImage(prop_settings_t *pSettings);

/// Writes the settings file at path (through a temporary file beside it, so a
/// failed save keeps the previous file). 0, or 512 with " write file %s".
uint32_t properties_saveSettings(const char *path, prop_settings_t *pSettings);

/// Replays an image into the store: every record an internal SET request
/// (level 50, values clamped into their limits). Records of properties the
/// build does not have, and of static ones, are logged and skipped. 0 or the
/// records' failure flags ORed; 32 alone when the image ends inside a record
/// head, 16 alone when a record's list runs past its end (the records before
/// either stay applied). The send context's configuration is the caller's
/// (the start-up's: applyAlways set, no update).
uint32_t properties_replaySettings(const uint8_t *data, std::size_t length, prop_settings_t *pSettings,
                                   cmd_sendData_t *sendData);

/// Reads the settings file at path whole and replays it
/// (properties_replaySettings). 256 when it cannot be opened, is no regular
/// file ("can not open %s"), is empty or cannot be read ("read file %s
/// failed"); 512 when it is larger than properties_maxSettingsFile or no
/// memory is left ("allocating backup memory failed"); else the replay's
/// result ("Restoring properties failed %d" when not 0). `opened`, when
/// given, is called once the file is open and its buffer allocated, before it
/// is read: from then on the restore counts as begun, also when the read fails.
uint32_t properties_restoreSettings(const char *path, prop_settings_t *pSettings, cmd_sendData_t *sendData,
                                    const std::function<void()> &opened = {});
