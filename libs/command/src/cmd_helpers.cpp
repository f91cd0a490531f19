// Parameter lists and records: writers, readers, serialisers and the array
// operations. Everything works in the caller's fixed buffers; nothing here
// allocates on the common paths.

#include <command/cmd_helpers.hpp>

#include "cmd_assert.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---- writing ----------------------------------------------------------------

// Reserves room for one parameter at the end of the list and writes its head.
// Returns the data area, or nullptr (after the assertion report) when the
// parameter does not fit.
uint8_t *reserveParam(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint32_t dataLen, bool stringForm) {
    // The sums below are done in 32 bits, so a 16-bit list length plus a large dataLen cannot wrap
    // round and pass the check.
    const uint32_t maxListLen = eCmd_paramListMax;
    const uint32_t len = *pListLen;
    // Both branches make the same check and differ only in the text that is reported.
    if (stringForm) {
        if (!CMD_REQUIRE(maxListLen >= 4 + len + dataLen, "maxListLen >= 4 + len + dataLen")) {
            return nullptr;
        }
    } else if (!CMD_REQUIRE(maxListLen >= len + 4 + dataLen, "maxListLen >= *pListLen + 4 + dataLen")) {
        return nullptr;
    }
    // With 10 bytes in the list and dataLen 4, the head takes bytes 10 to 13, the list length
    // becomes 18 and the caller gets byte 14. The length already counts the data at that point, so
    // the caller must fill all of it.
    uint8_t *p = pList + len;
    p[0] = eCmd_arrayOp_set;
    p[1] = tag;
    cmd_putBe16(p + 2, static_cast<uint16_t>(dataLen));
    *pListLen = static_cast<uint16_t>(len + 4 + dataLen);
    return p + 4;
}

// Copies the bytes as they are, so a multi-byte number must already be big-endian when it gets
// here. A length of 0 writes a head without data, and pData is then not read.
uint32_t addRaw(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const void *pData, uint32_t len) {
    uint8_t *p = reserveParam(pList, pListLen, tag, len, false);
    if (p == nullptr) {
        return eErr_flag_full;
    }
    if (len != 0) {
        std::memcpy(p, pData, len);
    }
    return eErr_flag_ok;
}

uint32_t addStringTag(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const char *pStr, uint16_t maxChars) {
    // A null text is written like an empty one. strnlen stops at maxChars, so the source needs no
    // NUL within that range and a longer text is cut without an error.
    const size_t chars = pStr == nullptr ? 0 : strnlen(pStr, maxChars);
    // The NUL comes on top of maxChars: a 40-character text with maxChars 32 takes 33 data bytes
    // plus the 4-byte head.
    uint8_t *p = reserveParam(pList, pListLen, tag, static_cast<uint32_t>(chars + 1), true);
    if (p == nullptr) {
        return eErr_flag_full;
    }
    if (chars != 0) {
        std::memcpy(p, pStr, chars);
    }
    p[chars] = 0;
    return eErr_flag_ok;
}

// Elements are read through memcpy, so pElem needs no alignment. Any size other than 1, 2 or 4 is
// handled as 6 bytes, which is why cmd_listAddArray checks the size before it calls this.
void putElem(uint8_t *p, const void *pElem, uint8_t size) {
    switch (size) {
    case 1:
        p[0] = *static_cast<const uint8_t *>(pElem);
        break;
    case 2: {
        uint16_t v;
        std::memcpy(&v, pElem, 2);
        cmd_putBe16(p, v);
        break;
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, pElem, 4);
        cmd_putBe32(p, v);
        break;
    }
    default: { // 32-bit value followed by a 16-bit value
        uint32_t a;
        uint16_t b;
        std::memcpy(&a, pElem, 4);
        std::memcpy(&b, static_cast<const uint8_t *>(pElem) + 4, 2);
        cmd_putBe32(p, a);
        cmd_putBe16(p + 4, b);
        break;
    }
    }
}

// ---- reading ----------------------------------------------------------------

const char *lengthText(uint32_t size) {
    // The texts spell the size as a number because they go to the log as they stand. Size 1 ends
    // in the default branch, but a remainder by 1 is always 0, so that check cannot fail.
    switch (size) {
    case 2:
        return "valueLen % 2 == 0";
    case 4:
        return "valueLen % 4 == 0";
    case 6:
        return "valueLen % 6 == 0";
    default:
        return "valueLen % valSize == 0";
    }
}

// Host-order element of `size` bytes from big-endian data (a MAC stays as is).
void getElem(const uint8_t *p, uint32_t size, bool raw, void *pOut) {
    // A raw element is a plain byte sequence, such as a MAC, and must keep its order. Converting
    // it like the 6-byte case below would swap bytes on a little-endian host.
    if (raw || size == 1) {
        std::memcpy(pOut, p, size);
        return;
    }
    if (size == 2) {
        uint16_t v = cmd_getBe16(p);
        std::memcpy(pOut, &v, 2);
    } else if (size == 6) {
        // A reference: 32-bit address, then 16-bit code.
        const uint32_t a = cmd_getBe32(p);
        // The two parts land at offsets 0 and 4 of the output without padding, the same layout
        // putElem reads.
        const uint16_t c = cmd_getBe16(p + 4);
        std::memcpy(pOut, &a, 4);
        std::memcpy(static_cast<uint8_t *>(pOut) + 4, &c, 2);
    } else {
        uint32_t v = cmd_getBe32(p);
        std::memcpy(pOut, &v, 4);
    }
}

// Reads a scalar field of element size 2, 4 or 6 (raw: MAC).
uint32_t readScalar(const uint8_t *pList, uint16_t listLen, uint8_t tag, void *pField, uint16_t *pCount, uint32_t size,
                    bool raw) {
    // The field is treated as an array of capacity 1, so that cmd_arrayApply can carry out each
    // operation on it. *pCount tells whether the field holds a value (1) or not (0), and is
    // written back only when the operation succeeds.
    const uint8_t *pData = nullptr;
    uint16_t valueLen = 0;
    uint8_t op = 0;
    uint32_t res = cmd_listFind(pList, listLen, tag, &pData, &valueLen, &op);
    if (res != eErr_flag_ok) {
        return res;
    }
    uint8_t elem[8];
    if (op == eCmd_arrayOp_setIndexed) {
        uint16_t count = *pCount;
        // Each indexed entry is a 16-bit index followed by the value, so a 32-bit field has
        // entries of 6 bytes.
        const uint32_t valSize = size + 2;
        if (!CMD_REQUIRE(valueLen % valSize == 0, "valueLen % valSize == 0")) {
            return eErr_flag_length;
        }
        for (uint32_t pos = 0; pos + valSize <= valueLen; pos += valSize) {
            // A scalar has only element 0. Entries for other indexes are skipped, and the first
            // one for index 0 decides the result; later duplicates are not looked at.
            if (cmd_getBe16(pData + pos) != 0) {
                continue;
            }
            getElem(pData + pos + 2, size, raw, elem);
            res = cmd_arrayApply(pField, &count, static_cast<uint16_t>(size), 1, op, 0, elem);
            if (res == eErr_flag_ok) {
                *pCount = count;
            }
            return res;
        }
        // No entry for index 0 means that nothing was said about this field, so value and count
        // stay as they were.
        return eErr_flag_ok;
    }
    // A plain set starts from an empty field, while the other operations work on what is already
    // there. Appending to a field whose count is 1 therefore fails in cmd_arrayApply, as the
    // capacity is 1.
    uint16_t count = op == eCmd_arrayOp_set ? 0 : *pCount;
    if (!CMD_REQUIRE(valueLen % size == 0, lengthText(size))) {
        return eErr_flag_length;
    }
    // Since the length is a multiple of size, this means an empty value. An empty set clears the
    // count but leaves the bytes of the field; for other operations nothing happens.
    if (valueLen < size) {
        if (op == eCmd_arrayOp_set) {
            *pCount = 0;
        }
        return eErr_flag_ok;
    }
    // Only the first element is used: an 8-byte value read as a 32-bit field gives its first 4
    // bytes.
    getElem(pData, size, raw, elem);
    res = cmd_arrayApply(pField, &count, static_cast<uint16_t>(size), 1, op, 0, elem);
    if (res == eErr_flag_ok) {
        *pCount = count;
    }
    return res;
}

// Treats the whole destination buffer as one array element of dstSize bytes. Each operation
// therefore copies or compares all dstSize bytes, not just the text up to its NUL.
uint32_t readString(const uint8_t *pList, uint16_t listLen, uint8_t tag, char *pDst, uint16_t *pCount, size_t dstSize) {
    const uint8_t *pData = nullptr;
    uint16_t valueLen = 0;
    uint8_t op = 0;
    uint32_t res = cmd_listFind(pList, listLen, tag, &pData, &valueLen, &op);
    if (res != eErr_flag_ok) {
        return res;
    }
    // dstSize must fit the 16-bit element length of cmd_arrayApply. An empty value is accepted and
    // leaves both text and count unchanged, also for a set.
    if (!CMD_REQUIRE(dstSize > 0 && dstSize <= 0xFFFF, "dstSize > 0") || valueLen == 0) {
        return dstSize > 0 && dstSize <= 0xFFFF ? eErr_flag_ok : eErr_flag_length;
    }
    // Working buffer of the destination's size; small strings stay on the stack.
    char small[512];
    std::vector<char> large;
    char *pWork = small;
    if (dstSize > sizeof(small)) {
        large.resize(dstSize);
        pWork = large.data();
    }
    // The zeros supply the terminating NUL and a defined tail. Without them, equal texts could
    // differ behind their NUL, and the compare in cmd_arrayApply would not find them.
    std::memset(pWork, 0, dstSize);

    if (op == eCmd_arrayOp_setIndexed) {
        uint32_t pos = 0;
        // Entries have no fixed length: a 16-bit index, the characters, then a NUL. An entry with
        // "ab" takes 2 + 2 + 1 = 5 bytes, so each text must be measured to find the next entry.
        while (pos + 2 <= valueLen) {
            const uint16_t idx = cmd_getBe16(pData + pos);
            pos += 2;
            const uint8_t *pStr = pData + pos;
            const uint32_t remaining = valueLen - pos;
            const void *pNul = std::memchr(pStr, 0, remaining);
            // A last text without a NUL runs to the end of the value; the step below then moves
            // pos past the end and the loop stops.
            const uint32_t strLen = pNul ? static_cast<uint32_t>(static_cast<const uint8_t *>(pNul) - pStr) : remaining;
            if (idx == 0) {
                // Leaves the last byte of the working buffer at 0, so a text that is too long is
                // cut and still terminated.
                const size_t n = std::min<size_t>(strLen, dstSize - 1);
                std::memcpy(pWork, pStr, n);
                uint16_t count = *pCount;
                res = cmd_arrayApply(pDst, &count, static_cast<uint16_t>(dstSize), 1, op, 0, pWork);
                if (res == eErr_flag_ok) {
                    *pCount = count;
                }
                return res;
            }
            pos += strLen + 1;
        }
        return eErr_flag_ok;
    }
    // The last byte of the value is taken to be its NUL and is not copied. A value of 5 bytes
    // gives 4 characters; 40 bytes into a 33-byte buffer give 32. Both operands are at least 1
    // here, so the subtraction cannot wrap.
    const size_t n = std::min<size_t>(valueLen, dstSize) - 1;
    std::memcpy(pWork, pData, n);
    uint16_t count = op == eCmd_arrayOp_set ? 0 : *pCount;
    res = cmd_arrayApply(pDst, &count, static_cast<uint16_t>(dstSize), 1, op, 0, pWork);
    if (res == eErr_flag_ok) {
        *pCount = count;
    }
    return res;
}

// Reads an array field of capacity `cap` (element size 1, 2 or 4).
// absentResult: what a missing tag yields. lenientIndexed: an indexed run of
// wrong length is reported but not returned (the one-byte voice-file array).
uint32_t readArray(const uint8_t *pList, uint16_t listLen, uint8_t tag, void *pArr, uint16_t *pCount, uint32_t size,
                   uint16_t cap, uint32_t absentResult, bool lenientIndexed) {
    // Works on a local count and stores it only at the very end. If an element fails midway,
    // *pCount keeps its old value although earlier elements may already have changed the array.
    const uint8_t *pData = nullptr;
    uint16_t valueLen = 0;
    uint8_t op = 0;
    uint32_t res = cmd_listFind(pList, listLen, tag, &pData, &valueLen, &op);
    if (res == eErr_flag_notFound) {
        return absentResult;
    }
    if (res != eErr_flag_ok) {
        return res;
    }
    uint16_t count = op == eCmd_arrayOp_set ? 0 : *pCount;
    uint8_t elem[8];
    if (op == eCmd_arrayOp_setIndexed) {
        const uint32_t valSize = size + 2;
        if (!CMD_REQUIRE(valueLen % valSize == 0, "valueLen % valSize == 0")) {
            return lenientIndexed ? eErr_flag_ok : eErr_flag_length;
        }
        // Entries may come in any order on the wire, but cmd_arrayApply refuses an index above the
        // current count. Searching for index 0, then 1 and so on lets the array grow without gaps:
        // entries for 1 and 0 into an empty array are applied as 0, then 1. Indexes from cap
        // upwards are ignored.
        for (uint16_t i = 0; i < cap; ++i) {
            for (uint32_t pos = 0; pos + valSize <= valueLen; pos += valSize) {
                if (cmd_getBe16(pData + pos) != i) {
                    continue;
                }
                getElem(pData + pos + 2, size, false, elem);
                // A gap is an error: with a count of 1 and entries for 0 and 2 only, index 2 is
                // above the count and eErr_flag_length is returned.
                res = cmd_arrayApply(pArr, &count, static_cast<uint16_t>(size), cap, op, i, elem);
                if (res != eErr_flag_ok) {
                    return res;
                }
                // The first entry for an index wins; duplicates behind it are not applied.
                break;
            }
        }
    } else {
        if (!CMD_REQUIRE(valueLen % size == 0, lengthText(size))) {
            return eErr_flag_length;
        }
        const uint32_t n = valueLen / size;
        // For a set, i is the target index and elements beyond cap are dropped without an error.
        // The other operations ignore i and take each element as the value to append or remove, so
        // an append can still fail when the array is full. An empty set runs no round and leaves a
        // count of 0.
        for (uint16_t i = 0; i < cap && i < n; ++i) {
            getElem(pData + i * size, size, false, elem);
            res = cmd_arrayApply(pArr, &count, static_cast<uint16_t>(size), cap, op, i, elem);
            if (res != eErr_flag_ok) {
                return res;
            }
        }
    }
    *pCount = count;
    return eErr_flag_ok;
}

// Overlays one field of a fixed layout: an absent tag is no error.
struct FieldRef {
    void *p;
    uint8_t size; // 1, 2 or 4
};

// The position in the table is the tag: entry 0 reads tag 1, entry 1 reads tag 2. Reordering a
// table therefore changes the wire format. Fields without a parameter keep the caller's value, so
// callers must fill in defaults first.
uint32_t parseFields(const uint8_t *pList, uint16_t listLen, const FieldRef *pFields, uint8_t n) {
    for (uint8_t i = 0; i < n; ++i) {
        const uint8_t tag = static_cast<uint8_t>(i + 1);
        // The field counts as already filled. That lets an indexed write to element 0 or a removal
        // work on it, while an append finds no room and ends in eErr_flag_length.
        uint16_t count = 1;
        uint32_t res;
        switch (pFields[i].size) {
        case 1:
            res = cmd_listGetU8(pList, listLen, tag, static_cast<uint8_t *>(pFields[i].p), &count);
            break;
        case 2:
            res = cmd_listGetU16(pList, listLen, tag, static_cast<uint16_t *>(pFields[i].p), &count);
            break;
        default:
            res = cmd_listGetU32(pList, listLen, tag, static_cast<uint32_t *>(pFields[i].p), &count);
            break;
        }
        // The result is a set of flag bits; clearing this one turns an absent tag into
        // eErr_flag_ok and keeps other errors, such as a cut parameter.
        res &= ~static_cast<uint32_t>(eErr_flag_notFound);
        if (res != eErr_flag_ok) {
            // Fields before this one have already been overwritten, so after an error the caller
            // holds a partly updated set.
            return res;
        }
    }
    return eErr_flag_ok;
}

// The read-only counterpart of FieldRef for writeFields, with the same meaning of size. The
// pointed-to values must stay valid only during that call.
struct ConstFieldRef {
    const void *p;
    uint8_t size;
};

// Starts a new list and numbers the tags from 1 by table position, so that parseFields with a
// table of the same order and sizes reads it back. If a field does not fit, the list keeps the
// parameters written before it.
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

// ---- message header ------------------------------------------------------------

void cmd_msgHeaderToWire(const cmd_msg_t *pMsg, uint8_t *pOut) {
    // No buffer length is passed in, so the caller must supply the full 16 bytes; cmd_msgSerialise
    // makes sure of it with its capacity check.
    cmd_putBe32(pOut + 0, pMsg->dstType);
    cmd_putBe16(pOut + 4, pMsg->dstIndex);
    cmd_putBe32(pOut + 6, pMsg->srcType);
    cmd_putBe16(pOut + 10, pMsg->srcIndex);
    cmd_putBe16(pOut + 12, pMsg->accessLevel);
    cmd_putBe16(pOut + 14, pMsg->flags);
}

void cmd_msgHeaderFromWire(cmd_msg_t *pMsg, const uint8_t *pIn) {
    pMsg->dstType = cmd_getBe32(pIn + 0);
    pMsg->dstIndex = cmd_getBe16(pIn + 4);
    pMsg->srcType = cmd_getBe32(pIn + 6);
    pMsg->srcIndex = cmd_getBe16(pIn + 10);
    pMsg->accessLevel = cmd_getBe16(pIn + 12);
    pMsg->flags = cmd_getBe16(pIn + 14);
}

uint32_t cmd_msgSerialise(const cmd_msg_t *pMsg, uint8_t *pOut, uint32_t *pBufLen) {
    // Checked before the sum below, so that both the needed size and the number of bytes copied
    // from cmdList stay within the limit.
    if (!CMD_REQUIRE(pMsg->cmdListLen <= eCmd_cmdListMax, "pMsg->cmdListLen <= eCmd_cmdListMax")) {
        return eErr_flag_length;
    }
    const uint32_t need = eCmd_msgOffset_max + pMsg->cmdListLen;
    if (!CMD_REQUIRE(*pBufLen >= need, "*pBufLen >= eCmd_msgOffset_max + pMsg->cmdListLen")) {
        return eErr_flag_full;
    }
    cmd_msgHeaderToWire(pMsg, pOut);
    if (pMsg->cmdListLen != 0) {
        std::memcpy(pOut + eCmd_msgOffset_max, pMsg->cmdList, pMsg->cmdListLen);
    }
    *pBufLen = need;
    return eErr_flag_ok;
}

// Both length checks come before the first write, so a rejected buffer leaves *pMsg unchanged. The
// list is copied without looking at its records; cmd_readRecord checks those one at a time.
uint32_t cmd_msgFromWire(cmd_msg_t *pMsg, const uint8_t *pIn, uint32_t len) {
    if (!CMD_REQUIRE(len >= eCmd_msgOffset_max, "bufLen >= eCmd_msgOffset_max")) {
        return eErr_flag_length;
    }
    const uint32_t listLen = len - eCmd_msgOffset_max;
    if (!CMD_REQUIRE(listLen <= eCmd_cmdListMax, "bufLen <= eCmd_msgOffset_max + eCmd_cmdListMax")) {
        return eErr_flag_length;
    }
    cmd_msgHeaderFromWire(pMsg, pIn);
    if (listLen != 0) {
        std::memcpy(pMsg->cmdList, pIn + eCmd_msgOffset_max, listLen);
    }
    pMsg->cmdListLen = listLen;
    return eErr_flag_ok;
}

uint32_t cmd_msgAppendRecord(cmd_msg_t *pMsg, const cmd_record_t *pCmd, uint32_t reserve) {
    // The sum is compared before anything is subtracted, because the unsigned result would
    // otherwise wrap to a huge room once reserve and the list together exceed the maximum. In that
    // case the room is 0.
    const uint32_t room =
        eCmd_cmdListMax > reserve + pMsg->cmdListLen ? eCmd_cmdListMax - reserve - pMsg->cmdListLen : 0;
    uint32_t len = room;
    if (room < eCmd_cmdOffset_max + static_cast<uint32_t>(pCmd->paramListLen)) {
        return eErr_flag_full;
    }
    // The record is written directly behind the existing list. cmdListLen grows only on success,
    // by the size that cmd_serialise returns in len.
    uint32_t res = cmd_serialise(pCmd, pMsg->cmdList + pMsg->cmdListLen, &len);
    if (res == eErr_flag_ok) {
        pMsg->cmdListLen += len;
    }
    return res;
}

// ---- records ---------------------------------------------------------------------

uint32_t cmd_serialise(const cmd_record_t *pCmd, uint8_t *pOut, uint32_t *pBufLen) {
    // A record is a 32-bit address, a 16-bit code, a 16-bit list length and the list. With a
    // 12-byte list that makes 20 bytes, which is also the value *pBufLen gets on success.
    if (!CMD_REQUIRE(pCmd->paramListLen <= eCmd_paramListMax, "pCmd->paramListLen <= maxListLen")) {
        return eErr_flag_length;
    }
    if (!CMD_REQUIRE(*pBufLen >= (uint32_t)(pCmd->paramListLen + eCmd_cmdOffset_max),
                     "*pBufLen >= (uint32_t) (pCmd->paramListLen + eCmd_cmdOffset_max)")) {
        return eErr_flag_full;
    }
    cmd_putBe32(pOut, pCmd->address);
    cmd_putBe16(pOut + 4, pCmd->code);
    cmd_putBe16(pOut + 6, pCmd->paramListLen);
    if (pCmd->paramListLen != 0) {
        std::memcpy(pOut + eCmd_cmdOffset_max, pCmd->paramList, pCmd->paramListLen);
    }
    *pBufLen = pCmd->paramListLen + eCmd_cmdOffset_max;
    return eErr_flag_ok;
}

// Takes one record off the front of a list. The caller repeats it with the same cursor and count
// until eErr_flag_notFound; on an error neither moves, so calling again gives the same error.
uint32_t cmd_readRecord(const uint8_t **ppCursor, uint32_t *pRemaining, cmd_record_t *pOut) {
    const uint32_t remaining = *pRemaining;
    if (remaining < eCmd_cmdOffset_max) {
        return eErr_flag_notFound;
    }
    const uint8_t *p = *ppCursor;
    const uint16_t listLen = cmd_getBe16(p + 6);
    // The first test keeps the copy inside the input, the second bounds what goes into
    // pOut->paramList. The head was checked above, so the subtraction cannot wrap.
    if (listLen > remaining - eCmd_cmdOffset_max || listLen > eCmd_paramListMax) {
        return eErr_flag_length;
    }
    pOut->address = cmd_getBe32(p);
    pOut->code = cmd_getBe16(p + 4);
    pOut->paramListLen = listLen;
    if (listLen != 0) {
        std::memcpy(pOut->paramList, p + eCmd_cmdOffset_max, listLen);
    }
    *ppCursor = p + eCmd_cmdOffset_max + listLen;
    *pRemaining = remaining - eCmd_cmdOffset_max - listLen;
    return eErr_flag_ok;
}

// ---- list writers ------------------------------------------------------------------

uint32_t cmd_listAddU8(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint8_t value) {
    // A single byte has no byte order, so it can be passed on directly. Like the other cmd_listAdd
    // functions this appends, so *pListLen must hold a valid length before the first call.
    return addRaw(pList, pListLen, tag, &value, 1);
}

uint32_t cmd_listAddU16(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint16_t value) {
    uint8_t data[2];
    cmd_putBe16(data, value);
    return addRaw(pList, pListLen, tag, data, 2);
}

uint32_t cmd_listAddI32(uint8_t *pList, uint16_t *pListLen, uint8_t tag, int32_t value) {
    uint8_t data[4];
    // The cast keeps the two's complement bits: -2 goes out as FF FF FF FE.
    cmd_putBe32(data, static_cast<uint32_t>(value));
    return addRaw(pList, pListLen, tag, data, 4);
}

// Reserves the space for all elements at once, so an array that does not fit leaves the list as it
// was instead of adding part of it. A count of 0 writes a parameter without data.
uint32_t cmd_listAddArray(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const void *pElems, uint8_t elemSize,
                          uint16_t count) {
    if (!CMD_REQUIRE(elemSize == 1 || elemSize == 2 || elemSize == 4 || elemSize == 6,
                     "elemSize == 1 || elemSize == 2 || elemSize == 4 || elemSize == 6")) {
        return eErr_flag_notSupported;
    }
    uint8_t *p = reserveParam(pList, pListLen, tag, static_cast<uint32_t>(elemSize) * count, false);
    if (p == nullptr) {
        return eErr_flag_full;
    }
    const uint8_t *pIn = static_cast<const uint8_t *>(pElems);
    for (uint16_t i = 0; i < count; ++i) {
        // Source and target advance by the same elemSize. Elements of 6 bytes must therefore lie
        // packed in memory; a normal struct of a 32-bit and a 16-bit member usually takes 8.
        putElem(p + i * elemSize, pIn + i * elemSize, elemSize);
    }
    return eErr_flag_ok;
}

uint32_t cmd_listAddI32Array(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const int32_t *pValues, uint16_t count) {
    return cmd_listAddArray(pList, pListLen, tag, pValues, 4, count);
}

// Always writes tag 2, so the caller adds whatever belongs under tag 1 itself.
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
    // The cmd_listFrom functions set the length to 0 first and so replace the list, where the
    // cmd_listAdd functions extend it.
    return cmd_listAddU8(pList, pListLen, 1, value);
}

uint32_t cmd_listFromMac(uint8_t *pList, uint16_t *pListLen, const uint8_t *pMac6) {
    *pListLen = 0;
    return addRaw(pList, pListLen, 1, pMac6, 6);
}

// The limits do not count the NUL, so the longest list is 4 + 33 for the name plus 4 + 8 for the
// short name, 49 bytes. Longer texts are cut.
uint32_t cmd_listFromName(uint8_t *pList, uint16_t *pListLen, const char *pName, const char *pShortName) {
    *pListLen = 0;
    uint32_t res = addStringTag(pList, pListLen, 1, pName, 32);
    if (res == eErr_flag_ok) {
        res = addStringTag(pList, pListLen, 2, pShortName, 7);
    }
    return res;
}

uint32_t cmd_listFromTime(uint8_t *pList, uint16_t *pListLen, uint32_t time, uint8_t field2, uint8_t field3) {
    // Tags 1 to 3 follow from the order here. With heads of 4 bytes the list is always 8 + 5 + 5 =
    // 18 bytes.
    const ConstFieldRef f[] = {{&time, 4}, {&field2, 1}, {&field3, 1}};
    return writeFields(pList, pListLen, f, 3);
}

uint32_t cmd_listFromTimeserver(uint8_t *pList, uint16_t *pListLen, uint8_t field1, const char *pServer,
                                const char *pZone) {
    *pListLen = 0;
    // Each step runs only if the one before fitted, so the first error is the one returned.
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
    // pFour must point to four values; they become tags 2 to 5.
    const ConstFieldRef f[] = {{&field1, 1}, {&pFour[0], 4}, {&pFour[1], 4}, {&pFour[2], 4}, {&pFour[3], 4}};
    return writeFields(pList, pListLen, f, 5);
}

uint32_t cmd_listFromAgcNg(uint8_t *pList, uint16_t *pListLen, const cmd_agcNgFields_t *v) {
    // Order and sizes must match the table in cmd_parseAgcNg, since both derive the tag from the
    // position. The 13 heads and 27 data bytes make a list of 79 bytes.
    const ConstFieldRef f[] = {{&v->f1, 1},  {&v->f2, 1},  {&v->f3, 2}, {&v->f4, 2}, {&v->f5, 2},
                               {&v->f6, 4},  {&v->f7, 2},  {&v->f8, 2}, {&v->f9, 1}, {&v->f10, 2},
                               {&v->f11, 4}, {&v->f12, 2}, {&v->f13, 2}};
    return writeFields(pList, pListLen, f, 13);
}

// Writes the value under tag 1 in the width its type calls for. Signed and floating-point types go
// out as the bit pattern of the unsigned member of the same width, so the reader must know the
// type to interpret them.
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
        cmd_putBe32(data, pValue->u32u16.first);
        cmd_putBe16(data + 4, pValue->u32u16.second);
        return addRaw(pList, pListLen, 1, data, 6);
    // These have no single-parameter form here; the list is left empty along with the error.
    case eCmd_valueType_array:
    case eCmd_valueType_record:
        return eErr_flag_notSupported;
    // A type not listed above is no error: the caller gets an empty list and eErr_flag_ok.
    default:
        return eErr_flag_ok;
    }
}

// ---- finding and reading ---------------------------------------------------------

uint32_t cmd_listFind(const uint8_t *pList, uint16_t listLen, uint8_t tag, const uint8_t **ppData, uint16_t *pDataLen,
                      uint8_t *pOp) {
    // Walks the parameters from the start, each made of an operation byte, a tag byte, a
    // big-endian 16-bit length and the data. If tag 1 holds 1 byte, it takes 5 bytes, so the next
    // head is at offset 5 and its data at 9. The first match wins. The outputs are written only on
    // success, and the data pointer points into the list itself.
    uint32_t pos = 0;
    while (pos < listLen) {
        if (listLen - pos < eCmd_paramHead_len) {
            return eErr_flag_length; // a head cut by the end of the list
        }
        const uint8_t *pHead = pList + pos;
        // Tag 0 ends the list early, so zero bytes behind the last parameter are not read as
        // further parameters.
        if (pHead[1] == 0) {
            return eErr_flag_notFound;
        }
        const uint16_t len = cmd_getBe16(pHead + 2);
        // Tested for skipped parameters too, so a wrong length ahead of the wanted tag is an
        // error, while one behind it goes unnoticed.
        if (listLen - pos - eCmd_paramHead_len < len) {
            return eErr_flag_length;
        }
        if (pHead[1] == tag) {
            *ppData = pHead + eCmd_paramHead_len;
            *pDataLen = len;
            *pOp = pHead[0];
            return eErr_flag_ok;
        }
        pos += eCmd_paramHead_len + len;
    }
    return eErr_flag_notFound;
}

// The one-byte version of readScalar, with the same handling of the count. It differs for an
// indexed value of wrong length: that is reported, but the result is eErr_flag_ok and the field
// keeps its value.
uint32_t cmd_listGetU8(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint8_t *pField, uint16_t *pCount) {
    const uint8_t *pData = nullptr;
    uint16_t valueLen = 0;
    uint8_t op = 0;
    uint32_t res = cmd_listFind(pList, listLen, tag, &pData, &valueLen, &op);
    if (res != eErr_flag_ok) {
        return res;
    }
    if (op == eCmd_arrayOp_setIndexed) {
        uint8_t value = 0;
        const uint32_t valSize = 3;
        if (!CMD_REQUIRE(valueLen % valSize == 0, "valueLen % valSize == 0")) {
            return eErr_flag_ok;
        }
        // The length was checked above, so a failure here only means that there is no entry for
        // index 0.
        if (cmd_findIndexedU8(pData, valueLen, 0, &value) != eErr_flag_ok) {
            return eErr_flag_ok;
        }
        uint16_t count = *pCount;
        res = cmd_arrayApply(pField, &count, 1, 1, op, 0, &value);
        if (res == eErr_flag_ok) {
            *pCount = count;
        }
        return res;
    }
    uint16_t count = op == eCmd_arrayOp_set ? 0 : *pCount;
    if (valueLen == 0) {
        if (op == eCmd_arrayOp_set) {
            *pCount = 0;
        }
        return eErr_flag_ok;
    }
    // One byte needs no conversion, so it is taken straight from the list. Further bytes of the
    // value are ignored.
    res = cmd_arrayApply(pField, &count, 1, 1, op, 0, pData);
    if (res == eErr_flag_ok) {
        *pCount = count;
    }
    return res;
}

uint32_t cmd_listGetU16(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint16_t *pField, uint16_t *pCount) {
    return readScalar(pList, listLen, tag, pField, pCount, 2, false);
}

uint32_t cmd_listGetU32(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint32_t *pField, uint16_t *pCount) {
    return readScalar(pList, listLen, tag, pField, pCount, 4, false);
}

uint32_t cmd_listGetMac(const uint8_t *pList, uint16_t listLen, uint8_t *pMac6, uint16_t *pCount) {
    // Read as raw bytes, so the address keeps its wire order.
    return readScalar(pList, listLen, 1, pMac6, pCount, 6, true);
}

uint32_t cmd_listGetStringTag1(const uint8_t *pList, uint16_t listLen, char *pDst, uint16_t *pCount, size_t dstSize) {
    return readString(pList, listLen, 1, pDst, pCount, dstSize);
}

uint32_t cmd_listGetStringTag2(const uint8_t *pList, uint16_t listLen, char *pDst, uint16_t *pCount, size_t dstSize) {
    return readString(pList, listLen, 2, pDst, pCount, dstSize);
}

uint32_t cmd_listGetStringTag3(const uint8_t *pList, uint16_t listLen, char *pDst, uint16_t *pCount, size_t dstSize) {
    return readString(pList, listLen, 3, pDst, pCount, dstSize);
}

uint32_t cmd_listGetU32Array(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint32_t *pArr, uint16_t *pCount) {
    // The capacity is fixed: pArr must have room for 100 elements, whatever *pCount says. A
    // missing tag is returned as eErr_flag_notFound, unlike in the fixed 16-element readers below.
    return readArray(pList, listLen, tag, pArr, pCount, 4, 100, eErr_flag_notFound, false);
}

uint32_t cmd_listGetI32Array(const uint8_t *pList, uint16_t listLen, uint8_t tag, int32_t *pArr, uint16_t *pCount,
                             uint16_t capacity) {
    return readArray(pList, listLen, tag, pArr, pCount, 4, capacity, eErr_flag_notFound, false);
}

uint32_t cmd_listGetArray(const uint8_t *pList, uint16_t listLen, uint8_t tag, void *pArr, uint16_t *pCount,
                          uint8_t elemSize, uint16_t capacity) {
    if (!CMD_REQUIRE(elemSize == 1 || elemSize == 2 || elemSize == 4 || elemSize == 6,
                     "elemSize == 1 || elemSize == 2 || elemSize == 4 || elemSize == 6")) {
        return eErr_flag_invalid;
    }
    // Elements of 6 bytes are converted as a 32-bit and a 16-bit number. Plain byte sequences of
    // that length belong in cmd_listGetBytes6 instead.
    return readArray(pList, listLen, tag, pArr, pCount, elemSize, capacity, eErr_flag_notFound, false);
}

uint32_t cmd_listGetString(const uint8_t *pList, uint16_t listLen, uint8_t tag, char *pDst, uint16_t *pCount,
                           size_t dstSize) {
    return readString(pList, listLen, tag, pDst, pCount, dstSize);
}

uint32_t cmd_listGetBytes6(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint8_t *pBytes6, uint16_t *pCount) {
    return readScalar(pList, listLen, tag, pBytes6, pCount, 6, true);
}

uint32_t cmd_listGetU32Array16(const uint8_t *pList, uint16_t listLen, uint32_t *pArr16, uint16_t *pCount) {
    // Needs room for 16 elements. A missing tag 1 gives eErr_flag_ok and leaves array and count as
    // they were.
    return readArray(pList, listLen, 1, pArr16, pCount, 4, 16, eErr_flag_ok, false);
}

uint32_t cmd_listGetU16Array16(const uint8_t *pList, uint16_t listLen, uint16_t *pArr16, uint16_t *pCount) {
    return readArray(pList, listLen, 1, pArr16, pCount, 2, 16, eErr_flag_ok, false);
}

uint32_t cmd_listGetU8Array(const uint8_t *pList, uint16_t listLen, uint8_t *pArr1, uint16_t *pCount1, uint32_t *pArr2,
                            uint16_t *pCount2, uint16_t *pArr3, uint16_t *pCount3, uint32_t *pArr4, uint16_t *pCount4) {
    // An indexed one-byte run of wrong length is reported and skipped.
    uint32_t res = readArray(pList, listLen, 1, pArr1, pCount1, 1, 100, eErr_flag_ok, true);
    if (res != eErr_flag_ok) {
        return res;
    }
    // cmd_listGetU32Array reports a missing tag, so the flag is cleared here to make all four
    // arrays optional. Each array needs room for 100 elements, and arrays read before an error
    // stay changed.
    res = cmd_listGetU32Array(pList, listLen, 2, pArr2, pCount2) & ~static_cast<uint32_t>(eErr_flag_notFound);
    if (res != eErr_flag_ok) {
        return res;
    }
    res = readArray(pList, listLen, 3, pArr3, pCount3, 2, 100, eErr_flag_ok, false);
    if (res != eErr_flag_ok) {
        return res;
    }
    return cmd_listGetU32Array(pList, listLen, 4, pArr4, pCount4) & ~static_cast<uint32_t>(eErr_flag_notFound);
}

// Carries out one operation on an array of fixed capacity in the caller's memory. Elements are
// compared and moved as plain bytes, so the value must already be in host order. idx matters only
// to the two set operations, and *pArrSize is left unchanged on errors.
uint32_t cmd_arrayApply(void *pArr, uint16_t *pArrSize, uint16_t elemLen, uint16_t maxArrSize, uint8_t op, uint16_t idx,
                        const void *pValue) {
    uint8_t *pBase = static_cast<uint8_t *>(pArr);
    const uint32_t count = *pArrSize;
    // Elements that can be compared: a count above the capacity never makes
    // a search leave the array.
    const uint32_t used = std::min<uint32_t>(count, maxArrSize);
    auto elem = [&](uint32_t i) { return pBase + static_cast<size_t>(i) * elemLen; };
    auto equalAt = [&](uint32_t i) { return std::memcmp(elem(i), pValue, elemLen) == 0; };
    auto removeAt = [&](uint32_t i, uint32_t n) {
        std::memmove(elem(i), elem(i + 1), static_cast<size_t>(n - i - 1) * elemLen);
    };

    switch (op) {
    case eCmd_arrayOp_set:
        if (!CMD_REQUIRE(maxArrSize > idx, "maxArrSize > idx")) {
            return eErr_flag_length;
        }
        std::memmove(elem(idx), pValue, elemLen);
        *pArrSize = static_cast<uint16_t>(std::max<uint32_t>(count, idx + 1u));
        return eErr_flag_ok;
    case eCmd_arrayOp_setIndexed:
        // Unlike a plain set, this may replace an existing element or add one directly behind the
        // last, but leaves no gap.
        if (!CMD_REQUIRE(*pArrSize <= maxArrSize, "*pArrSize <= maxArrSize") ||
            !CMD_REQUIRE(idx < maxArrSize, "idx < maxArrSize") || !CMD_REQUIRE(*pArrSize >= idx, "*pArrSize >= idx")) {
            return eErr_flag_length;
        }
        std::memmove(elem(idx), pValue, elemLen);
        if (idx == count) {
            *pArrSize = static_cast<uint16_t>(count + 1);
        }
        return eErr_flag_ok;
    case eCmd_arrayOp_appendUnique:
        for (uint32_t i = 0; i < used; ++i) {
            if (equalAt(i)) {
                // The value is already there, which counts as success even when the array is full.
                return eErr_flag_ok;
            }
        }
        [[fallthrough]];
    case eCmd_arrayOp_append:
        // The addition is done in int, so a count of 65535 does not wrap to 0 and pass.
        if (!CMD_REQUIRE(*pArrSize + 1 <= maxArrSize, "*pArrSize + 1 <= maxArrSize")) {
            return eErr_flag_length;
        }
        std::memmove(elem(count), pValue, elemLen);
        *pArrSize = static_cast<uint16_t>(count + 1);
        return eErr_flag_ok;
    case eCmd_arrayOp_removeFirst:
        for (uint32_t i = 0; i < used; ++i) {
            if (equalAt(i)) {
                // Moves the later elements down by one: removing 5 from 5, 7, 5 leaves 7, 5 with a
                // count of 2. Finding no match is also a success.
                removeAt(i, used);
                *pArrSize = static_cast<uint16_t>(used - 1);
                break;
            }
        }
        return eErr_flag_ok;
    case eCmd_arrayOp_removeAll: {
        uint32_t n = used;
        uint32_t i = 0;
        while (i < n) {
            if (equalAt(i)) {
                // i stays where it is because the next element has just moved into this place.
                // With 5, 5, 7 and the value 5, both removals happen at i = 0; stepping on would
                // miss the second 5.
                removeAt(i, n);
                --n;
            } else {
                ++i;
            }
        }
        if (n != used) {
            *pArrSize = static_cast<uint16_t>(n);
        }
        return eErr_flag_ok;
    }
    default:
        return eErr_flag_notSupported;
    }
}

// ---- record parsers ------------------------------------------------------------------

uint32_t cmd_getU8Tag1(const uint8_t *pList, uint16_t listLen, uint8_t *pValue) {
    // If tag 1 is absent the result is still eErr_flag_ok and *pValue keeps its value, so callers
    // must set a default first.
    const FieldRef f[] = {{pValue, 1}};
    return parseFields(pList, listLen, f, 1);
}

uint32_t cmd_getByteTag1(const uint8_t *pList, uint16_t listLen, uint8_t *pValue) {
    return cmd_getU8Tag1(pList, listLen, pValue);
}

uint32_t cmd_getU16Tag1(const uint8_t *pList, uint16_t listLen, uint16_t *pValue) {
    const FieldRef f[] = {{pValue, 2}};
    return parseFields(pList, listLen, f, 1);
}

uint32_t cmd_parseU8U16x3U32x2U16(const uint8_t *pList, uint16_t listLen, uint8_t *p1, uint16_t *p2, uint16_t *p3,
                                  uint16_t *p4, uint32_t *p5, uint32_t *p6, uint16_t *p7) {
    // The sizes must match the pointer types, because parseFields casts each untyped pointer back
    // according to its size. A wrong size would write past the variable or fill only part of it.
    const FieldRef f[] = {{p1, 1}, {p2, 2}, {p3, 2}, {p4, 2}, {p5, 4}, {p6, 4}, {p7, 2}};
    return parseFields(pList, listLen, f, 7);
}

uint32_t cmd_parseU8U32x3U16x2U32(const uint8_t *pList, uint16_t listLen, uint8_t *p1, uint32_t *p2, uint32_t *p3,
                                  uint32_t *p4, uint16_t *p5, uint16_t *p6, uint32_t *p7) {
    const FieldRef f[] = {{p1, 1}, {p2, 4}, {p3, 4}, {p4, 4}, {p5, 2}, {p6, 2}, {p7, 4}};
    return parseFields(pList, listLen, f, 7);
}

uint32_t cmd_parseU8x2U16x5(const uint8_t *pList, uint16_t listLen, uint8_t *p1, uint8_t *p2, uint16_t *p3,
                            uint16_t *p4, uint16_t *p5, uint16_t *p6, uint16_t *p7) {
    const FieldRef f[] = {{p1, 1}, {p2, 1}, {p3, 2}, {p4, 2}, {p5, 2}, {p6, 2}, {p7, 2}};
    return parseFields(pList, listLen, f, 7);
}

uint32_t cmd_parseAgcNg(const uint8_t *pList, uint16_t listLen, cmd_agcNgFields_t *v) {
    // The read side of cmd_listFromAgcNg. Fields missing from the list keep their value in *v, so
    // a partial list changes only what it contains.
    const FieldRef f[] = {{&v->f1, 1}, {&v->f2, 1}, {&v->f3, 2},  {&v->f4, 2},  {&v->f5, 2},  {&v->f6, 4}, {&v->f7, 2},
                          {&v->f8, 2}, {&v->f9, 1}, {&v->f10, 2}, {&v->f11, 4}, {&v->f12, 2}, {&v->f13, 2}};
    return parseFields(pList, listLen, f, 13);
}

// Searches entries of a 16-bit index and one value byte. In 00 00 07 00 01 09, index 1 is found at
// position 3 and gives 9. The first match wins, and *pOut is written only on success.
uint32_t cmd_findIndexedU8(const uint8_t *pData, uint16_t len, uint16_t index, uint8_t *pOut) {
    const uint32_t valSize = 3;
    if (len == 0) {
        return eErr_flag_notFound;
    }
    if (!CMD_REQUIRE(len % valSize == 0, "valueLen % valSize == 0")) {
        return eErr_flag_length;
    }
    for (uint32_t pos = 0; pos + valSize <= len; pos += valSize) {
        if (cmd_getBe16(pData + pos) == index) {
            *pOut = pData[pos + 2];
            return eErr_flag_ok;
        }
    }
    return eErr_flag_notFound;
}
