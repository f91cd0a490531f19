#pragma once
// Semantic version texts as found in release files.
#include <cstdint>
#include <string_view>

struct Version {
    char text[46];   // normalised text, NUL-terminated
    uint32_t length; // length of text
    uint8_t major;
    uint8_t minor;
    uint16_t patch;
    uint32_t build; // 0 when absent

    bool operator==(const Version &other) const;
};

// Fills version from the first semantic version found anywhere in text
// ("major.minor.patch[-label][+build]"); all zero when there is none.
// Returns 0.
int version_parse(Version &version, std::string_view text);
Version version_parse(std::string_view text);
