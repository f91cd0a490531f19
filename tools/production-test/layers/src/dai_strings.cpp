// The I/O board's version and type as the production menus show them.
#include "prodlayers/board.hpp"
#include "prodlayers/daibrd.hpp"

#include <cstdio>
#include <cstring>

// Formats version and board-type fields already held in the handle as short menu texts, without
// talking to the board. The three parts are printed in hexadecimal, so 1, 10, 3 becomes
// "V01.0A.03", which with its terminator fills the 10 bytes exactly.
void prod_versionString(char out[10], uint8_t major, uint8_t minor, uint8_t patch) {
    std::snprintf(out, 10, "V%02X.%02X.%02X", major, minor, patch);
}

void DAIBRD_Get_FW_IO_VersionString(const DAIBRD_Handler_t *h, char out[10]) {
    if (h == nullptr || out == nullptr)
        return;
    prod_versionString(out, h->fwBrdVersion.major, h->fwBrdVersion.minor, h->fwBrdVersion.patch);
}

void DAIBRD_Get_HW_IO_VersionString(const DAIBRD_Handler_t *h, char out[16]) {
    if (h == nullptr || out == nullptr)
        return;
    // Kept for values without a case; its 15 characters and terminator just fit the 16-byte
    // buffer.
    const char *text = "Incorr. Version";
    switch (h->hwBrdVersion.HWversion) {
    case eDAIBRD_NotDefined:
        text = "Not defined";
        break;
    case eDAIBRD_V1_0_0:
        text = "V01.00.00";
        break;
    case eDAIBRD_V2_0_0:
        text = "V00.01.00";
        break;
    }
    std::snprintf(out, 16, "%s", text);
}

void DAIBRD_Get_HW_IO_TypeString(const DAIBRD_Handler_t *h, char out[8]) {
    if (h == nullptr || out == nullptr)
        return;
    const uint8_t type = h->hwBrdVersion.boardType;
    // "Unknown" plus terminator uses all 8 bytes.
    std::snprintf(out, 8, "%s", type == eDAIBRD_Board_F ? "F" : type == eDAIBRD_Board_U ? "U" : "Unknown");
}
