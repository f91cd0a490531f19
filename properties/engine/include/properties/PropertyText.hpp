// The text side of the property tools (propget and its siblings): a property
// address from its text form, and the fields of an answer printed by their
// value type. Header only, so that every build of the command library (the
// device's, the test applications') compiles it against its own record.
#pragma once

#include "properties/PropertyModel.hpp"

#include <command/cmd_types.hpp>
#include <command/cmdstr.hpp>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace prop::text {

inline bool parseNumber(std::string_view text, uint32_t *out, int base = 10) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X")))
        text.remove_prefix(2);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

/// One-based index text to the 0-based value; 0 and values above max are refused.
inline bool parseIndex(std::string_view text, uint32_t max, uint32_t *out) {
    uint32_t n = 0;
    if (!parseNumber(text, &n) || n == 0 || n - 1 > max)
        return false;
    *out = n - 1;
    return true;
}

/// "GROUP>channel>MEMBER>index", "GROUP>index" (16-bit index) or a 0x number.
inline bool parseAddress(std::string_view text, prop_address_t *out) {
    if (text.starts_with("0x") || text.starts_with("0X"))
        return parseNumber(text, out, 16);
    const auto parts = cmdstr_split(text, ">", true);
    if (parts.size() != 2 && parts.size() != 4)
        return false;
    uint32_t found = 0;
    const uint8_t group = cmdstr_categoryFromText(parts[0], &found);
    if (!found)
        return false;
    uint32_t channel = 0;
    if (parts.size() == 2) {
        if (!parseIndex(parts[1], 0xFFFF, &channel))
            return false;
        *out = prop_addressMakeIndexed(group, 0, static_cast<uint16_t>(channel));
        return true;
    }
    uint8_t member = 0;
    uint32_t memberIndex = 0;
    if (!parseIndex(parts[1], 0xFF, &channel) || !cmdstr_memberFromText(parts[2], &member) ||
        !parseIndex(parts[3], 0xFF, &memberIndex))
        return false;
    *out = prop_addressMake(group, member, static_cast<uint8_t>(memberIndex), static_cast<uint8_t>(channel));
    return true;
}

inline int64_t element(const uint8_t *p, FieldKind kind) {
    switch (kind) {
    case FieldKind::I8:
        return static_cast<int8_t>(p[0]);
    case FieldKind::I16:
    case FieldKind::ArrayI16:
        return static_cast<int16_t>(cmd_getBe16(p));
    case FieldKind::U16:
    case FieldKind::ArrayU16:
        return cmd_getBe16(p);
    case FieldKind::I32:
    case FieldKind::ArrayI32:
        return static_cast<int32_t>(cmd_getBe32(p));
    case FieldKind::U32:
    case FieldKind::ArrayU32:
        return cmd_getBe32(p);
    default:
        return p[0];
    }
}

/// One parameter's data as text: a text, numbers (arrays comma-separated),
/// or bytes in hex for a field the type does not name.
inline std::string fieldText(const Field *field, const uint8_t *data, uint16_t len) {
    std::string text;
    if (field == nullptr || field->kind == FieldKind::Bytes) {
        char hex[4];
        for (uint16_t i = 0; i < len; ++i) {
            std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", data[i]);
            text += hex;
        }
        return text;
    }
    if (field->kind == FieldKind::Text)
        return std::string(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), len));
    const uint32_t size = fieldElementSize(field->kind);
    for (uint32_t at = 0; at + size <= len; at += size) {
        if (at)
            text += ",";
        text += std::to_string(element(data + at, field->kind));
    }
    return text;
}

/// Prints "<tag>: <value>" for each parameter of the record's list, in order.
inline void printFields(std::FILE *out, const ValueType *type, const cmd_record_t &record) {
    const uint8_t *list = record.paramList;
    for (uint32_t pos = 0; pos + eCmd_paramHead_len <= record.paramListLen;) {
        const uint8_t tag = list[pos + 1];
        const uint16_t len = cmd_getBe16(list + pos + 2);
        pos += eCmd_paramHead_len;
        if (pos + len > record.paramListLen)
            break;
        const Field *field = nullptr;
        for (uint8_t f = 0; type != nullptr && f < type->fieldCount; ++f)
            if (type->fields[f].tag == tag)
                field = &type->fields[f];
        std::fprintf(out, "%u: %s\n", tag, fieldText(field, list + pos, len).c_str());
        pos += len;
    }
}

} // namespace prop::text
