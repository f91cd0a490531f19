// The parameter-list codec: text parameters for the writers and the
// assertion texts of the readers (the per-parameter primitives are inline in
// cmd_codec.hpp, so that every writer and reader has them at hand).

#include "cmd_codec.hpp"

#include "cmd_assert.hpp"

#include <algorithm>
#include <cstring>

namespace cmd::codec {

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
