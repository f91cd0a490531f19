#include "properties/SettingsFile.hpp"
#include "properties/Defaults.hpp"
#include "properties/SendData.hpp"
#include "properties/SettingsRecords.hpp"
#include "properties/set/SetPath.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>
#include <utilities/ErrorFlags.hpp>

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t kMaxFile = 4u << 20;

uint32_t toImage(const uint8_t *bytes, std::size_t length, uint16_t, void *context) {
    auto *image = static_cast<std::vector<uint8_t> *>(context);
    image->insert(image->end(), bytes, bytes + length);
    return 0;
}

struct Replay {
    prop_settings_t *store;
    cmd_sendData_t *sendData;
};

uint32_t replayOne(cmd_record_t *record, void *context) {
    auto *replay = static_cast<Replay *>(context);
    cmd_putBe32(replay->sendData->updData.requestHead, record->address);
    cmd_putBe16(replay->sendData->updData.requestHead + 4, record->code);
    cmd_putBe16(replay->sendData->updData.requestHead + 6, record->paramListLen);
    return properties_handleSetRequest(record, replay->store, 0, eCmd_accessLevel_internal, replay->sendData);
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
    const std::string temporary = std::string(path) + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok)
        ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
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

uint32_t properties_replaySettings(const uint8_t *data, std::size_t length, prop_settings_t *pSettings,
                                   cmd_sendData_t *sendData) {
    Replay replay{pSettings, sendData};
    cmd_msgBegin(sendData, pSettings);
    const uint32_t result = prop::replaySettings(data, length, replayOne, &replay);
    properties_sendDataEnd(sendData);
    return result;
}

uint32_t properties_restoreSettings(const char *path, prop_settings_t *pSettings, cmd_sendData_t *sendData) {
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return eErr_flag_error;
    std::vector<uint8_t> image;
    uint8_t chunk[16384];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && image.size() < kMaxFile)
        image.insert(image.end(), chunk, chunk + n);
    std::fclose(file);
    if (image.size() > kMaxFile)
        image.resize(kMaxFile);
    return properties_replaySettings(image.data(), image.size(), pSettings, sendData);
}
