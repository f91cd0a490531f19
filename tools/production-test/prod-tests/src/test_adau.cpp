/*
 * Checks both ADAU DSPs in two states by reading one byte of a register block: 1 after the program
 * download, 0xFF after the hardware reset. The order matters, as the reset ends the state the
 * first two checks look for.
 */
#include "test_adau.hpp"

#include <cstdio>

#include "config/Config.hpp"
#include "prodlayers/adau.hpp"

namespace {

constexpr uint16_t kCoreControl = 0xF400;
constexpr size_t kBlock = 16, kStartCoreLow = 5;
constexpr uint8_t kIC3A = 0, kIC3B = 1; // SIGMA_READ_REGISTER_BLOCK device addresses

bool check(const char *label, uint8_t device, uint8_t expected) {
    // Zero matches neither expected value, so a block that the read leaves unfilled fails.
    uint8_t block[kBlock] = {};
    SIGMA_READ_REGISTER_BLOCK(device, kCoreControl, kBlock, block);
    const bool passed = block[kStartCoreLow] == expected;
    std::printf("%s%s\n", passed ? "\033[42;30mPASS\033[0m: " : "\033[97;101mFAIL\033[0m: ", label);
    return passed;
}

} // namespace

bool TEST_adau_execute(App_Handler_t *app) {
    std::fputs("      *** ADAU DSP ***\n", stdout);
    // The download images are production data beside the program.
    prod::adaudsp_init(&app->adaudsp, config_executableFolder().c_str());
    bool ok = check("check ADAU DSP IC3A", kIC3A, 1);
    ok &= check("check ADAU DSP IC3B", kIC3B, 1);
    adau1466_hardwareReset();
    ok &= check("check HW reset ADAU DSP IC3A", kIC3A, 0xFF);
    ok &= check("check HW reset ADAU DSP IC3B", kIC3B, 0xFF);
    std::fflush(stdout);
    return ok;
}
