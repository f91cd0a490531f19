// The parameter-list codec: a parameter's head and data and the elements of
// an array in wire order, for the writers; the assertion texts of the
// readers. Everything works in the caller's fixed buffers.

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

} // namespace cmd::codec
