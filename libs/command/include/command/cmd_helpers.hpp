#pragma once
// Writers, readers and serialisers of parameter lists and records. Every
// routine returns a flag word (cmd_result.hpp); a broken precondition is
// reported through the assertion report and the routine returns its flag.

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

// ---- message header -------------------------------------------------------

// Writes the 16-byte big-endian header of pMsg to pOut.
void cmd_msgHeaderToWire(const cmd_msg_t *pMsg, uint8_t *pOut);
// Reads a 16-byte big-endian header into pMsg (the command list is untouched).
void cmd_msgHeaderFromWire(cmd_msg_t *pMsg, const uint8_t *pIn);
// Writes header and command list of pMsg to pOut; *pBufLen in: room, out: bytes
// written. 512 when the room is too small.
uint32_t cmd_msgSerialise(const cmd_msg_t *pMsg, uint8_t *pOut, uint32_t *pBufLen);
// Decodes a received message (header and records) into pMsg. 0x10000 when the
// buffer is shorter than a header or its records exceed the list capacity.
uint32_t cmd_msgFromWire(cmd_msg_t *pMsg, const uint8_t *pIn, uint32_t len);
// Appends one record in wire form to the message's command list, keeping
// `reserve` bytes free at the end. 512 when it does not fit.
uint32_t cmd_msgAppendRecord(cmd_msg_t *pMsg, const cmd_record_t *pCmd, uint32_t reserve);

// ---- records ----------------------------------------------------------------

// Writes the 8-byte header and the list of one record to pOut. *pBufLen in:
// room, out: bytes written.
uint32_t cmd_serialise(const cmd_record_t *pCmd, uint8_t *pOut, uint32_t *pBufLen);

// Takes the next record from a run of records in wire form and advances the
// cursor. 0 and the record; 32 when fewer than 8 bytes remain (end of run);
// 0x10000 when the record's list runs past the run or exceeds the capacity
// (the cursor is left at that record).
uint32_t cmd_readRecord(const uint8_t **ppCursor, uint32_t *pRemaining, cmd_record_t *pOut);

// ---- list writers (op 0 at the current end) ----------------------------------

uint32_t cmd_listAddU8(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint8_t value);
uint32_t cmd_listAddU16(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint16_t value);
uint32_t cmd_listAddI32(uint8_t *pList, uint16_t *pListLen, uint8_t tag, int32_t value);
uint32_t cmd_listAddI32Array(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const int32_t *pValues, uint16_t count);
// Tag 2, count 32-bit values.
uint32_t cmd_listAddValueArray(uint8_t *pList, uint16_t *pListLen, const int32_t *pValues, uint16_t count);
// Tag 1, bytes copied as they are.
uint32_t cmd_listAddBytes(uint8_t *pList, uint16_t *pListLen, const uint8_t *pBytes, uint16_t len);
// Tag 1, the text cut at maxChars characters, plus NUL.
uint32_t cmd_listAddString(uint8_t *pList, uint16_t *pListLen, const char *pStr, uint16_t maxChars);
// Any tag; writes an array of count elements of elemSize bytes (1, 2, 4, or 6 for
// a 32-bit value followed by a 16-bit one), each converted to big-endian.
uint32_t cmd_listAddArray(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const void *pElems, uint8_t elemSize,
                          uint16_t count);

// ---- record serialisers (start a new list, fields in tag order) ---------------

uint32_t cmd_listFromU8(uint8_t *pList, uint16_t *pListLen, uint8_t value);
uint32_t cmd_listFromMac(uint8_t *pList, uint16_t *pListLen, const uint8_t *pMac6);
uint32_t cmd_listFromName(uint8_t *pList, uint16_t *pListLen, const char *pName, const char *pShortName);
uint32_t cmd_listFromTime(uint8_t *pList, uint16_t *pListLen, uint32_t time, uint8_t field2, uint8_t field3);
uint32_t cmd_listFromTimeserver(uint8_t *pList, uint16_t *pListLen, uint8_t field1, const char *pServer,
                                const char *pZone);
uint32_t cmd_listFromU8AndFourI32(uint8_t *pList, uint16_t *pListLen, uint8_t field1, const int32_t *pFour);

// The 13 fields of an AGC_NG value in tag order, as host integers.
struct cmd_agcNgFields_t {
    uint8_t f1;
    uint8_t f2;
    uint16_t f3;
    uint16_t f4;
    uint16_t f5;
    int32_t f6;
    uint16_t f7;
    uint16_t f8;
    uint8_t f9;
    uint16_t f10;
    int32_t f11;
    uint16_t f12;
    uint16_t f13;
};
uint32_t cmd_listFromAgcNg(uint8_t *pList, uint16_t *pListLen, const cmd_agcNgFields_t *pValue);

// A typed single value, as the text form produces it.
enum cmd_valueType_e : uint8_t {
    eCmd_valueType_string = 0,
    eCmd_valueType_u32 = 1,
    eCmd_valueType_u16 = 2,
    eCmd_valueType_u8 = 3,
    eCmd_valueType_i32 = 4,
    eCmd_valueType_i16 = 5,
    eCmd_valueType_i8 = 6,
    eCmd_valueType_float = 7,
    eCmd_valueType_mac = 8,
    eCmd_valueType_ip = 9,
    eCmd_valueType_u32u16 = 10,
    eCmd_valueType_bool = 11,
    eCmd_valueType_array = 12,  // cannot be written as one parameter
    eCmd_valueType_record = 13, // cannot be written as one parameter
};

struct cmd_value_t {
    uint8_t type; // cmd_valueType_e
    union {
        uint8_t raw[256];
        char str[256];
        uint32_t u32;
        int32_t i32;
        uint16_t u16;
        int16_t i16;
        uint8_t u8;
        int8_t i8;
        float f32;
        uint8_t mac[6];
        struct {
            uint32_t first;
            uint16_t second;
        } u32u16;
    };
};
// Tag 1 from a typed value (starts a new list).
uint32_t cmd_listFromValue(uint8_t *pList, uint16_t *pListLen, const cmd_value_t *pValue);

// ---- finding and reading ----------------------------------------------------

uint32_t cmd_listFind(const uint8_t *pList, uint16_t listLen, uint8_t tag, const uint8_t **ppData, uint16_t *pDataLen,
                      uint8_t *pOp);

// Scalar readers: pCount is the field's element count (0 or 1), in and out.
uint32_t cmd_listGetU8(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint8_t *pField, uint16_t *pCount);
uint32_t cmd_listGetU16(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint16_t *pField, uint16_t *pCount);
uint32_t cmd_listGetU32(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint32_t *pField, uint16_t *pCount);
uint32_t cmd_listGetMac(const uint8_t *pList, uint16_t listLen, uint8_t *pMac6, uint16_t *pCount);
uint32_t cmd_listGetStringTag1(const uint8_t *pList, uint16_t listLen, char *pDst, uint16_t *pCount, size_t dstSize);
uint32_t cmd_listGetStringTag2(const uint8_t *pList, uint16_t listLen, char *pDst, uint16_t *pCount, size_t dstSize);
uint32_t cmd_listGetStringTag3(const uint8_t *pList, uint16_t listLen, char *pDst, uint16_t *pCount, size_t dstSize);

// Array readers: pCount is the element count, in and out.
uint32_t cmd_listGetU32Array(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint32_t *pArr, uint16_t *pCount);
uint32_t cmd_listGetI32Array(const uint8_t *pList, uint16_t listLen, uint8_t tag, int32_t *pArr, uint16_t *pCount,
                             uint16_t capacity);
// Any tag: an array of elemSize-byte elements (1, 2, 4, or 6 for a 32-bit
// value followed by a 16-bit one) with up to capacity elements, its array
// operation applied; 32 when the tag is absent.
uint32_t cmd_listGetArray(const uint8_t *pList, uint16_t listLen, uint8_t tag, void *pArr, uint16_t *pCount,
                          uint8_t elemSize, uint16_t capacity);
// Any tag: a text of at most dstSize - 1 characters, NUL-terminated.
uint32_t cmd_listGetString(const uint8_t *pList, uint16_t listLen, uint8_t tag, char *pDst, uint16_t *pCount,
                           size_t dstSize);
// Any tag: six bytes as they are (a MAC).
uint32_t cmd_listGetBytes6(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint8_t *pBytes6, uint16_t *pCount);
uint32_t cmd_listGetU32Array16(const uint8_t *pList, uint16_t listLen, uint32_t *pArr16, uint16_t *pCount);
uint32_t cmd_listGetU16Array16(const uint8_t *pList, uint16_t listLen, uint16_t *pArr16, uint16_t *pCount);
// The four arrays of a ZONE_VOICE_FILE_SETTINGS value (tags 1 to 4, 100 each).
uint32_t cmd_listGetU8Array(const uint8_t *pList, uint16_t listLen, uint8_t *pArr1, uint16_t *pCount1, uint32_t *pArr2,
                            uint16_t *pCount2, uint16_t *pArr3, uint16_t *pCount3, uint32_t *pArr4, uint16_t *pCount4);

// Applies one element to an array field.
uint32_t cmd_arrayApply(void *pArr, uint16_t *pArrSize, uint16_t elemLen, uint16_t maxArrSize, uint8_t op, uint16_t idx,
                        const void *pValue);

// ---- record parsers (absent tags leave their field unchanged) -------------------

uint32_t cmd_getU8Tag1(const uint8_t *pList, uint16_t listLen, uint8_t *pValue);
uint32_t cmd_getByteTag1(const uint8_t *pList, uint16_t listLen, uint8_t *pValue);
uint32_t cmd_getU16Tag1(const uint8_t *pList, uint16_t listLen, uint16_t *pValue);
// COMPRESSOR: 1 8-bit, 2-4 16-bit, 5-6 32-bit, 7 16-bit.
uint32_t cmd_parseU8U16x3U32x2U16(const uint8_t *pList, uint16_t listLen, uint8_t *p1, uint16_t *p2, uint16_t *p3,
                                  uint16_t *p4, uint32_t *p5, uint32_t *p6, uint16_t *p7);
// PRIORITY: 1 8-bit, 2-4 32-bit, 5-6 16-bit, 7 32-bit.
uint32_t cmd_parseU8U32x3U16x2U32(const uint8_t *pList, uint16_t listLen, uint8_t *p1, uint32_t *p2, uint32_t *p3,
                                  uint32_t *p4, uint16_t *p5, uint16_t *p6, uint32_t *p7);
// FILTER: 1-2 8-bit, 3-7 16-bit.
uint32_t cmd_parseU8x2U16x5(const uint8_t *pList, uint16_t listLen, uint8_t *p1, uint8_t *p2, uint16_t *p3,
                            uint16_t *p4, uint16_t *p5, uint16_t *p6, uint16_t *p7);
// AGC_NG: the 13 fields of cmd_agcNgFields_t.
uint32_t cmd_parseAgcNg(const uint8_t *pList, uint16_t listLen, cmd_agcNgFields_t *pValue);

// Element with a given index in an indexed one-byte run ([16-bit index][8-bit]).
uint32_t cmd_findIndexedU8(const uint8_t *pData, uint16_t len, uint16_t index, uint8_t *pOut);
