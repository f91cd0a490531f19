/*
 * Checks that each ADC and DAC answers by writing patterns to one register and comparing what
 * comes back. The board type picks which device numbers are tried, and the old register value is
 * read first so that it can be put back last. A failed device does not stop the others, but one
 * failure makes the whole test false.
 */
#include "test_converters.hpp"

#include <cstdio>

#include "converters/converters.hpp"
#include "prodlayers/converters.hpp"
#include "prodlayers/daibrd.hpp"
#include "test_lines.hpp"

namespace {

constexpr uint8_t kAdcRegister = 0x3D, kAdcPattern = 0x15, kAdcMask = 0xFC;
constexpr uint16_t kDacRegister = 86;
const uint8_t kDacPatterns[] = {0x01, 0x02, 0x04, 0x08};

bool modelU() {
    return DAIBRD_Get_HW_IO_Type() == eDAIBRD_Board_U;
}

bool adcPresent(uint8_t device) {
    // Each transfer has its own flag, so a failure does not skip the later ones and the restore is
    // always attempted. Only the upper six bits count: 0x15 masked is 0x14, so 0x16 read back
    // passes and 0x11 does not.
    uint8_t kept = 0, back = 0;
    const bool read = BSPSPI_TLV320ADCX140_Transmit(device, false, 0, kAdcRegister, nullptr, 0, &kept, 1) != 0;
    const bool written = BSPSPI_TLV320ADCX140_Transmit(device, true, 0, kAdcRegister, &kAdcPattern, 1, nullptr, 0) != 0;
    const bool readBack = BSPSPI_TLV320ADCX140_Transmit(device, false, 0, kAdcRegister, nullptr, 0, &back, 1) != 0;
    const bool restored = BSPSPI_TLV320ADCX140_Transmit(device, true, 0, kAdcRegister, &kept, 1, nullptr, 0) != 0;
    return read && written && readBack && (back & kAdcMask) == (kAdcPattern & kAdcMask) && restored;
}

// The PCM512x calls answer 0 on success.
bool dacPresent(uint8_t device, bool &restored) {
    uint8_t kept = 0;
    bool ok = prod::PCM512X_ReadRegister(device, kDacRegister, &kept) == 0;
    // Each pattern sets a different bit, so a register stuck at one value cannot match them all.
    for (uint8_t pattern : kDacPatterns) {
        uint8_t back = 0;
        ok &= prod::PCM512X_WriteRegister(device, kDacRegister, pattern) == 0;
        ok &= prod::PCM512X_ReadRegister(device, kDacRegister, &back) == 0 && back == pattern;
    }
    restored = prod::PCM512X_WriteRegister(device, kDacRegister, kept) == 0;
    return ok;
}

} // namespace

bool TEST_ADC_execute(App_Handler_t * /*app*/) {
    std::fputs("      *** ADC ***\n", stdout);
    const int count = modelU() ? 3 : 4;
    bool ok = true;
    for (int n = 1; n <= count; ++n) {
        char label[32];
        std::snprintf(label, sizeof label, "ADC %d - present", n);
        ok &= test_status(label, adcPresent(static_cast<uint8_t>(n - 1)), 0, 1);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return ok;
}

bool TEST_DAC_execute(App_Handler_t * /*app*/) {
    std::fputs("      *** DAC ***\n", stdout);
    // Model U starts at DAC 5, so devices 4 to 7 are tried; other boards try 0 to 7.
    const int first = modelU() ? 5 : 1;
    bool ok = true;
    for (int n = first; n <= 8; ++n) {
        char label[48];
        std::snprintf(label, sizeof label, "DAC %d - GPIO ports (mic. - phantom)", n);
        bool restored = false;
        const bool present = dacPresent(static_cast<uint8_t>(n - 1), restored);
        ok &= test_status(label, restored && present, 0, 1);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return ok;
}
