// Fuzz target: lsblk and udevadm output of any form. Every name taken must
// be "sd", letters, then digits, at most 8 characters, at most 32 of them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "test_usb.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto names = usb_namesFromLsblk(text);
    if (names.size() > kUsbMaxPartitions)
        std::abort();
    for (const std::string &name : names) {
        if (name.size() < 3 || name.size() > 8 || name.compare(0, 2, "sd") != 0)
            std::abort();
        for (char c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                std::abort();
    }
    usb_portFromPath(text);
    return 0;
}
