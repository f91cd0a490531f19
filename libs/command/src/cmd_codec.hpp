#pragma once
// The parameter-list codec shared by the library's writers and readers: one
// parameter's head and data, element order on the wire, and the search for a
// tag. Private to the library.

#include <command/cmd_helpers.hpp>

#include <cstdint>

namespace cmd::codec {

// ---- writing ----

/// Reserves room for one parameter at the end of the list and writes its head.
/// Returns the data area, or nullptr (after the assertion report) when the
/// parameter does not fit. stringForm only selects the assertion text.
uint8_t *reserveParam(uint8_t *pList, uint16_t *pListLen, uint8_t tag, uint32_t dataLen, bool stringForm);

/// Appends one parameter of len raw bytes: 0 or 512 (full).
uint32_t addRaw(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const void *pData, uint32_t len);

/// Appends a text parameter: at most maxChars characters and one NUL.
uint32_t addStringTag(uint8_t *pList, uint16_t *pListLen, uint8_t tag, const char *pStr, uint16_t maxChars);

/// One host-order element of size 1, 2, 4 or 6 (32-bit then 16-bit) in wire order.
void putElem(uint8_t *p, const void *pElem, uint8_t size);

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
