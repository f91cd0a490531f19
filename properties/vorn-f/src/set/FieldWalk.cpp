// Reading, limiting and answering a value field by field, following the
// model's field list and the field limits.

#include "Describe.hpp"

#include "properties/AccessLevel.hpp"
#include "properties/Defaults.hpp"
#include "properties/GetRequest.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>

#include <cstring>

namespace vornf::set {
namespace {

constexpr cmd_limitBool_t kBothBool{1, 1};

bool isSignedKind(prop::FieldKind k) {
    return k == prop::FieldKind::I8 || k == prop::FieldKind::I16 || k == prop::FieldKind::I32 ||
           k == prop::FieldKind::ArrayI16 || k == prop::FieldKind::ArrayI32;
}

int64_t loadNumber(const uint8_t *p, uint32_t width, bool isSigned) {
    switch (width) {
    case 1: {
        uint8_t v;
        std::memcpy(&v, p, 1);
        return isSigned ? int64_t(int8_t(v)) : int64_t(v);
    }
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return isSigned ? int64_t(int16_t(v)) : int64_t(v);
    }
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return isSigned ? int64_t(int32_t(v)) : int64_t(v);
    }
    }
}

void storeNumber(uint8_t *p, uint32_t width, int64_t value) {
    switch (width) {
    case 1: {
        const uint8_t v = uint8_t(value);
        std::memcpy(p, &v, 1);
        break;
    }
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

uint32_t checkNumber(const FieldLimit &fl, int64_t value, bool isSigned) {
    switch (fl.kind) {
    case LimitKind::Bool:
        return cmd_limitCheckBoolean(uint32_t(value), &kBothBool);
    case LimitKind::Number:
        return isSigned ? cmd_limitCheckSigned(int32_t(value), fl.number)
                        : cmd_limitCheckUnsigned(uint32_t(value), fl.number);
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

int64_t clampField(const FieldLimit &fl, int64_t value, bool isSigned, prop_address_t address) {
    switch (fl.kind) {
    case LimitKind::Bool:
        return cmd_limitClampBoolean(uint32_t(value), &kBothBool);
    case LimitKind::Number:
    case LimitKind::Secret:
        if (fl.fallback != kNoFallback && fl.number->isSelection == 1 && !isOption(*fl.number, value, isSigned)) {
            if (fl.fallback == kDefaultFilterType) {
                const prop_filter_t *band = nullptr;
                if (properties_defaultFilterTable(address, &band) == 0 && band != nullptr) {
                    return band->type;
                }
                return clampNumber(*fl.number, value, isSigned);
            }
            return fl.fallback;
        }
        return clampNumber(*fl.number, value, isSigned);
    default:
        return value;
    }
}

// A text buffer is not always NUL-terminated (a 32-character name fills its
// field): the limit primitives get a terminated copy.
struct TextCopy {
    char buf[300];
    TextCopy(const uint8_t *p, uint32_t capacity) {
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, p, capacity < sizeof buf - 1 ? capacity : sizeof buf - 1);
    }
};

// The walk both limit steps share: every field that has a limit, a text as
// its buffer, an array as its count and then each element the count covers, a
// scalar as one element. The visitor checks or clamps.
template <typename Byte, typename Visitor>
void walkLimited(const prop::ValueType &vt, const Limits &limits, Byte *base, Visitor &&visit) {
    for (std::size_t i = 0; i < vt.fieldCount && i < limits.size; ++i) {
        const prop::Field &f = vt.fields[i];
        const FieldLimit &fl = limits.data[i];
        if (fl.kind == LimitKind::None) {
            continue;
        }
        if (fl.kind == LimitKind::Text) {
            visit.text(fl, base + f.offset, f.capacity);
            continue;
        }
        const uint32_t width = prop::fieldElementSize(f.kind);
        const bool isSigned = isSignedKind(f.kind);
        const uint32_t elements = prop::fieldIsArray(f.kind) ? visit.count(fl, base + f.countOffset, f.capacity) : 1;
        for (uint32_t e = 0; e < elements; ++e) {
            visit.number(fl, base + f.offset + e * width, width, isSigned);
        }
    }
}

} // namespace

const prop::ValueType &valueTypeOf(uint16_t code) {
    const prop::ValueType *vt = prop::findValueType(properties_modelF, code);
    return *vt;
}

uint32_t checkFields(const prop::ValueType &vt, const Limits &limits, const void *value) {
    struct Check {
        uint32_t result = 0;
        void text(const FieldLimit &fl, const uint8_t *p, uint32_t capacity) {
            TextCopy t(p, capacity);
            result |= cmd_limitCheckString(t.buf, fl.text);
        }
        uint32_t count(const FieldLimit &fl, const uint8_t *p, uint32_t capacity) {
            uint16_t count;
            std::memcpy(&count, p, 2);
            result |= cmd_limitCheckArraySize(count, &fl.count);
            return count < capacity ? count : capacity;
        }
        void number(const FieldLimit &fl, const uint8_t *p, uint32_t width, bool isSigned) {
            result |= checkNumber(fl, loadNumber(p, width, isSigned), isSigned);
        }
    } check;
    walkLimited(vt, limits, static_cast<const uint8_t *>(value), check);
    return check.result;
}

void clampFields(const prop::ValueType &vt, const Limits &limits, prop_address_t address, void *value) {
    struct Clamp {
        prop_address_t address;
        void text(const FieldLimit &fl, uint8_t *p, uint32_t capacity) {
            TextCopy t(p, capacity);
            cmd_limitMatchString(t.buf, fl.text);
            std::memcpy(p, t.buf, capacity);
        }
        uint32_t count(const FieldLimit &fl, uint8_t *p, uint32_t capacity) {
            uint16_t count;
            std::memcpy(&count, p, 2);
            if (count < fl.count.minCount) {
                count = uint16_t(fl.count.minCount);
            } else if (count > fl.count.maxCount) {
                count = uint16_t(fl.count.maxCount);
            }
            if (count > capacity) {
                count = uint16_t(capacity);
            }
            std::memcpy(p, &count, 2);
            return count;
        }
        void number(const FieldLimit &fl, uint8_t *p, uint32_t width, bool isSigned) {
            storeNumber(p, width, clampField(fl, loadNumber(p, width, isSigned), isSigned, address));
        }
    } clamp{address};
    walkLimited(vt, limits, static_cast<uint8_t *>(value), clamp);
}

uint32_t limitValue(const prop::ValueType &vt, prop_address_t address, void *value, uint32_t clamp) {
    const Limits limits = limitsOf(vt.code, address);
    if (clamp) {
        clampFields(vt, limits, address, value);
        return 0;
    }
    return checkFields(vt, limits, value);
}

bool accessAllowed(uint16_t code, prop_address_t address, uint32_t accessLevel) {
    return properties_accessAllowed(accessLevel, properties_getAccessLevel(static_cast<cmd_code_e>(code), address));
}

uint32_t readFields(const prop::ValueType &vt, const cmd_record_t *record, void *value) {
    uint8_t *base = static_cast<uint8_t *>(value);
    const uint8_t *list = record->paramList;
    const uint16_t len = record->paramListLen;
    for (uint8_t i = 0; i < vt.fieldCount; ++i) {
        const prop::Field &f = vt.fields[i];
        uint8_t *p = base + f.offset;
        uint16_t count = 1;
        uint16_t *pCount = prop::fieldIsArray(f.kind) ? reinterpret_cast<uint16_t *>(base + f.countOffset) : &count;
        uint32_t r = 0;
        switch (f.kind) {
        case prop::FieldKind::U8:
        case prop::FieldKind::I8:
            r = cmd_listGetU8(list, len, f.tag, p, pCount);
            break;
        case prop::FieldKind::U16:
        case prop::FieldKind::I16:
            r = cmd_listGetU16(list, len, f.tag, reinterpret_cast<uint16_t *>(p), pCount);
            break;
        case prop::FieldKind::U32:
        case prop::FieldKind::I32:
            r = cmd_listGetU32(list, len, f.tag, reinterpret_cast<uint32_t *>(p), pCount);
            break;
        case prop::FieldKind::Text:
            if (f.tag == 1) {
                r = cmd_listGetStringTag1(list, len, reinterpret_cast<char *>(p), pCount, f.capacity);
            } else if (f.tag == 2) {
                r = cmd_listGetStringTag2(list, len, reinterpret_cast<char *>(p), pCount, f.capacity);
            } else {
                r = cmd_listGetStringTag3(list, len, reinterpret_cast<char *>(p), pCount, f.capacity);
            }
            break;
        case prop::FieldKind::Bytes:
            r = cmd_listGetMac(list, len, p, pCount);
            break;
        case prop::FieldKind::ArrayI16:
        case prop::FieldKind::ArrayU16:
            r = cmd_listGetU16Array16(list, len, reinterpret_cast<uint16_t *>(p), pCount);
            break;
        case prop::FieldKind::ArrayU32:
        case prop::FieldKind::ArrayI32:
            if (f.capacity == 1) {
                r = cmd_listGetU32(list, len, f.tag, reinterpret_cast<uint32_t *>(p), pCount);
            } else if (f.capacity == 16 && f.tag == 1) {
                r = cmd_listGetU32Array16(list, len, reinterpret_cast<uint32_t *>(p), pCount);
            } else {
                r = cmd_listGetI32Array(list, len, f.tag, reinterpret_cast<int32_t *>(p), pCount, f.capacity);
            }
            break;
        case prop::FieldKind::ArrayU8:
            // Byte arrays have readers of their own (voice files, PIN digits).
            r = eErr_flag_notSupported;
            break;
        }
        r = readResult(r);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

uint32_t writeAnswer(const prop::ValueType &vt, cmd_record_t *record, prop_address_t address, const void *value) {
    cmd_recordInit(record, address, static_cast<cmd_code_e>(vt.code));
    return properties_writeValue(record, vt, value);
}

} // namespace vornf::set
