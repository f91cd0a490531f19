// Reading, limiting and writing a value field by field, following its value
// type and its field limits.
#include "properties/FieldWalk.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Assert.hpp>
#include <log/Log.hpp>

#include <algorithm>
#include <cstring>

namespace prop {
namespace {

// Bool fields are checked and clamped against this shared limit, so their FieldLimit needs no
// number pointer.
constexpr cmd_limitBool_t kBothBool{1, 1};

// Longest text a field writes or a limit looks at.
constexpr uint32_t kMaxText = 512;

// Decides whether loaded bits are sign-extended and whether the signed or the unsigned limit
// primitives are used. References count as unsigned, because the part of them that is limited is a
// 16-bit code.
bool isSignedKind(FieldKind k) {
    return k == FieldKind::I8 || k == FieldKind::I16 || k == FieldKind::I32 || k == FieldKind::ArrayI16 ||
           k == FieldKind::ArrayI32;
}

// Copies the bytes instead of casting the pointer, because p need not be aligned for T.
template <typename T> T load(const uint8_t *p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Widens to 64 bits so that both the signed and the unsigned 32-bit range fit one type. The byte
// 0xFF gives -1 when signed and 255 when not. Widths other than 1 and 2 read four bytes.
int64_t loadNumber(const uint8_t *p, uint32_t width, bool isSigned) {
    switch (width) {
    case 1: {
        const uint8_t v = *p;
        return isSigned ? int64_t(int8_t(v)) : int64_t(v);
    }
    case 2: {
        const uint16_t v = load<uint16_t>(p);
        return isSigned ? int64_t(int16_t(v)) : int64_t(v);
    }
    default: {
        const uint32_t v = load<uint32_t>(p);
        return isSigned ? int64_t(int32_t(v)) : int64_t(v);
    }
    }
}

// Inverse of loadNumber. Keeping the low bytes is enough for either sign: -1 at width 2 is stored
// as 0xFFFF.
void storeNumber(uint8_t *p, uint32_t width, int64_t value) {
    switch (width) {
    case 1:
        *p = uint8_t(value);
        break;
    case 2: {
        const uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
        break;
    }
    default: {
        const uint32_t v = uint32_t(value);
        std::memcpy(p, &v, 4);
        break;
    }
    }
}

// For a selection limit, max is the number of options and pOptions points at that many 32-bit
// words. In a signed field the option 0xFFFFFFFF matches the value -1. With max 0 nothing matches.
bool isOption(const cmd_limitNumber_t &l, int64_t value, bool isSigned) {
    const uint32_t *options = static_cast<const uint32_t *>(l.pOptions);
    for (uint32_t i = 0; i < l.max; ++i) {
        const int64_t o = isSigned ? int64_t(int32_t(options[i])) : int64_t(options[i]);
        if (o == value) {
            return true;
        }
    }
    return false;
}

int64_t clampNumber(const cmd_limitNumber_t &l, int64_t value, bool isSigned) {
    return isSigned ? int64_t(cmd_limitClampSigned(int32_t(value), &l))
                    : int64_t(cmd_limitClampUnsigned(uint32_t(value), &l));
}

// Returns 0 for an accepted value and nonzero flags for a refused one. Kinds without a numeric
// limit accept everything.
uint32_t checkNumber(const FieldLimit &fl, int64_t value, bool isSigned) {
    switch (fl.kind) {
    case LimitKind::Bool:
        return cmd_limitCheckBoolean(uint32_t(value), &kBothBool);
    case LimitKind::Number:
        return isSigned ? cmd_limitCheckSigned(int32_t(value), fl.number)
                        : cmd_limitCheckUnsigned(uint32_t(value), fl.number);
    // The clamp serves as the test: a value that it would change lies outside the limit.
    case LimitKind::Secret:
        // The value itself must never reach the log.
        if (clampNumber(*fl.number, value, isSigned) != value) {
            log_error("secret value refused: outside its limit");
            return eErr_flag_invalid;
        }
        return 0;
    default:
        return 0;
    }
}

// Returns the value to store in place of the given one. A fallback matters only for a selection
// limit whose options do not include the value; in other cases the ordinary clamp decides.
int64_t clampField(const FieldLimit &fl, int64_t value, bool isSigned, prop_address_t address) {
    switch (fl.kind) {
    case LimitKind::Bool:
        return cmd_limitClampBoolean(uint32_t(value), &kBothBool);
    case LimitKind::Number:
    case LimitKind::Secret: {
        const bool hasFallback = fl.fallbackAt != nullptr || fl.fallback != kNoFallback;
        if (hasFallback && fl.number->isSelection == 1 && !isOption(*fl.number, value, isSigned)) {
            int64_t fallback = fl.fallback;
            // fallbackAt can replace the fixed fallback for this address. When it returns false,
            // no fallback is used and the clamp below applies.
            if (fl.fallbackAt == nullptr || fl.fallbackAt(address, &fallback)) {
                return fallback;
            }
        }
        return clampNumber(*fl.number, value, isSigned);
    }
    default:
        return value;
    }
}

// A text buffer is not always NUL-terminated (a 32-character name fills its
// field): the limit primitives get a terminated copy.
struct TextCopy {
    // Holds 556 bytes. At most 555 are copied over the zeroed buffer, so the last one stays NUL
    // whatever the capacity.
    char buf[kMaxText + 44];
    TextCopy(const uint8_t *p, uint32_t capacity) {
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, p, capacity < sizeof buf - 1 ? capacity : sizeof buf - 1);
    }
};

// The walk both limit steps share: every field that has a limit, a text as
// its buffer, an array as its count and then each element the count covers, a
// scalar as one element. The visitor checks or clamps.
template <typename Byte, typename Visitor>
void walkLimited(const ValueType &vt, const Limits &limits, Byte *base, Visitor &&visit) {
    // Fields and limits are paired by position, so a limit table must follow the order of
    // vt.fields. Fields beyond a shorter table are left unlimited, and an empty table limits
    // nothing.
    for (std::size_t i = 0; i < vt.fieldCount && i < limits.size; ++i) {
        const Field &f = vt.fields[i];
        const FieldLimit &fl = limits.data[i];
        if (fl.kind == LimitKind::None) {
            continue;
        }
        if (fl.kind == LimitKind::Text) {
            visit.text(fl, base + f.offset, f.capacity);
            continue;
        }
        const uint32_t width = fieldElementSize(f.kind);
        const bool isSigned = isSignedKind(f.kind);
        // The visitor's count bounds the element loop, so it must not exceed the capacity. When
        // clamping, the count is corrected first and the loop then covers the elements of the new
        // count.
        const uint32_t elements = fieldIsArray(f.kind) ? visit.count(fl, base + f.countOffset, f.capacity) : 1;
        if (fl.kind == LimitKind::Number && fl.number == nullptr) {
            continue; // an array whose count alone is limited
        }
        // A reference is limited by its code, the 16 bits after its address.
        const bool ref = f.kind == FieldKind::ArrayRef6;
        for (uint32_t e = 0; e < elements; ++e) {
            // For six-byte references, element 2 starts at 12 and its code is read at 12 + 4 = 16,
            // two bytes wide.
            visit.number(fl, base + f.offset + e * width + (ref ? 4 : 0), ref ? 2 : width, isSigned);
        }
    }
}

// Appends one field to the parameter list under the field's tag; the list helpers get the length
// by pointer to advance it. A nonzero result means the field was not written.
uint32_t writeField(cmd_record_t *record, const Field &field, const uint8_t *value) {
    const uint8_t *p = value + field.offset;
    uint8_t *list = record->paramList;
    uint16_t *len = &record->paramListLen;
    switch (field.kind) {
    case FieldKind::U8:
    case FieldKind::I8:
        return cmd_listAddU8(list, len, field.tag, *p);
    // Signed and unsigned kinds share a case because the same bits go into the list for both.
    case FieldKind::U16:
    case FieldKind::I16:
        return cmd_listAddU16(list, len, field.tag, load<uint16_t>(p));
    case FieldKind::U32:
    case FieldKind::I32:
        return cmd_listAddI32(list, len, field.tag, load<int32_t>(p));
    case FieldKind::Text:
        return writeText(record, field.tag, reinterpret_cast<const char *>(p), field.capacity);
    case FieldKind::Bytes:
        return cmd_listAddArray(list, len, field.tag, p, 1, field.capacity);
    case FieldKind::ArrayU8:
    case FieldKind::ArrayI16:
    case FieldKind::ArrayU16:
    case FieldKind::ArrayU32:
    case FieldKind::ArrayI32:
    case FieldKind::ArrayRef6: {
        // The count never exceeds the capacity; a damaged count must still not
        // read past the array.
        const uint16_t count = std::min(load<uint16_t>(value + field.countOffset), field.capacity);
        return cmd_listAddArray(list, len, field.tag, p, static_cast<uint8_t>(fieldElementSize(field.kind)), count);
    }
    }
    // Reached only by a kind outside the cases above; being nonzero, it makes writeValue stop.
    return 2;
}

} // namespace

// A text goes out as its characters up to the field's size, then one NUL,
// also when the stored text fills its whole buffer.
uint32_t writeText(cmd_record_t *record, uint8_t tag, const char *text, uint16_t capacity) {
    char buffer[kMaxText + 1];
    // The length is bounded by the capacity because the stored text may have no NUL. A full
    // 32-character name is sent as 33 bytes. At the 512 limit the NUL takes the buffer's last
    // byte, index 512.
    const size_t len = strnlen(text, std::min<size_t>(capacity, kMaxText));
    std::memcpy(buffer, text, len);
    buffer[len] = '\0';
    return cmd_listAddArray(record->paramList, &record->paramListLen, tag, buffer, 1, static_cast<uint16_t>(len + 1));
}

// Checks without changing the value. The results are ORed, so one refused field does not hide the
// flags of later ones.
uint32_t checkFields(const ValueType &vt, const Limits &limits, const void *value) {
    struct Check {
        uint32_t result = 0;
        void text(const FieldLimit &fl, const uint8_t *p, uint32_t capacity) {
            TextCopy t(p, capacity);
            result |= cmd_limitCheckString(t.buf, fl.text);
        }
        uint32_t count(const FieldLimit &fl, const uint8_t *p, uint32_t capacity) {
            const uint16_t count = load<uint16_t>(p);
            result |= cmd_limitCheckArraySize(count, &fl.count);
            // Elements are checked even when the count was refused, but never past the array: a
            // count of 20 with capacity 16 checks 16 elements.
            return count < capacity ? count : capacity;
        }
        void number(const FieldLimit &fl, const uint8_t *p, uint32_t width, bool isSigned) {
            result |= checkNumber(fl, loadNumber(p, width, isSigned), isSigned);
        }
    } check;
    walkLimited(vt, limits, static_cast<const uint8_t *>(value), check);
    return check.result;
}

// Changes the value in place, so that each limited field is brought to what its limit or fallback
// gives. The address is carried along only for fallbacks that depend on it.
void clampFields(const ValueType &vt, const Limits &limits, prop_address_t address, void *value) {
    struct Clamp {
        prop_address_t address;
        void text(const FieldLimit &fl, uint8_t *p, uint32_t capacity) {
            TextCopy t(p, capacity);
            cmd_limitMatchString(t.buf, fl.text);
            // The whole field is written back, so the bytes behind the text come from the copy
            // too. A text that fills the field keeps no NUL inside it.
            std::memcpy(p, t.buf, capacity);
        }
        uint32_t count(const FieldLimit &fl, uint8_t *p, uint32_t capacity) {
            uint16_t count = load<uint16_t>(p);
            // The capacity is applied last, because a limit may allow more than the array holds.
            // With minCount 1, maxCount 20 and capacity 16, a count of 0 becomes 1 and 25 becomes
            // 20, then 16.
            if (count < fl.count.minCount) {
                count = uint16_t(fl.count.minCount);
            } else if (count > fl.count.maxCount) {
                count = uint16_t(fl.count.maxCount);
            }
            if (count > capacity) {
                count = uint16_t(capacity);
            }
            // The corrected count is stored in the value itself, since later readers take it from
            // there.
            std::memcpy(p, &count, 2);
            return count;
        }
        void number(const FieldLimit &fl, uint8_t *p, uint32_t width, bool isSigned) {
            storeNumber(p, width, clampField(fl, loadNumber(p, width, isSigned), isSigned, address));
        }
    } clamp{address};
    walkLimited(vt, limits, static_cast<uint8_t *>(value), clamp);
}

// Fills a value from the record's parameter list, field by field in table order. It stops at the
// first error, and fields read before that stay written, so on failure the value may be partly
// filled.
uint32_t readFields(const ValueType &vt, const cmd_record_t *record, void *value) {
    uint8_t *base = static_cast<uint8_t *>(value);
    const uint8_t *list = record->paramList;
    const uint16_t len = record->paramListLen;
    uint16_t shared = 0; // the scalar members' count under the test applications' rule
    for (uint8_t i = 0; i < vt.fieldCount; ++i) {
        const Field &f = vt.fields[i];
        uint8_t *p = base + f.offset;
        uint16_t count;
        // An array's count is part of the value and is read straight into it. The count of a
        // scalar is not kept: cmd_memberCount chooses between the shared and the local variable
        // for it.
        uint16_t *pCount = fieldIsArray(f.kind) ? reinterpret_cast<uint16_t *>(base + f.countOffset)
                                                : cmd_memberCount(&shared, &count);
        uint32_t r = 0;
        switch (f.kind) {
        case FieldKind::U8:
        case FieldKind::I8:
            r = cmd_listGetU8(list, len, f.tag, p, pCount);
            break;
        case FieldKind::U16:
        case FieldKind::I16:
            r = cmd_listGetU16(list, len, f.tag, reinterpret_cast<uint16_t *>(p), pCount);
            break;
        case FieldKind::U32:
        case FieldKind::I32:
            r = cmd_listGetU32(list, len, f.tag, reinterpret_cast<uint32_t *>(p), pCount);
            break;
        case FieldKind::Text:
            // Texts under tags 1 to 3 have a getter each, which therefore takes no tag; higher
            // tags use the general one.
            if (f.tag > 3) {
                r = cmd_listGetString(list, len, f.tag, reinterpret_cast<char *>(p), pCount, f.capacity);
            } else if (f.tag == 1) {
                r = cmd_listGetStringTag1(list, len, reinterpret_cast<char *>(p), pCount, f.capacity);
            } else if (f.tag == 2) {
                r = cmd_listGetStringTag2(list, len, reinterpret_cast<char *>(p), pCount, f.capacity);
            } else {
                r = cmd_listGetStringTag3(list, len, reinterpret_cast<char *>(p), pCount, f.capacity);
            }
            break;
        case FieldKind::Bytes:
            r = f.tag == 1 ? cmd_listGetMac(list, len, p, pCount) : cmd_listGetBytes6(list, len, f.tag, p, pCount);
            break;
        case FieldKind::ArrayI16:
        case FieldKind::ArrayU16:
            // A 16-element array under tag 1 has its own getter; other sizes and tags go through
            // the general one with two-byte elements.
            r = f.capacity == 16 && f.tag == 1
                    ? cmd_listGetU16Array16(list, len, reinterpret_cast<uint16_t *>(p), pCount)
                    : cmd_listGetArray(list, len, f.tag, p, pCount, 2, f.capacity);
            break;
        case FieldKind::ArrayRef6:
            r = cmd_listGetArray(list, len, f.tag, p, pCount, 6, f.capacity);
            break;
        case FieldKind::ArrayU32:
        case FieldKind::ArrayI32:
            // A one-element array is read like a scalar, yet pCount still points at the value's
            // own count, so that is filled in as well.
            if (f.capacity == 1) {
                r = cmd_listGetU32(list, len, f.tag, reinterpret_cast<uint32_t *>(p), pCount);
            } else if (f.capacity == 16 && f.tag == 1) {
                r = cmd_listGetU32Array16(list, len, reinterpret_cast<uint32_t *>(p), pCount);
            } else {
                r = cmd_listGetI32Array(list, len, f.tag, reinterpret_cast<int32_t *>(p), pCount, f.capacity);
            }
            break;
        case FieldKind::ArrayU8:
            // The voice files and PIN digits of model F have readers of their own.
            r = cmd_listGetArray(list, len, f.tag, p, pCount, 1, f.capacity);
            break;
        }
        // The getter's code is not returned as it is: readResult maps it first, and only a mapped
        // 0 lets the walk go on.
        r = readResult(r);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

uint32_t writeValue(cmd_record_t *record, const ValueType &vt, const void *value) {
    // Fields are appended at the current length, so it has to start at 0. cmd_recordInit leaves it
    // at eCmd_paramListMax, and without this reset the first field would be added behind a full
    // list.
    record->paramListLen = 0;
    const auto *bytes = static_cast<const uint8_t *>(value);
    // Stops at the first field that fails, leaving the fields before it in the list.
    for (uint8_t f = 0; f < vt.fieldCount; ++f) {
        const uint32_t result = writeField(record, vt.fields[f], bytes);
        if (result != 0)
            return result;
    }
    return 0;
}

// Reuses the given record: address, code and list are all overwritten, so anything still needed
// from a request must be read before the call.
uint32_t writeAnswer(const ValueType &vt, cmd_record_t *record, prop_address_t address, const void *value) {
    cmd_recordInit(record, address, static_cast<cmd_code_e>(vt.code));
    return writeValue(record, vt, value);
}

} // namespace prop

uint32_t cmd_recordInit(cmd_record_t *record, prop_address_t address, cmd_code_e code) {
    if (record == nullptr) {
        lib_assertFailed("pCmd != PNULL", __FILE__, __LINE__);
        return 1;
    }
    record->address = address;
    record->code = code;
    // The length starts at the list's maximum, not at 0; code that appends has to reset it first,
    // as writeValue does.
    record->paramListLen = eCmd_paramListMax;
    return 0;
}

// Makes the value writer available outside the namespace. Only the parameter list is replaced;
// address and code stay as the caller set them.
uint32_t properties_writeValue(cmd_record_t *record, const prop::ValueType &type, const void *value) {
    return prop::writeValue(record, type, value);
}
