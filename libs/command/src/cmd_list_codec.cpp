// The parameter-list codec: a parameter's head and data, elements in wire
// order, the search for a tag, the array operations of a SET and the indexed
// one-byte runs. Everything works in the caller's fixed buffers.

#include "cmd_codec.hpp"

#include "cmd_assert.hpp"

#include <algorithm>
#include <cstring>

namespace cmd::codec {

uint8_t *reserveParam(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint32_t dataLen, bool stringForm) {
    const uint32_t maxListLen = eCmd_paramListMax;
    const uint32_t len = *pListLen;
    if (stringForm) {
        if (!CMD_REQUIRE(maxListLen >= 4 + len + dataLen, "maxListLen >= 4 + len + dataLen")) {
            return nullptr;
        }
    } else if (!CMD_REQUIRE(maxListLen >= len + 4 + dataLen, "maxListLen >= *pListLen + 4 + dataLen")) {
        return nullptr;
    }
    uint8_t *p = pList + len;
    p[0] = eCmd_arrayOp_set;
    p[1] = tag;
    cmd_putBe16(p + 2, static_cast<uint16_t>(dataLen));
    *pListLen = static_cast<uint16_t>(len + 4 + dataLen);
    return p + 4;
}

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
    const size_t chars = pStr == nullptr ? 0 : strnlen(pStr, maxChars);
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

const char *lengthText(uint32_t size) {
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
        const uint16_t c = cmd_getBe16(p + 4);
        std::memcpy(pOut, &a, 4);
        std::memcpy(static_cast<uint8_t *>(pOut) + 4, &c, 2);
    } else {
        uint32_t v = cmd_getBe32(p);
        std::memcpy(pOut, &v, 4);
    }
}

} // namespace cmd::codec

uint32_t cmd_listFind(const uint8_t *pList, uint16_t listLen, uint8_t tag, const uint8_t **ppData, uint16_t *pDataLen,
                      uint8_t *pOp) {
    uint32_t pos = 0;
    while (pos < listLen) {
        if (listLen - pos < eCmd_paramHead_len) {
            return eErr_flag_length; // a head cut by the end of the list
        }
        const uint8_t *pHead = pList + pos;
        if (pHead[1] == 0) {
            return eErr_flag_notFound;
        }
        const uint16_t len = cmd_getBe16(pHead + 2);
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
                return eErr_flag_ok;
            }
        }
        [[fallthrough]];
    case eCmd_arrayOp_append:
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
    for (uint32_t pos = 0; pos + valSize <= len; pos += valSize) {
        if (cmd_getBe16(pData + pos) == index) {
            *pOut = pData[pos + 2];
            return eErr_flag_ok;
        }
    }
    return eErr_flag_notFound;
}
