// The records that carry a value: one answer when its list fits, else the
// arrays cut from the last field backwards and what they lose sent on by
// index in records of their own.
#include "Kinds.hpp"

#include <command/cmd_helpers.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace evt {

namespace walk = prop;
using prop::Field;

namespace {

// The elements [from, count) of an array field as parameters that set them by
// index (16-bit index before each element), in as many records as they need.
void indexedRecords(const Field &f, uint32_t address, uint16_t code, const uint8_t *value, uint16_t from,
                    uint16_t count, const RecordFn &out) {
    const uint32_t width = prop::fieldElementSize(f.kind);
    const uint8_t *elements = value + f.offset;
    cmd_record_t record;
    while (from < count) {
        cmd_recordInit(&record, address, static_cast<cmd_code_e>(code));
        uint8_t *head = record.paramList;
        uint32_t len = eCmd_paramHead_len;
        for (; from < count && len + 2 + width <= eCmd_paramListMax; ++from) {
            // One element as the list writer encodes it, its index in front.
            uint8_t one[eCmd_paramHead_len + 8];
            uint16_t oneLen = 0;
            cmd_listAddArray(one, &oneLen, f.tag, elements + from * width, uint8_t(width), 1);
            cmd_putBe16(head + len, from);
            std::memcpy(head + len + 2, one + eCmd_paramHead_len, width);
            len += 2 + width;
        }
        head[0] = eCmd_arrayOp_setIndexed;
        head[1] = f.tag;
        cmd_putBe16(head + 2, uint16_t(len - eCmd_paramHead_len));
        record.paramListLen = uint16_t(len);
        out(record);
    }
}

// Bytes of the parameter list that writes the value whole.
uint32_t listLength(const prop::ValueType &vt, const uint8_t *value) {
    uint32_t len = 0;
    for (uint8_t i = 0; i < vt.fieldCount; ++i) {
        const Field &f = vt.fields[i];
        len += eCmd_paramHead_len;
        if (prop::fieldIsArray(f.kind)) {
            uint16_t count = 0;
            std::memcpy(&count, value + f.countOffset, 2);
            len += std::min(count, f.capacity) * prop::fieldElementSize(f.kind);
        } else if (f.kind == prop::FieldKind::Text) {
            len +=
                uint32_t(strnlen(reinterpret_cast<const char *>(value + f.offset), std::min<size_t>(f.capacity, 512))) +
                1;
        } else if (f.kind == prop::FieldKind::Bytes) {
            len += f.capacity;
        } else {
            len += prop::fieldElementSize(f.kind);
        }
    }
    return len;
}

} // namespace

uint32_t valueRecords(uint16_t code, uint32_t address, const void *value, const RecordFn &out) {
    const Kind *k = kindOf(code);
    if (k == nullptr) {
        return eErr_flag_unsupported;
    }
    const prop::ValueType &vt = k->type;
    cmd_record_t record;
    uint32_t need = listLength(vt, static_cast<const uint8_t *>(value));
    if (need <= eCmd_paramListMax) {
        const uint32_t r = walk::writeAnswer(vt, &record, address, value);
        if (r == 0) {
            out(record);
        }
        return r;
    }
    // Too long for one record: arrays are cut from the last field backwards
    // until the value fits; what they lose follows by index.
    uint16_t fullCount[16] = {};
    if (vt.fieldCount > std::size(fullCount)) {
        return eErr_flag_full;
    }
    Work work;
    std::memcpy(work.bytes, value, vt.size);
    for (int i = vt.fieldCount - 1; i >= 0 && need > eCmd_paramListMax; --i) {
        const Field &f = vt.fields[i];
        if (!prop::fieldIsArray(f.kind)) {
            continue;
        }
        const uint32_t width = prop::fieldElementSize(f.kind);
        uint16_t count = 0;
        std::memcpy(&count, work.bytes + f.countOffset, 2);
        fullCount[i] = std::min(count, f.capacity);
        need -= fullCount[i] * width;
        const uint16_t keep = need < eCmd_paramListMax
                                  ? uint16_t(std::min<uint32_t>(fullCount[i], (eCmd_paramListMax - need) / width))
                                  : 0;
        need += keep * width;
        std::memcpy(work.bytes + f.countOffset, &keep, 2);
    }
    const uint32_t r = walk::writeAnswer(vt, &record, address, work.bytes);
    if (r != 0) {
        return r;
    }
    out(record);
    for (uint8_t i = 0; i < vt.fieldCount; ++i) {
        const Field &f = vt.fields[i];
        if (!prop::fieldIsArray(f.kind)) {
            continue;
        }
        uint16_t written = 0;
        std::memcpy(&written, work.bytes + f.countOffset, 2);
        if (written < fullCount[i]) {
            indexedRecords(f, address, code, static_cast<const uint8_t *>(value), written, fullCount[i], out);
        }
    }
    return 0;
}

} // namespace evt
