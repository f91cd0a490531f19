// Default names as short rules (a group's text and how it is numbered),
// expanded at compile time into a read-only table of name records, and the
// lookup of an address's row. Every model (and the test application) writes
// its rules once and instantiates these for its own name record type, which
// has two character arrays `name` and `shortName`.
#pragma once

#include <command/cmd_types.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace prop {

enum class NameStyle : uint8_t {
    Fixed,    ///< the text as given
    Numbered, ///< the text followed by the channel number
    Pair,     ///< the text followed by "2n-1+2n" (mono pairs of stereo channels)
};

struct NameRule {
    uint8_t group;
    uint16_t count; ///< indexes the rule answers; a single-row group answers for every index
    const char *name;
    NameStyle nameStyle;
    const char *shortName;
    NameStyle shortStyle;
    bool anyIndex;
    uint16_t firstIndex = 0; ///< the first index the rule answers (after the group's earlier rules)
    bool shared = false;     ///< one row for all the rule's indexes
};

/// Rows a rule adds to the table.
constexpr size_t nameRuleRows(const NameRule &rule) {
    return rule.shared ? 1 : rule.count;
}

template <size_t N> constexpr size_t nameRowCount(const NameRule (&rules)[N]) {
    size_t rows = 0;
    for (const NameRule &rule : rules)
        rows += nameRuleRows(rule);
    return rows;
}

namespace detail {

template <size_t N> constexpr size_t appendText(char (&buf)[N], size_t pos, const char *text) {
    while (*text != '\0' && pos + 1 < N)
        buf[pos++] = *text++;
    return pos;
}

template <size_t N> constexpr size_t appendNumber(char (&buf)[N], size_t pos, unsigned value) {
    char digits[10] = {};
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && pos + 1 < N)
        buf[pos++] = digits[--n];
    return pos;
}

template <size_t N> constexpr void formatName(char (&buf)[N], const char *text, NameStyle style, unsigned number) {
    size_t pos = appendText(buf, 0, text);
    if (style == NameStyle::Numbered) {
        appendNumber(buf, pos, number);
    } else if (style == NameStyle::Pair) {
        pos = appendNumber(buf, pos, 2 * number - 1);
        pos = appendText(buf, pos, "+");
        appendNumber(buf, pos, 2 * number);
    }
}

} // namespace detail

/// The table of a rule list: rows in rule order; channel k (from 0) of a
/// numbered rule is number firstIndex + k + 1.
template <typename Row, size_t Rows, size_t N>
constexpr std::array<Row, Rows> makeNameRows(const NameRule (&rules)[N]) {
    std::array<Row, Rows> rows{};
    size_t row = 0;
    for (const NameRule &rule : rules) {
        for (unsigned k = 0; k < nameRuleRows(rule); ++k, ++row) {
            const unsigned number = rule.firstIndex + k + 1;
            detail::formatName(rows[row].name, rule.name, rule.nameStyle, number);
            detail::formatName(rows[row].shortName, rule.shortName, rule.shortStyle, number);
        }
    }
    return rows;
}

/// The row of an address (group, 16-bit index; the member byte is not looked
/// at): 0 with *out set, or 16 with *out unchanged.
template <typename Row, size_t Rows, size_t N>
uint32_t findNameRow(const NameRule (&rules)[N], const std::array<Row, Rows> &rows, prop_address_t address,
                     const Row **out) {
    const uint8_t group = prop_addressGroup(address);
    const uint16_t index = prop_addressIndex16(address);
    size_t row = 0;
    for (const NameRule &rule : rules) {
        if (rule.group == group) {
            if (rule.anyIndex) {
                *out = &rows[row];
                return 0;
            }
            if (index >= rule.firstIndex && index < rule.firstIndex + rule.count) {
                *out = &rows[row + (rule.shared ? 0 : index - rule.firstIndex)];
                return 0;
            }
        }
        row += nameRuleRows(rule);
    }
    return 16;
}

} // namespace prop
