// The default NAME and SOURCEMAP tables, generated at compile time from short
// rules into read-only data; the default LINK is the link limits' own.
#include "testapp/tprop_tables.hpp"

#include "testapp/tprop_links.hpp"

#include <properties/NameRules.hpp>

#include <array>
#include <iterator>

namespace {

#define G(type) eCmd_channelType_##type
#define M(name) eCmd_memberType_##name

// The one error the link and source map lookups return; when they do, *pOut is left as it was.
constexpr uint32_t kNotKnown = eErr_flag_invalid;

// ---- NAME ----

using prop::NameRule;
using prop::NameStyle;
#if TPROP_MODEL_IS_U
// The first 32 Dante channels each way carry the device's model-U names
// ("Dante In1".., "DI1"..); the test firmware's further 32 are not supported.
constexpr const char *kDanteSharedName = "Not Supported";
constexpr const char *kDanteSharedShort = "\xF0\x9F\x9A\xAB"; // U+1F6AB
// One constant sets the length of the named row, the start of the shared row and, through 64 - 32
// = 32, the shared row's length. Changing it moves the border between the two while the total
// stays at 64 channels each way.
constexpr uint8_t kDanteNamed = 32;
constexpr NameRule kNameRules[] = {
    {G(NONE), 1, "VORN-U", NameStyle::Fixed, "V", NameStyle::Fixed, true},
    {G(GPI), 12, "GPI", NameStyle::Numbered, "G", NameStyle::Fixed, false},
    {G(GPO), 12, "GPO", NameStyle::Numbered, "G", NameStyle::Fixed, false},
    {G(ZONE), 32, "Zone ", NameStyle::Numbered, "Z", NameStyle::Numbered, false},
    {G(INPUT_LINE), 12, "Line In", NameStyle::Numbered, "LI", NameStyle::Numbered, false},
    {G(INPUT_DANTE), kDanteNamed, "Dante In", NameStyle::Numbered, "DI", NameStyle::Numbered, false},
    {G(INPUT_DANTE), 64 - kDanteNamed, kDanteSharedName, NameStyle::Fixed, kDanteSharedShort, NameStyle::Fixed, false,
     kDanteNamed, true},
    {G(INPUT_OS), 2, "Os In", NameStyle::Numbered, "OI", NameStyle::Numbered, false},
    {G(INPUT_GENERATOR), 1, "TEST  1", NameStyle::Fixed, "T1", NameStyle::Fixed, true},
    {G(OUTPUT_LINE), 8, "Line Out", NameStyle::Numbered, "LO", NameStyle::Numbered, false},
    {G(OUTPUT_DANTE), kDanteNamed, "Dante Out", NameStyle::Numbered, "DO", NameStyle::Numbered, false},
    {G(OUTPUT_DANTE), 64 - kDanteNamed, kDanteSharedName, NameStyle::Fixed, kDanteSharedShort, NameStyle::Fixed, false,
     kDanteNamed, true},
    {G(OUTPUT_OS), 2, "Os Out", NameStyle::Numbered, "OO", NameStyle::Numbered, false},
    {G(ZONEMONO), 16, "Mono ZONE ", NameStyle::Pair, "Z", NameStyle::Pair, false},
    {G(INPUTMONO_LINE), 6, "Mono LINE ", NameStyle::Pair, "L", NameStyle::Pair, false},
};
#else
// The name of the Dante channels beyond the first sixteen, inputs and outputs alike.
constexpr const char *kDanteSharedName = "Dante";
constexpr const char *kDanteSharedShort = "D";
// The Dante rows come in pairs for each direction: 16 numbered channels, then 48 that share one
// name and start at 16, together 64. If the first count changes, the other two numbers must
// follow.
constexpr NameRule kNameRules[] = {
    {G(NONE), 1, "VORN-F", NameStyle::Fixed, "V", NameStyle::Fixed, true},
    {G(GPIO), 24, "GPIO", NameStyle::Numbered, "G", NameStyle::Fixed, false},
    {G(ZONE), 32, "Zone ", NameStyle::Numbered, "Z", NameStyle::Numbered, false},
    {G(INPUT_LINE), 8, "Line In", NameStyle::Numbered, "LI", NameStyle::Numbered, false},
    {G(INPUT_FLEX), 8, "Flex In", NameStyle::Numbered, "FI", NameStyle::Numbered, false},
    {G(INPUT_DANTE), 16, "Dante In", NameStyle::Numbered, "DI", NameStyle::Numbered, false},
    {G(INPUT_DANTE), 48, kDanteSharedName, NameStyle::Fixed, kDanteSharedShort, NameStyle::Fixed, false, 16, true},
    {G(INPUT_OS), 2, "Os In", NameStyle::Numbered, "OI", NameStyle::Numbered, false},
    {G(INPUT_GENERATOR), 1, "TEST  1", NameStyle::Fixed, "T1", NameStyle::Fixed, true},
    {G(OUTPUT_LINE), 8, "Line Out", NameStyle::Numbered, "LO", NameStyle::Numbered, false},
    {G(OUTPUT_FLEX), 8, "Flex Out", NameStyle::Numbered, "FO", NameStyle::Numbered, false},
    {G(OUTPUT_DANTE), 16, "Dante Out", NameStyle::Numbered, "DO", NameStyle::Numbered, false},
    {G(OUTPUT_DANTE), 48, kDanteSharedName, NameStyle::Fixed, kDanteSharedShort, NameStyle::Fixed, false, 16, true},
    {G(OUTPUT_OS), 2, "Os Out", NameStyle::Numbered, "OO", NameStyle::Numbered, false},
    {G(ZONEMONO), 16, "Mono ZONE ", NameStyle::Pair, "Z", NameStyle::Pair, false},
    {G(INPUTMONO_LINE), 6, "Mono LINE ", NameStyle::Pair, "L", NameStyle::Pair, false},
    {G(INPUTMONO_FLEX), 4, "Mono FLEX ", NameStyle::Pair, "F", NameStyle::Pair, false},
    {G(INPUTMONO_DANTE), 32, "Mono DANTE ", NameStyle::Pair, "D", NameStyle::Pair, false},
    {G(INPUTMONO_OS), 1, "Mono OS 1+2", NameStyle::Fixed, "O1+2", NameStyle::Fixed, true},
};
#endif
// The array is sized from the same rules that fill it, and findNameRow is later given both. Rules
// and rows must therefore stay a matching pair; a changed rule needs no separate edit here.
constexpr auto kNameRows = prop::makeNameRows<tcmd_name_t, prop::nameRowCount(kNameRules)>(kNameRules);

// ---- SOURCEMAP ----

constexpr tcmd_sourcemap_t kSourcemapLineInputs = [] {
    // Starting from an all-zero map leaves the sources after the last one filled at 0.
    tcmd_sourcemap_t map{};
    // The count doubles as the write index, so after twelve rounds it is 12 and sources 0 to 11
    // hold line inputs 0 to 11.
    for (uint8_t n = 0; n < 12; ++n)
        map.sources[map.count++] = prop_addressMake(G(INPUT_LINE), 0, 0, n);
    return map;
}();
// "No source" is written as one entry with address 0, with a count of 1 and not as an empty list.
constexpr tcmd_sourcemap_t kSourcemapNone = {{0}, 1};
// Line output n plays zone n, so channel 3 gets the single source zone 3. The array size also
// serves as the channel bound in tprop_defaultSourcemapOf.
constexpr auto kSourcemapOutputLine = [] {
    std::array<tcmd_sourcemap_t, 8> rows{};
    for (uint8_t n = 0; n < rows.size(); ++n)
        rows[n] = {{prop_addressMake(G(ZONE), 0, 0, n)}, 1};
    return rows;
}();

} // namespace

// On success *pOut receives the pointer found by tprop_linkDefault, not a copy of the link. A null
// from that lookup becomes the error code, so callers need to test only the result.
uint32_t tprop_defaultLinkOf(uint32_t address, const tprop_link_t **pOut) {
    const tprop_link_t *link = tprop_linkDefault(address);
    if (link == nullptr)
        return kNotKnown;
    *pOut = link;
    return 0;
}

// The bounds are tested before the casts to uint8_t. Without that, channel 256 would wrap to 0 and
// return the link of the first channel.
uint32_t tprop_defaultLinkOfDante(uint32_t channel, uint32_t member, const tprop_link_t **pOut) {
    if (channel > 0xFF || member > 0xFF)
        return kNotKnown;
    return tprop_defaultLinkOf(prop_addressMake(G(INPUT_DANTE), uint8_t(member), 0, uint8_t(channel)), pOut);
}

// The answer is a pointer into the rows made at compile time, so no name is built at run time.
uint32_t tprop_defaultNameOf(uint32_t address, const tcmd_name_t **pOut) {
    return prop::findNameRow(kNameRules, kNameRows, address, pOut);
}

// Only the group and channel of the address are read; its other parts do not affect the answer.
// Many addresses share one row, so the result identifies a value and not an address.
uint32_t tprop_defaultSourcemapOf(uint32_t address, const tcmd_sourcemap_t **pOut) {
    const uint8_t group = prop_addressGroup(address);
    const uint8_t channel = prop_addressChannel(address);
    switch (group) {
    // Zones 0 to 7 start with all twelve line inputs, zones 8 to 31 with the empty source, and
    // channel 32 or above is refused.
    case G(ZONE):
        if (channel >= 32)
            return kNotKnown;
        *pOut = channel < 8 ? &kSourcemapLineInputs : &kSourcemapNone;
        return 0;
    // The bound must come before the indexing, since the channel can be as high as 255 and the
    // table has eight rows.
    case G(OUTPUT_LINE):
        if (channel >= kSourcemapOutputLine.size())
            return kNotKnown;
        *pOut = &kSourcemapOutputLine[channel];
        return 0;
    // Each channel of these groups has the same default, so the channel is not examined.
    case G(OUTPUT_FLEX):
    case G(OUTPUT_DANTE):
    case G(OUTPUT_OS):
        *pOut = &kSourcemapNone;
        return 0;
    default:
        return kNotKnown;
    }
}
