#pragma once
// The parameter-list codec shared by the library's writers and readers: one
// parameter's head and data, element order on the wire, and the search for a
// tag. Private to the library. The per-parameter primitives are inline: every
// property of a settings image or an answer goes through them.

#include "cmd_assert.hpp"

#include <command/cmd_helpers.hpp>

#include <cstdint>
#include <cstring>

namespace cmd::codec {

// ---- writing ----

/// Reserves room for one parameter at the end of the list and writes its head.
/// Returns the data area, or nullptr (after the assertion report) when the
/// parameter does not fit. stringForm only selects the assertion text.
inline uint8_t *reserveParam(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint32_t dataLen, bool stringForm) {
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

/// Appends one parameter of len raw bytes: 0 or 512 (full).
inline uint32_t addRaw(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const void *pData, uint32_t len) {
    uint8_t *p = reserveParam(pList, pListLen, tag, len, false);
    if (p == nullptr) {
        return eErr_flag_full;
    }
    if (len != 0) {
        std::memcpy(p, pData, len);
    }
    return eErr_flag_ok;
}

/// Appends a text parameter: at most maxChars characters and one NUL.
uint32_t addStringTag(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const char *pStr, uint16_t maxChars);

/// One host-order element of size 1, 2, 4 or 6 (32-bit then 16-bit) in wire order.
inline void putElem(uint8_t *p, const void *pElem, uint8_t size) {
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

// ---- reading ----

/// The assertion text of a value length that is no multiple of size.
const char *lengthText(uint32_t size);

/// One parameter of a list as cmd_listFind finds it.
struct Param {
    const uint8_t *data = nullptr;
    uint16_t len = 0;
    uint8_t op = 0;
};

/// cmd_listFind into a Param.
inline uint32_t findParam(const uint8_t *pList, uint16_t listLen, uint8_t tag, Param *out) {
    return cmd_listFind(pList, listLen, tag, &out->data, &out->len, &out->op);
}

} // namespace cmd::codec
