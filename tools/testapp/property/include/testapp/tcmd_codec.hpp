#pragma once
// The test applications' codec: their 712-byte record and the older names of
// the list writers, readers, the array operation and the record serialiser.
// Every name is the command library's routine (this build: 712-byte lists,
// indexed entries only below the count); nothing here is a second codec.

#include <command/cmd_helpers.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

static_assert(eCmd_paramListMax == 712, "the test applications link the 712-byte build of the command library");
static_assert(cmd_indexWithinCount, "the test applications link the build that keeps indexed entries below the count");

using tcmd_record_t = cmd_record_t;

// ---- writers (one field at the end; 0 or 512) --------------------------------

inline uint32_t tcmd_putU32(uint8_t *pList, uint16_t *pLen, uint8_t tag, uint32_t value) {
    return cmd_listAddI32(pList, pLen, tag, static_cast<int32_t>(value));
}
inline uint32_t tcmd_putU16(uint8_t *pList, uint16_t *pLen, uint8_t tag, uint16_t value) {
    return cmd_listAddU16(pList, pLen, tag, value);
}
inline uint32_t tcmd_putString(uint8_t *pList, uint16_t *pLen, const char *pText, uint16_t maxChars) {
    return cmd_listAddString(pList, pLen, pText, maxChars);
}

// ---- readers (0, 2, 32 or 0x10000) ------------------------------------------

inline uint32_t tcmd_getU8(const uint8_t *pList, uint16_t len, uint8_t tag, uint8_t *pDst, uint16_t *pCount) {
    return cmd_listGetU8(pList, len, tag, pDst, pCount);
}
inline uint32_t tcmd_getU16(const uint8_t *pList, uint16_t len, uint8_t tag, uint16_t *pDst, uint16_t *pCount) {
    return cmd_listGetU16(pList, len, tag, pDst, pCount);
}
inline uint32_t tcmd_getU32(const uint8_t *pList, uint16_t len, uint8_t tag, uint32_t *pDst, uint16_t *pCount) {
    return cmd_listGetU32(pList, len, tag, pDst, pCount);
}
inline uint32_t tcmd_getMac(const uint8_t *pList, uint16_t len, uint8_t *pMac6, uint16_t *pCount) {
    return cmd_listGetMac(pList, len, pMac6, pCount);
}
inline uint32_t tcmd_getString1(const uint8_t *pList, uint16_t len, char *pDst, uint16_t *pCount, size_t size) {
    return cmd_listGetStringTag1(pList, len, pDst, pCount, size);
}
inline uint32_t tcmd_getString2(const uint8_t *pList, uint16_t len, char *pDst, uint16_t *pCount, size_t size) {
    return cmd_listGetStringTag2(pList, len, pDst, pCount, size);
}
inline uint32_t tcmd_getString3(const uint8_t *pList, uint16_t len, char *pDst, uint16_t *pCount, size_t size) {
    return cmd_listGetStringTag3(pList, len, pDst, pCount, size);
}
inline uint32_t tcmd_getU32Array(const uint8_t *pList, uint16_t len, uint8_t tag, uint16_t capacity, uint32_t *pArr,
                                 uint16_t *pCount) {
    return cmd_listGetArray(pList, len, tag, pArr, pCount, 4, capacity);
}

inline uint32_t tcmd_arrayApply(void *pArr, uint16_t *pCount, uint16_t elemSize, uint16_t capacity, uint8_t mode,
                                uint16_t index, const void *pElem) {
    return cmd_arrayApply(pArr, pCount, elemSize, capacity, mode, index, pElem);
}

// ---- serialiser ----------------------------------------------------------------

// The record's wire form into pOut; *pSpace in: room, out: bytes written. 0 or 512.
inline uint32_t tcmd_copyRecord(const tcmd_record_t *pRecord, uint8_t *pOut, uint32_t *pSpace) {
    return cmd_serialise(pRecord, pOut, pSpace);
}

// ---- answers ---------------------------------------------------------------------

// The 16-bit status of a SET_NAK or GET_NAK entry for a result word.
uint16_t tcmd_nakStatus(uint32_t result);
