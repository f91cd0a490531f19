// The board MCU's version, type, MAC and serial number as the production menus show them.
#include "prodlayers/board.hpp"
#include "prodlayers/monitor_mcu.hpp"

#include <cstdio>

// Turns the identity fields that VORNMONMCU_init read into menu texts, without contacting the MCU.
// With a null handle or buffer the functions return and leave the output as it was, so callers
// should start with an initialised buffer.
void VORNMONMCU_Get_FW_MCU_VersionString(const VORNMONMCU_Handler_t *h, char out[10]) {
    if (h == nullptr || out == nullptr)
        return;
    prod_versionString(out, h->mcu_fw_version.major, h->mcu_fw_version.minor, h->mcu_fw_version.patch);
}

void VORNMONMCU_Get_HW_MCU_VersionString(const VORNMONMCU_Handler_t *h, char out[12]) {
    if (h == nullptr || out == nullptr)
        return;
    const uint32_t version = h->mcu_hw_info.version;
    // "Not Defined" is the longest text here: 11 characters and the terminator fill the 12 bytes.
    std::snprintf(out, 12, "%s",
                  version == eVORNMCU_HWVer_V1_0_0   ? "V1.0.0"
                  : version == eVORNMCU_HWVer_V0_3_0 ? "V0.3.0"
                                                     : "Not Defined");
}

void VORNMONMCU_Get_HW_MCU_TypeString(const VORNMONMCU_Handler_t *h, char out[8]) {
    if (h == nullptr || out == nullptr)
        return;
    const uint8_t type = h->mcu_hw_info.boardType;
    std::snprintf(out, 8, "%s", type == eVORNMCU_Type_U ? "U" : type == eVORNMCU_Type_F ? "F" : "Unknown");
}

void VORNMONMCU_Get_HW_MCU_MACString(const VORNMONMCU_Handler_t *h, char out[18]) {
    if (h == nullptr || out == nullptr)
        return;
    const uint8_t *m = h->MAC_ethernet.raw;
    // Six pairs of digits and five colons make 17 characters, plus the terminator.
    std::snprintf(out, 18, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

void VORNMONMCU_Get_HW_MCU_SNString(const VORNMONMCU_Handler_t *h, char out[24]) {
    if (h == nullptr || out == nullptr)
        return;
    // The longest signed 64-bit number takes 20 characters with its minus sign, so 24 bytes are
    // enough.
    std::snprintf(out, 24, "%lld", static_cast<long long>(h->serialNbr));
}
