// Fills a Config from arbitrary bytes: whatever the text, the result is a
// complete record and nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/Config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Config config;
    config_fromText(config, std::string_view(reinterpret_cast<const char *>(data), size));
    if (config.debugLogLevel < 0 || config.debugLogLevel > 8)
        std::abort();
    if (config.updateMethod == 0 && !config.updateUrls)
        std::abort();
    return 0;
}
