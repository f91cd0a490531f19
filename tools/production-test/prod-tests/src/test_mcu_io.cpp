/*
 * Restarts the I/O board by its supply, brings it up again and checks its MCU, supply rails,
 * current, boot and reset pins, power-good signal and link error counters. Two sides answer here:
 * the VORNMCU calls give the supply current and the interrupt status, with non-zero for success,
 * while the DAICMD calls reach the I/O board, with 0 for success. After a failed bring-up the
 * checks still run and print, but the result is false. Boards of type F end with a walk through
 * the flex relays.
 */
#include "test_mcu_io.hpp"

#include <cstdio>

#include "mcu/vorn_mcu_registers.hpp"
#include "prodcommon/Clock.hpp"
#include "prodlayers/board.hpp"
#include "prodlayers/daibrd.hpp"
#include "test_lines.hpp"

namespace {

// One supply or temperature to measure. The bounds are in mV, or in tenths of a degree when
// temperature is set, and may come in either order, as with -7125 and -7875.
struct Rail {
    uint8_t channel;
    const char *label;
    int32_t bound1, bound2;
    bool temperature;
};

// In the order they are checked; the negative rails smaller magnitude first.
const Rail kRails[] = {
    {0, "Check internal 3.3V PS", 3135, 3465, false},
    {1, "Check internal 7.5V PS", 7125, 7875, false},
    {2, "Check internal -7.5V PS", -7125, -7875, false},
    {3, "Check internal 15.0V PS", 14250, 15750, false},
    {4, "Check internal -15.0V PS", -14250, -15750, false},
    {5, "Check external main 24.0V PS", 21600, 26400, false},
    {6, "Check external GPIO 24.0V PS", 21600, 26400, false},
    {7, "Check internal 48.0V PS", 43200, 52800, false},
    {9, "Check internal ADC Vref1 2.500V", 2375, 2625, false},
    {10, "Check internal ADC Vref5 2.500V", 2375, 2625, false},
    {8, "Check MCU temperature", 150, 450, true},
};

constexpr uint8_t kStartupHwReset = 1;
constexpr uint16_t kIoPowerGoodBit = 1u << 4;

bool zeroByte(const char *label, int (*read)(DAIBRD_Handler_t *, uint8_t *), DAIBRD_Handler_t *link) {
    // Starts at 0xFF so that a failed read does not show the expected 0 in its FAIL line.
    uint8_t value = 0xFF;
    const bool read_ok = read(link, &value) == 0;
    return test_status(label, read_ok && value == 0, value, 0);
}

// Sets each of the eight relay bits alone, reads it back after 100 ms and writes the first state
// back at the end; one line covers the whole walk.
bool flexRelays(DAIBRD_Handler_t *link) {
    std::fputs("      *** I/O audio flex relays ***\n", stdout);
    uint8_t original = 0;
    bool ok = DAICMD_GetFlexRelay(link, &original) == 0;
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t pattern = static_cast<uint8_t>(1u << bit);
        uint8_t back = 0;
        ok &= DAICMD_SetFlexRelay(link, pattern) == 0;
        prod_sleepMs(100);
        ok &= DAICMD_GetFlexRelay(link, &back) == 0 && back == pattern;
    }
    ok &= DAICMD_SetFlexRelay(link, original) == 0;
    return test_status("Check I/O audio Flex relay status", ok, 0, 1);
}

} // namespace

bool TEST_mcu_io_execute(App_Handler_t *app, bool assembled) {
    VORNMCU_Handler_t *mcu = &app->audio.mon_mcu.mcu_handler;
    DAIBRD_Handler_t *link = &app->audio.audioPorts.daiBoard;
    int32_t currentOff = 0, currentOn = 0;

    DAIBRD_power_disable();
    prod_sleepMs(500);
    // Current with the I/O board off, kept as the base for the difference further down.
    const bool offRead = VORNMCU_get_powerSupply(mcu, 1, &currentOff) != 0;
    DAIBRD_power_enable();
    prod_sleepMs(2500);
    // When the base current could not be read, the && skips AUMAIN_Init and the test fails.
    const bool broughtUp = offRead && prod::AUMAIN_Init(&app->audio) == 0;

    std::fputs("      *** I/O MCU ***\n", stdout);
    bool ok = true;
    if (DAICMD_CheckEndian(link) == 0)
        ok &= test_status("Check communication", true, 0, 0);
    else
        ok &= test_status("Check communication", false, static_cast<uint32_t>(DAICMD_CheckEndian(link)), 0);
    ok &= zeroByte("Check MCU PLL and clocks", DAICMD_GetMCUPLL_Status, link);
    ok &= zeroByte("Check software stack", DAICMD_GetMCU_Stack_Status, link);
    uint16_t rails = 0xFFFF;
    const bool railsRead = DAICMD_GetVoltage_Status(link, &rails) == 0;
    ok &= test_status("Check I/O board power supply status", railsRead && rails == 0, rails, 0);

    for (const Rail &rail : kRails) {
        // Zero lies outside every range in kRails, so a failed read that leaves it there also
        // prints a FAIL line.
        int32_t value = 0;
        const bool read_ok = DAICMD_GetVoltage_Input(link, rail.channel, 1, &value) == 0;
        const bool inside = rail.temperature ? test_temperature(rail.label, value, rail.bound1, rail.bound2)
                                             : test_volt(rail.label, value, rail.bound1, rail.bound2);
        ok &= read_ok && inside;
    }

    ok &= VORNMCU_get_powerSupply(mcu, 1, &currentOn) != 0;
    const uint8_t boardType = DAIBRD_Get_HW_IO_Type();
    if (!assembled) {
        // What the I/O board itself draws: 750 mA on and 200 mA off make 550 mA, inside 495 to 605
        // for type U. With assembled set, this check is left out.
        const int32_t drawn = currentOn - currentOff;
        if (boardType == eDAIBRD_Board_U)
            ok &= test_current("Check current I/O board (U)", drawn, 495, 605);
        else
            ok &= test_current("Check current I/O board (F)", drawn, 630, 770);
    }

    // Only the success of this read counts; the status is read anew and judged after the reset.
    uint16_t interrupts = 0;
    ok &= VORNMCU_get_interrupt_status(mcu, &interrupts) != 0;
    uint8_t reason = 0;
    const bool reasonRead = DAICMD_GetStartUpReason(link, &reason) == 0;
    ok &= test_status("Check startup reason", reasonRead && reason == kStartupHwReset, reason, 1);

    BSPGPIO_IO_mcu_boot_mode();
    const int answer = DAICMD_CheckEndian(link);
    // In the boot loader an answer of 1 is the pass, not the 0 of a normal start.
    ok &= test_status("Check MCU boot mode", answer == 1, static_cast<uint32_t>(answer), 1);
    BSPGPIO_IO_mcu_reset();
    prod_sleepMs(1500);
    reason = 0;
    const bool resetRead = DAICMD_GetStartUpReason(link, &reason) == 0;
    ok &= test_status("Check MCU RESET mode", resetRead && reason == kStartupHwReset, reason, 1);

    interrupts = 0;
    ok &= VORNMCU_get_interrupt_status(mcu, &interrupts) != 0;
    const bool powerGood = (interrupts & kIoPowerGoodBit) != 0;
    ok &= test_status("Check I/O power good pin", powerGood, powerGood ? 1 : 0, 1);

    uint8_t errors[6] = {};
    ok &= DAICMD_GetCommErrors(link, errors) == 0;
    // Both counters come low byte first: 0x34 and 0x12 make 0x1234.
    const uint32_t interruptCount = static_cast<uint32_t>(errors[0] | errors[1] << 8);
    const uint32_t frameCount = static_cast<uint32_t>(errors[3] | errors[4] << 8);
    ok &= test_status("Check MCU comm. interrupt error msg", errors[2] == 0, errors[2], 0);
    ok &= test_status("Check MCU comm. interrupt error counter", interruptCount == 0, interruptCount, 0);
    ok &= test_status("Check MCU spi last CMD error", errors[5] == 0, errors[5], 0);
    ok &= test_status("Check MCU spi frame error counter", frameCount == 0, frameCount, 0);
    ok &= DAICMD_ClearCommErrors(link) == 0;
    std::fflush(stdout);
    std::fflush(stderr);

    if (boardType == eDAIBRD_Board_F)
        ok &= flexRelays(link);
    return broughtUp && ok;
}
