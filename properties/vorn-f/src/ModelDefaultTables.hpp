// Model F's part of the shared default tables: its name rules in table order
// and the groups whose every enable is off; included by them.
#pragma once

#include "ModelGroups.hpp"

namespace {

// Supplies two constant tables that the shared default code reads: which texts name the channels
// of each group, and which groups have no enable switched on by default. In the name table, each
// row pairs a group and its channel count with a long and a short text, and each text has its own
// style. GPIO is numbered in the long text but keeps a bare "G" for all 24 in the short one. The
// last flag is true just in the rows with a count of 1, where both texts are Fixed.
constexpr NameRule kNameRules[] = {
    {G(NONE), 1, "VORN-F", NameStyle::Fixed, "V", NameStyle::Fixed, true},
    {G(GPIO), 24, "GPIO", NameStyle::Numbered, "G", NameStyle::Fixed, false},
    {G(ZONE), 32, "Zone ", NameStyle::Numbered, "Z", NameStyle::Numbered, false},
    {G(INPUT_LINE), 8, "Line In", NameStyle::Numbered, "LI", NameStyle::Numbered, false},
    {G(INPUT_FLEX), 8, "Flex In", NameStyle::Numbered, "FI", NameStyle::Numbered, false},
    {G(INPUT_DANTE), 64, "Dante In", NameStyle::Numbered, "DI", NameStyle::Numbered, false},
    {G(INPUT_OS), 2, "Os In", NameStyle::Numbered, "OI", NameStyle::Numbered, false},
    {G(INPUT_GENERATOR), 1, "TEST 1", NameStyle::Fixed, "T1", NameStyle::Fixed, true},
    {G(OUTPUT_LINE), 8, "Line Out", NameStyle::Numbered, "LO", NameStyle::Numbered, false},
    {G(OUTPUT_FLEX), 8, "Flex Out", NameStyle::Numbered, "FO", NameStyle::Numbered, false},
    {G(OUTPUT_DANTE), 64, "Dante Out", NameStyle::Numbered, "DO", NameStyle::Numbered, false},
    {G(OUTPUT_OS), 2, "Os Out", NameStyle::Numbered, "OO", NameStyle::Numbered, false},
    {G(ZONEMONO), 16, "Mono ZONE ", NameStyle::Pair, "Z", NameStyle::Pair, false},
    {G(ZONEMONO_AEC), 4, "AEC ", NameStyle::Numbered, "A", NameStyle::Numbered, false},
    {G(INPUTMONO_LINE), 4, "Mono LINE ", NameStyle::Pair, "L", NameStyle::Pair, false},
    {G(INPUTMONO_FLEX), 4, "Mono FLEX ", NameStyle::Pair, "F", NameStyle::Pair, false},
    {G(INPUTMONO_DANTE), 32, "Mono DANTE ", NameStyle::Pair, "D", NameStyle::Pair, false},
    {G(INPUTMONO_OS), 1, "Mono OS 1+2", NameStyle::Fixed, "O1+2", NameStyle::Fixed, true},
};

// The enable lookups consult this list after their own rows have failed to match, so membership
// turns "no entry" into "off". INPUT_FLEX has no FILTER row, but is listed and answers 0 with off;
// zone channel 3 has none either, and ZONE is not listed, so it answers 16.
constexpr uint8_t kEnableOffGroups[] = {
    G(INPUT_FLEX), G(INPUT_DANTE),  G(INPUT_GENERATOR), G(OUTPUT_FLEX),    G(OUTPUT_DANTE),    G(OUTPUT_OS),
    G(ZONEMONO),   G(ZONEMONO_AEC), G(INPUTMONO_LINE),  G(INPUTMONO_FLEX), G(INPUTMONO_DANTE), G(INPUTMONO_OS),
};

} // namespace
