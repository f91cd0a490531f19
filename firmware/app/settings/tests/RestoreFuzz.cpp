// Random settings files (cut, garbage, records of properties that do not
// exist) through the restore and through the start-up's choice of file: no
// fault, the store stays complete, and a damaged override is never chosen.
#include "app/settings.hpp"

#include <command/cmd_helpers.hpp>
#include <properties/Defaults.hpp>
#include <properties/PropertyStore.hpp>
#include <properties/set/Callbacks.hpp>
#include <utilities/Access.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;
size_t g_records = 0; // the records of the defaults' image: one per property of the model

void writeFile(const std::string &path, const uint8_t *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

size_t records(const std::string &image) {
    const auto *p = reinterpret_cast<const uint8_t *>(image.data());
    size_t n = 0;
    for (size_t at = 0; image.size() - at >= 8; ++n)
        at += 8 + cmd_getBe16(p + at + 6);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/settings-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        std::abort();
    ::setenv("ORVEX_ROOT", tmpl, 1);
    g_folder = std::string(tmpl) + "/mnt/settings";
    std::system(("mkdir -p " + g_folder).c_str());
    settings_stateInit();
    prop_hwApply = false;
    properties_fillDefaults(&properties_settingsStore);
    if (settings_save(true) != 0)
        std::abort();
    g_records = records(settings_image());
    if (g_records == 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    properties_fillDefaults(&properties_settingsStore);
    const std::string file = g_folder + "/fuzz.bin";
    writeFile(file, data, size);
    const uint32_t result = settings_restore(file.c_str());
    if (size == 0 && result != 256)
        std::abort();
    // Whatever the file held, every property is still there to be saved.
    if (records(settings_image()) != g_records)
        std::abort();

    // The same bytes as an override: chosen only when whole.
    writeFile(settings_loadPath(), data, size);
    const settings_choice_t choice = settings_chooseFile();
    if (choice.source == eSettingsSrc_load && !choice.check.whole)
        std::abort();
    if (choice.source != eSettingsSrc_load && orvex::pathAllows(settings_loadPath(), F_OK))
        std::abort(); // a refused override is set aside
    ::unlink(settings_loadPath().c_str());
    ::unlink((settings_loadPath() + ".bad").c_str());
    return 0;
}
