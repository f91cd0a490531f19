// The typed list writers and the record serialisers: values of the caller
// appended to a parameter list in wire form.

#include <command/cmd_helpers.hpp>

#include "cmd_assert.hpp"
#include "cmd_codec.hpp"

namespace {

using cmd::codec::addRaw;
using cmd::codec::addStringTag;
using cmd::codec::putElem;
using cmd::codec::reserveParam;

// One field of a fixed layout to write, tags ascending from 1.
struct ConstFieldRef {
    // Borrowed pointer, read only while writeFields runs, so pointing at a parameter or local of
    // the calling function is enough.
    const void *p;
    // Field size in bytes. It must not exceed the 6-byte scratch buffer in writeFields, which does
    // not check it.
    uint8_t size;
};

// Starts the list anew and takes each tag from the table position: entry 0 gets tag 1, entry 12
// gets tag 13. Reordering or inserting a table row therefore changes the wire format. The first
// field that addRaw refuses ends the run, and fields written before it are not taken back here, so
// callers must check the result before using the list.
uint32_t writeFields(uint8_t *pList, uint16_t *pListLen, const ConstFieldRef *pFields, uint8_t n) {
    *pListLen = 0;
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t data[6];
        putElem(data, pFields[i].p, pFields[i].size);
        uint32_t res = addRaw(pList, pListLen, static_cast<uint8_t>(i + 1), data, pFields[i].size);
        if (res != eErr_flag_ok) {
            return res;
        }
    }
    return eErr_flag_ok;
}

} // namespace

// ---- list writers ------------------------------------------------------------------

uint32_t cmd_listAddU8(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint8_t value) {
    return addRaw(pList, pListLen, tag, &value, 1);
}

uint32_t cmd_listAddU16(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint16_t value) {
    uint8_t data[2];
    cmd_putBe16(data, value);
    return addRaw(pList, pListLen, tag, data, 2);
}

uint32_t cmd_listAddI32(uint8_t *pList, uint16_t *pListLen, uint8_t tag, int32_t value) {
    uint8_t data[4];
    // The cast keeps the two's complement bits, so -2 goes out as FF FF FF FE.
    cmd_putBe32(data, static_cast<uint32_t>(value));
    return addRaw(pList, pListLen, tag, data, 4);
}

uint32_t cmd_listAddArray(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const void *pElems, uint8_t elemSize,
                          uint16_t count) {
    // The size is checked before any room is reserved, so a refused element size such as 3 leaves
    // the list untouched.
    if (!CMD_REQUIRE(elemSize == 1 || elemSize == 2 || elemSize == 4 || elemSize == 6,
                     "elemSize == 1 || elemSize == 2 || elemSize == 4 || elemSize == 6")) {
        return eErr_flag_notSupported;
    }
    // The product is formed in 32 bits because it can exceed 16: 20000 elements of 4 bytes are
    // 80000, which must reach reserveParam uncut to be refused.
    uint8_t *p = reserveParam(pList, pListLen, tag, static_cast<uint32_t>(elemSize) * count, false);
    if (p == nullptr) {
        return eErr_flag_full;
    }
    const uint8_t *pIn = static_cast<const uint8_t *>(pElems);
    // Elements are converted one by one instead of copied as a block, with both sides stepping by
    // elemSize: element 3 of a 4-byte array sits at byte 12. A count of 0 reads nothing from
    // pElems.
    for (uint16_t i = 0; i < count; ++i) {
        putElem(p + i * elemSize, pIn + i * elemSize, elemSize);
    }
    return eErr_flag_ok;
}

uint32_t cmd_listAddI32Array(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const int32_t *pValues, uint16_t count) {
    return cmd_listAddArray(pList, pListLen, tag, pValues, 4, count);
}

// The tag is fixed at 2, and the length is not reset, so the array joins whatever the caller has
// already put in the list.
uint32_t cmd_listAddValueArray(uint8_t *pList, uint16_t *pListLen, const int32_t *pValues, uint16_t count) {
    return cmd_listAddArray(pList, pListLen, 2, pValues, 4, count);
}

uint32_t cmd_listAddBytes(uint8_t *pList, uint16_t *pListLen, const uint8_t *pBytes, uint16_t len) {
    return addRaw(pList, pListLen, 1, pBytes, len);
}

uint32_t cmd_listAddString(uint8_t *pList, uint16_t *pListLen, const char *pStr, uint16_t maxChars) {
    return addStringTag(pList, pListLen, 1, pStr, maxChars);
}

// ---- record serialisers ------------------------------------------------------------

uint32_t cmd_listFromU8(uint8_t *pList, uint16_t *pListLen, uint8_t value) {
    *pListLen = 0;
    return cmd_listAddU8(pList, pListLen, 1, value);
}

uint32_t cmd_listFromMac(uint8_t *pList, uint16_t *pListLen, const uint8_t *pMac6) {
    *pListLen = 0;
    // Exactly 6 bytes are read from pMac6, in the order they are stored.
    return addRaw(pList, pListLen, 1, pMac6, 6);
}

uint32_t cmd_listFromName(uint8_t *pList, uint16_t *pListLen, const char *pName, const char *pShortName) {
    *pListLen = 0;
    // The two names have separate limits, 32 and 7. If the first is refused the second is not
    // tried, and the first error is returned.
    uint32_t res = addStringTag(pList, pListLen, 1, pName, 32);
    if (res == eErr_flag_ok) {
        res = addStringTag(pList, pListLen, 2, pShortName, 7);
    }
    return res;
}

uint32_t cmd_listFromTime(uint8_t *pList, uint16_t *pListLen, uint32_t time, uint8_t field2, uint8_t field3) {
    // The table points at the by-value parameters, which stay alive until writeFields returns.
    const ConstFieldRef f[] = {{&time, 4}, {&field2, 1}, {&field3, 1}};
    return writeFields(pList, pListLen, f, 3);
}

uint32_t cmd_listFromTimeserver(uint8_t *pList, uint16_t *pListLen, uint8_t field1, const char *pServer,
                                const char *pZone) {
    *pListLen = 0;
    uint32_t res = cmd_listAddU8(pList, pListLen, 1, field1);
    if (res == eErr_flag_ok) {
        res = addStringTag(pList, pListLen, 2, pServer, 32);
    }
    if (res == eErr_flag_ok) {
        res = addStringTag(pList, pListLen, 3, pZone, 20);
    }
    return res;
}

uint32_t cmd_listFromU8AndFourI32(uint8_t *pList, uint16_t *pListLen, uint8_t field1, const int32_t *pFour) {
    // pFour must point at four readable values. They follow field1, so pFour[0] gets tag 2 and
    // pFour[3] gets tag 5.
    const ConstFieldRef f[] = {{&field1, 1}, {&pFour[0], 4}, {&pFour[1], 4}, {&pFour[2], 4}, {&pFour[3], 4}};
    return writeFields(pList, pListLen, f, 5);
}

uint32_t cmd_listFromAgcNg(uint8_t *pList, uint16_t *pListLen, const cmd_agcNgFields_t *v) {
    // Listing the members one by one keeps struct padding out of the message. Each size must match
    // the width of its member, and the row order fixes the tags: f6 is written as tag 6 with 4
    // bytes.
    const ConstFieldRef f[] = {{&v->f1, 1},  {&v->f2, 1},  {&v->f3, 2}, {&v->f4, 2}, {&v->f5, 2},
                               {&v->f6, 4},  {&v->f7, 2},  {&v->f8, 2}, {&v->f9, 1}, {&v->f10, 2},
                               {&v->f11, 4}, {&v->f12, 2}, {&v->f13, 2}};
    return writeFields(pList, pListLen, f, 13);
}

uint32_t cmd_listFromValue(uint8_t *pList, uint16_t *pListLen, const cmd_value_t *pValue) {
    *pListLen = 0;
    uint8_t data[6];
    switch (pValue->type) {
    case eCmd_valueType_string:
        return addStringTag(pList, pListLen, 1, pValue->str, 256);
    case eCmd_valueType_u32:
    case eCmd_valueType_i32:
    case eCmd_valueType_float:
    case eCmd_valueType_ip:
        // These types share the u32 member, so its 32 bits go out as stored, without a numeric
        // conversion.
        cmd_putBe32(data, pValue->u32);
        return addRaw(pList, pListLen, 1, data, 4);
    case eCmd_valueType_u16:
    case eCmd_valueType_i16:
        cmd_putBe16(data, pValue->u16);
        return addRaw(pList, pListLen, 1, data, 2);
    case eCmd_valueType_u8:
    case eCmd_valueType_i8:
    case eCmd_valueType_bool:
        return addRaw(pList, pListLen, 1, &pValue->u8, 1);
    case eCmd_valueType_mac:
        return addRaw(pList, pListLen, 1, pValue->mac, 6);
    case eCmd_valueType_u32u16:
        // Both numbers form one 6-byte parameter: the first fills bytes 0 to 3, the second bytes 4
        // and 5, which uses up the buffer.
        cmd_putBe32(data, pValue->u32u16.first);
        cmd_putBe16(data + 4, pValue->u32u16.second);
        return addRaw(pList, pListLen, 1, data, 6);
    case eCmd_valueType_array:
    case eCmd_valueType_record:
        // Arrays and records are refused here with the list already emptied.
        return eErr_flag_notSupported;
    default:
        return eErr_flag_ok;
    }
}
