// The settings image of a store and its save to a file.
#include "properties/SettingsFile.hpp"
#include "properties/Defaults.hpp"
#include "properties/SettingsRecords.hpp"

#include <log/Log.hpp>
#include <utilities/ErrorFlags.hpp>

#include <cstdio>
#include <string>

namespace {

// Sink for the record writer: every call appends its bytes at the end, so the image keeps the
// order of the calls, and 0 reports success.
uint32_t toImage(const uint8_t *bytes, std::size_t length, uint16_t, void *context) {
    auto *image = static_cast<std::vector<uint8_t> *>(context);
    image->insert(image->end(), bytes, bytes + length);
    return 0;
}

} // namespace

std::vector<uint8_t> properties_settingsImage(prop_settings_t *pSettings) {
    std::vector<uint8_t> image;
    image.reserve(256u * 1024u);
    prop::writeSettings(properties_model(), pSettings, toImage, &image);
    return image;
}

uint32_t properties_saveSettings(const char *path, prop_settings_t *pSettings) {
    const std::vector<uint8_t> image = properties_settingsImage(pSettings);
    // The data goes to a sibling name first, so a failed or short write leaves the existing file
    // at path as it was.
    const std::string temporary = std::string(path) + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok)
        ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // Buffered bytes may reach the file only in fclose, so its result counts too. It runs after a
    // short write as well, to release the handle, and before the rename.
    if (file != nullptr)
        ok = (std::fclose(file) == 0) && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), path) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        log_error(" write file %s", path);
        return eErr_flag_full;
    }
    return 0;
}
