#pragma once
// Shared between the sources of the settings library.
#include <properties/SettingsFile.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace settings {

constexpr const char *kFolder = "/mnt/settings";

// The largest settings file taken in: the restore's own bound.
constexpr size_t kMaxFile = properties_maxSettingsFile;

// The whole records at the start of data; whole is set when they end exactly
// at its end (and data is not empty).
size_t countRecords(const uint8_t *data, size_t size, bool *whole);

// Records the file the start-up replays, for the crash handler.
void rememberInUse(const std::string &path);

} // namespace settings
