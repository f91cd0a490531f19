// The browser's rule listing is outside input of any form and length: the
// walk over it must count exactly what a plain line-by-line reading counts.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "BrowserCommands.hpp"

namespace {

// Reference: every line read on its own, empty ones skipped.
size_t referenceCount(const std::string &listing) {
    std::istringstream in(listing);
    bool inside = false;
    size_t rules = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        if (!inside) {
            inside = line == "Global Rules:";
            continue;
        }
        if (line[0] != '(')
            break;
        ++rules;
    }
    return rules;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string listing(reinterpret_cast<const char *>(data), size);
    const size_t counted = fbsetup::countGlobalRules(listing);
    if (counted != referenceCount(listing))
        std::abort();
    // With the header glued in front the count can only be that of the input's own lines.
    const size_t glued = fbsetup::countGlobalRules("Global Rules:\n" + listing);
    if (glued > size)
        std::abort();
    return 0;
}
