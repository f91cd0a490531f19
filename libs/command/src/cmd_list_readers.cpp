// The typed list readers and the record parsers: the search for a tag, the
// SET's array operations (set, indexed set, append, remove) and the
// parameters of a list taken into the caller's fields with them. Kept in
// one file so the readers inline their steps.

#include <command/cmd_helpers.hpp>

#include "cmd_assert.hpp"
#include "cmd_codec.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

namespace codec = cmd::codec;
using codec::lengthText;

// Host-order element of `size` bytes from big-endian data (raw: copied as is, a MAC).
void getElem(const uint8_t *p, uint32_t size, bool raw, void *pOut) {
    // List data has no alignment, so values move by memcpy. A size other than 1, 2 or 6 is read as
    // four bytes, so a caller must pass one of the sizes handled here.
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
        // Each part is converted on its own: 00 00 00 01 00 02 gives address 1 in bytes 0 to 3 and
        // code 2 in bytes 4 and 5.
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
    // A scalar is handled as an array of capacity one, with *pCount telling whether it holds a
    // value. When the search fails, its result is returned and field and count stay as they were.
    codec::Param param;
    uint32_t res = codec::findParam(pList, listLen, tag, &param);
    if (res != eErr_flag_ok) {
        return res;
    }
    uint8_t elem[8];
    // An indexed run is a row of entries, each a two-byte big-endian index and a value, so a
    // four-byte value takes six bytes. A scalar has only index 0: the first such entry is applied
    // and the rest are ignored, and a run without one is ok and changes nothing.
    if (param.op == eCmd_arrayOp_setIndexed) {
        uint16_t count = *pCount;
        const uint32_t valSize = size + 2;
        if (!CMD_REQUIRE(param.len % valSize == 0, "valueLen % valSize == 0")) {
            return eErr_flag_length;
        }
        for (uint32_t pos = 0; pos + valSize <= param.len; pos += valSize) {
            if (cmd_getBe16(param.data + pos) != 0) {
                continue;
            }
            getElem(param.data + pos + 2, size, raw, elem);
            // The count passed here is a copy, so a refused operation leaves *pCount alone.
            res = cmd_arrayApply(pField, &count, static_cast<uint16_t>(size), 1, param.op, 0, elem);
            if (res == eErr_flag_ok) {
                *pCount = count;
            }
            return res;
        }
        return eErr_flag_ok;
    }
    // A set starts from an empty field and ends with a count of 1. The other operations start from
    // the present count: an append to a field that has a value fails with eErr_flag_length, as 1 +
    // 1 exceeds the capacity.
    uint16_t count = param.op == eCmd_arrayOp_set ? 0 : *pCount;
    if (!CMD_REQUIRE(param.len % size == 0, lengthText(size))) {
        return eErr_flag_length;
    }
    // After the length check only an empty parameter can be shorter than one element. For a set it
    // clears the count but not the field's bytes; for the other operations it does nothing.
    if (param.len < size) {
        if (param.op == eCmd_arrayOp_set) {
            *pCount = 0;
        }
        return eErr_flag_ok;
    }
    // Only the first element is used: of eight bytes with size 4 the last four are ignored.
    getElem(param.data, size, raw, elem);
    res = cmd_arrayApply(pField, &count, static_cast<uint16_t>(size), 1, param.op, 0, elem);
    if (res == eErr_flag_ok) {
        *pCount = count;
    }
    return res;
}

uint32_t readString(const uint8_t *pList, uint16_t listLen, uint8_t tag, char *pDst, uint16_t *pCount, size_t dstSize) {
    codec::Param param;
    uint32_t res = codec::findParam(pList, listLen, tag, &param);
    if (res != eErr_flag_ok) {
        return res;
    }
    // dstSize is passed on as a 16-bit element length, hence the upper bound. An empty parameter
    // is ok and changes neither text nor count, even for a set; the test in the return tells it
    // from a bad dstSize.
    if (!CMD_REQUIRE(dstSize > 0 && dstSize <= 0xFFFF, "dstSize > 0") || param.len == 0) {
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
    // cmd_arrayApply copies and compares all dstSize bytes, not just the text up to its
    // terminator. The zero fill gives equal texts equal tails, and it supplies the terminator.
    std::memset(pWork, 0, dstSize);

    if (param.op == eCmd_arrayOp_setIndexed) {
        // Each entry is a two-byte index, the text and its zero byte. In 00 01 'a' 00 00 00 'b' 00
        // the entry at 0 has index 1 and is skipped, and the one at 4 has index 0 and yields "b".
        uint32_t pos = 0;
        while (pos + 2 <= param.len) {
            const uint16_t idx = cmd_getBe16(param.data + pos);
            pos += 2;
            const uint8_t *pStr = param.data + pos;
            const uint32_t remaining = param.len - pos;
            const void *pNul = std::memchr(pStr, 0, remaining);
            // The last text may lack its zero byte; it then runs to the end of the parameter, and
            // the step past it ends the loop.
            const uint32_t strLen = pNul ? static_cast<uint32_t>(static_cast<const uint8_t *>(pNul) - pStr) : remaining;
            if (idx == 0) {
                const size_t n = std::min<size_t>(strLen, dstSize - 1);
                std::memcpy(pWork, pStr, n);
                uint16_t count = *pCount;
                res = cmd_arrayApply(pDst, &count, static_cast<uint16_t>(dstSize), 1, param.op, 0, pWork);
                if (res == eErr_flag_ok) {
                    *pCount = count;
                }
                return res;
            }
            pos += strLen + 1;
        }
        return eErr_flag_ok;
    }
    // The last byte of the parameter counts as its terminator and is not copied. "abc" with its
    // zero byte has length 4: a destination of 8 takes three characters, one of 3 takes "ab".
    // Empty parameters have returned above, so the subtraction cannot wrap.
    const size_t n = std::min<size_t>(param.len, dstSize) - 1;
    std::memcpy(pWork, param.data, n);
    uint16_t count = param.op == eCmd_arrayOp_set ? 0 : *pCount;
    res = cmd_arrayApply(pDst, &count, static_cast<uint16_t>(dstSize), 1, param.op, 0, pWork);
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
    codec::Param param;
    uint32_t res = codec::findParam(pList, listLen, tag, &param);
    // Only absence is turned into absentResult; other search errors are passed on.
    if (res == eErr_flag_notFound) {
        return absentResult;
    }
    if (res != eErr_flag_ok) {
        return res;
    }
    // A set replaces the array, so counting starts at 0 and an empty set ends with a count of 0.
    // Elements past the new count keep their old bytes.
    uint16_t count = param.op == eCmd_arrayOp_set ? 0 : *pCount;
    uint8_t elem[8];
    if (param.op == eCmd_arrayOp_setIndexed) {
        const uint32_t valSize = size + 2;
        if (!CMD_REQUIRE(param.len % valSize == 0, "valueLen % valSize == 0")) {
            return lenientIndexed ? eErr_flag_ok : eErr_flag_length;
        }
        // Entries are applied in index order, not list order, because cmd_arrayApply lets an
        // indexed set reach at most one past the count. Where it may grow, a run with index 1
        // before index 0 can still fill an empty array. Indexes of cap or more are not looked for.
        for (uint16_t i = 0; i < cap; ++i) {
            for (uint32_t pos = 0; pos + valSize <= param.len; pos += valSize) {
                if (cmd_getBe16(param.data + pos) != i) {
                    continue;
                }
                getElem(param.data + pos + 2, size, false, elem);
                res = cmd_arrayApply(pArr, &count, static_cast<uint16_t>(size), cap, param.op, i, elem);
                // On a refusal the elements applied so far are already in pArr, while *pCount
                // keeps its old value.
                if (res != eErr_flag_ok) {
                    return res;
                }
                // Of several entries with the same index the first one in the list wins.
                break;
            }
        }
    } else {
        if (!CMD_REQUIRE(param.len % size == 0, lengthText(size))) {
            return eErr_flag_length;
        }
        const uint32_t n = param.len / size;
        // Values after the first cap ones are dropped without an error. Only a set uses i as the
        // position: an append of three values to a count of 2 fills 2, 3 and 4, and fails with
        // eErr_flag_length once the capacity is reached.
        for (uint16_t i = 0; i < cap && i < n; ++i) {
            getElem(param.data + i * size, size, false, elem);
            res = cmd_arrayApply(pArr, &count, static_cast<uint16_t>(size), cap, param.op, i, elem);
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
    // Must point to an object of the width given in size, because parseFields casts it by that
    // number.
    void *p;
    uint8_t size; // 1, 2 or 4
};

uint32_t parseFields(const uint8_t *pList, uint16_t listLen, const FieldRef *pFields, uint8_t n) {
    // The readers need a count, but a record has none to give back. The counts end with this call,
    // so the caller cannot tell an absent tag from a present one.
    uint16_t shared = 0;
    for (uint8_t i = 0; i < n; ++i) {
        const uint8_t tag = static_cast<uint8_t>(i + 1);
        uint16_t own;
        uint16_t *pCount = cmd_memberCount(&shared, &own);
        uint32_t res;
        switch (pFields[i].size) {
        case 1:
            res = cmd_listGetU8(pList, listLen, tag, static_cast<uint8_t *>(pFields[i].p), pCount);
            break;
        case 2:
            res = cmd_listGetU16(pList, listLen, tag, static_cast<uint16_t *>(pFields[i].p), pCount);
            break;
        default:
            res = cmd_listGetU32(pList, listLen, tag, static_cast<uint32_t *>(pFields[i].p), pCount);
            break;
        }
        // Only the notFound bit is cleared, so another error still ends the loop, with earlier
        // fields possibly overwritten. An absent field keeps what the caller put there, so
        // defaults must be stored before the call.
        res &= ~static_cast<uint32_t>(eErr_flag_notFound);
        if (res != eErr_flag_ok) {
            return res;
        }
    }
    return eErr_flag_ok;
}

} // namespace

// ---- the search for a tag -----------------------------------------------------------

uint32_t cmd_listFind(const uint8_t *pList, uint16_t listLen, uint8_t tag, const uint8_t **ppData, uint16_t *pDataLen,
                      uint8_t *pOp) {
    // A parameter is an operation byte, a tag byte, a two-byte big-endian length and the data.
    uint32_t pos = 0;
    while (pos < listLen) {
        if (listLen - pos < eCmd_paramHead_len) {
            return eErr_flag_length; // a head cut by the end of the list
        }
        const uint8_t *pHead = pList + pos;
        // A zero tag ends the list before listLen, so a zero-filled rest is not parsed and tag 0
        // cannot be found.
        if (pHead[1] == 0) {
            return eErr_flag_notFound;
        }
        const uint16_t len = cmd_getBe16(pHead + 2);
        // The head check above keeps this subtraction from wrapping. The length is tested before
        // the tag, so data handed out lies wholly inside the list, and a cut parameter fails the
        // search even when its tag is not the wanted one.
        if (listLen - pos - eCmd_paramHead_len < len) {
            return eErr_flag_length;
        }
        // The first parameter with the tag wins. *ppData points into the list, so it lasts only as
        // long as the list's memory.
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

// ---- array operations and indexed runs ----------------------------------------------

uint32_t cmd_arrayApply(void *pArr, uint16_t *pArrSize, uint16_t elemLen, uint16_t maxArrSize, uint8_t op, uint16_t idx,
                        const void *pValue) {
    uint8_t *pBase = static_cast<uint8_t *>(pArr);
    const uint32_t count = *pArrSize;
    // Elements that can be compared: a count above the capacity never makes
    // a search leave the array.
    const uint32_t used = std::min<uint32_t>(count, maxArrSize);
    auto elem = [&](uint32_t i) { return pBase + static_cast<size_t>(i) * elemLen; };
    auto equalAt = [&](uint32_t i) { return std::memcmp(elem(i), pValue, elemLen) == 0; };
    // n is the number of elements before the removal. The ranges overlap, hence memmove; removing
    // the last element moves nothing.
    auto removeAt = [&](uint32_t i, uint32_t n) {
        std::memmove(elem(i), elem(i + 1), static_cast<size_t>(n - i - 1) * elemLen);
    };

    switch (op) {
    case eCmd_arrayOp_set:
        // The count can only grow here: index 2 leaves a count of 5 alone but turns 0 into 3. The
        // readers start a set at 0 and pass rising indexes, so the count ends as the number of
        // elements taken.
        if (!CMD_REQUIRE(maxArrSize > idx, "maxArrSize > idx")) {
            return eErr_flag_length;
        }
        std::memmove(elem(idx), pValue, elemLen);
        *pArrSize = static_cast<uint16_t>(std::max<uint32_t>(count, idx + 1u));
        return eErr_flag_ok;
    case eCmd_arrayOp_setIndexed:
        // An indexed set overwrites an element or adds one right behind the last: with a count of
        // 3, index 3 makes it 4, while index 4 would leave a gap and is refused. With
        // cmd_indexWithinCount index 3 is refused as well.
        if (!CMD_REQUIRE(*pArrSize <= maxArrSize, "*pArrSize <= maxArrSize") ||
            !CMD_REQUIRE(idx < maxArrSize, "idx < maxArrSize") || !CMD_REQUIRE(*pArrSize >= idx, "*pArrSize >= idx") ||
            (cmd_indexWithinCount && !CMD_REQUIRE(idx < count, "idx < *pArrSize"))) {
            return eErr_flag_length;
        }
        std::memmove(elem(idx), pValue, elemLen);
        if (idx == count) {
            *pArrSize = static_cast<uint16_t>(count + 1);
        }
        return eErr_flag_ok;
    case eCmd_arrayOp_appendUnique:
        // A value already in the array is a success and changes nothing; otherwise it is appended
        // below.
        for (uint32_t i = 0; i < used; ++i) {
            if (equalAt(i)) {
                return eErr_flag_ok;
            }
        }
        [[fallthrough]];
    case eCmd_arrayOp_append:
        // The sum is formed as int, so a count of 65535 does not wrap to 0 and pass.
        if (!CMD_REQUIRE(*pArrSize + 1 <= maxArrSize, "*pArrSize + 1 <= maxArrSize")) {
            return eErr_flag_length;
        }
        std::memmove(elem(count), pValue, elemLen);
        *pArrSize = static_cast<uint16_t>(count + 1);
        return eErr_flag_ok;
    case eCmd_arrayOp_removeFirst:
        for (uint32_t i = 0; i < used; ++i) {
            if (equalAt(i)) {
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
                // i stays where it is because the next element has moved into its place: removing
                // 7 from 7, 7, 3 leaves 7, 3 and then 3.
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

uint32_t cmd_findIndexedU8(const uint8_t *pData, uint16_t len, uint16_t index, uint8_t *pOut) {
    const uint32_t valSize = 3;
    if (len == 0) {
        return eErr_flag_notFound;
    }
    if (!CMD_REQUIRE(len % valSize == 0, "valueLen % valSize == 0")) {
        return eErr_flag_length;
    }
    // An entry is two index bytes and one value byte: in 00 00 05 00 01 09 index 1 yields 9.
    for (uint32_t pos = 0; pos + valSize <= len; pos += valSize) {
        if (cmd_getBe16(pData + pos) == index) {
            *pOut = pData[pos + 2];
            return eErr_flag_ok;
        }
    }
    return eErr_flag_notFound;
}

// ---- typed readers -----------------------------------------------------------------

uint32_t cmd_listGetU8(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint8_t *pField, uint16_t *pCount) {
    codec::Param param;
    uint32_t res = codec::findParam(pList, listLen, tag, &param);
    if (res != eErr_flag_ok) {
        return res;
    }
    if (param.op == eCmd_arrayOp_setIndexed) {
        uint8_t value = 0;
        const uint32_t valSize = 3;
        // Unlike in readScalar, an indexed run of wrong length is reported but yields ok. A run
        // without an entry for index 0 does too, and the field keeps its value in both cases.
        if (!CMD_REQUIRE(param.len % valSize == 0, "valueLen % valSize == 0")) {
            return eErr_flag_ok;
        }
        if (cmd_findIndexedU8(param.data, param.len, 0, &value) != eErr_flag_ok) {
            return eErr_flag_ok;
        }
        uint16_t count = *pCount;
        res = cmd_arrayApply(pField, &count, 1, 1, param.op, 0, &value);
        if (res == eErr_flag_ok) {
            *pCount = count;
        }
        return res;
    }
    uint16_t count = param.op == eCmd_arrayOp_set ? 0 : *pCount;
    if (param.len == 0) {
        if (param.op == eCmd_arrayOp_set) {
            *pCount = 0;
        }
        return eErr_flag_ok;
    }
    // A single byte has no byte order, so the data is applied directly; bytes after the first are
    // ignored.
    res = cmd_arrayApply(pField, &count, 1, 1, param.op, 0, param.data);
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

// The address is expected under tag 1, and its six bytes keep their list order.
uint32_t cmd_listGetMac(const uint8_t *pList, uint16_t listLen, uint8_t *pMac6, uint16_t *pCount) {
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

// The capacity is fixed, so pArr must have room for 100 elements whatever *pCount says.
uint32_t cmd_listGetU32Array(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint32_t *pArr, uint16_t *pCount) {
    return readArray(pList, listLen, tag, pArr, pCount, 4, 100, eErr_flag_notFound, false);
}

uint32_t cmd_listGetI32Array(const uint8_t *pList, uint16_t listLen, uint8_t tag, int32_t *pArr, uint16_t *pCount,
                             uint16_t capacity) {
    return readArray(pList, listLen, tag, pArr, pCount, 4, capacity, eErr_flag_notFound, false);
}

uint32_t cmd_listGetArray(const uint8_t *pList, uint16_t listLen, uint8_t tag, void *pArr, uint16_t *pCount,
                          uint8_t elemSize, uint16_t capacity) {
    // readArray divides by the element size and builds each element in an eight-byte buffer, so
    // other sizes stop here. Size 6 is read as address and code in host order, not as raw bytes as
    // in cmd_listGetBytes6.
    if (!CMD_REQUIRE(elemSize == 1 || elemSize == 2 || elemSize == 4 || elemSize == 6,
                     "elemSize == 1 || elemSize == 2 || elemSize == 4 || elemSize == 6")) {
        return eErr_flag_invalid;
    }
    return readArray(pList, listLen, tag, pArr, pCount, elemSize, capacity, eErr_flag_notFound, false);
}

uint32_t cmd_listGetString(const uint8_t *pList, uint16_t listLen, uint8_t tag, char *pDst, uint16_t *pCount,
                           size_t dstSize) {
    return readString(pList, listLen, tag, pDst, pCount, dstSize);
}

uint32_t cmd_listGetBytes6(const uint8_t *pList, uint16_t listLen, uint8_t tag, uint8_t *pBytes6, uint16_t *pCount) {
    return readScalar(pList, listLen, tag, pBytes6, pCount, 6, true);
}

// Unlike in cmd_listGetU32Array, an absent tag is ok here and leaves array and count as they were.
// The array needs room for 16 elements.
uint32_t cmd_listGetU32Array16(const uint8_t *pList, uint16_t listLen, uint32_t *pArr16, uint16_t *pCount) {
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
    // cmd_listGetU32Array reports an absent tag, so that bit is cleared to make this array as
    // optional as those of tags 1 and 3. The first remaining error ends the call, with the arrays
    // before it already updated.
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

// ---- record parsers ------------------------------------------------------------------

uint32_t cmd_getU8Tag1(const uint8_t *pList, uint16_t listLen, uint8_t *pValue) {
    // With an absent tag 1 the result is ok and *pValue is not written, so the caller must
    // initialise it.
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
    // The place in the table gives the tag, so p5 is read from tag 5 as four bytes. Each width
    // must match its pointer's type, which FieldRef no longer knows.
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
    // The entries must stay in this order, as moving one changes the tag it is read from. The 13
    // passed below must match their number: a smaller one leaves out the last fields, a larger one
    // reads past the table.
    const FieldRef f[] = {{&v->f1, 1}, {&v->f2, 1}, {&v->f3, 2},  {&v->f4, 2},  {&v->f5, 2},  {&v->f6, 4}, {&v->f7, 2},
                          {&v->f8, 2}, {&v->f9, 1}, {&v->f10, 2}, {&v->f11, 4}, {&v->f12, 2}, {&v->f13, 2}};
    return parseFields(pList, listLen, f, 13);
}
