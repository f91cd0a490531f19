// Random settings files through tset_restore with the recording hardware-apply
// table: no fault, the restore always ends ready, and the walk never reads
// past a record.
#include "SettingsFileFixture.hpp"

#include <cstdint>
#include <cstdlib>

#include <memory>

namespace {

// Removed with its files when the run ends.
std::unique_ptr<tsettest::Root> g_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_root = std::make_unique<tsettest::Root>();
    tsettest::resetSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tsettest::CallRecorder::reset();
    const tset_paths_t paths = tset_paths();
    tsettest::writeBytes(paths.saved, std::vector<uint8_t>(data, data + size));
    (void)tset_restore(nullptr);
    if (tprop_settings.ready.load() != 1)
        std::abort();
    std::remove((paths.saved + ".bad").c_str());
    return 0;
}
