/*
 * Checks the board's supplies in two stages. The first reads voltages, temperature and current
 * through the MCU into the handler's measures, with the USB HS supply on and the I/O feed off, and
 * compares them with fixed limits. The second switches the USB HS supply and the feed and reads
 * each again after a settling wait. TEST_ps_init has to store the MCU handler first, as
 * TEST_ps_execute refuses to run without it. A value out of range only turns the result false,
 * while a failed reading in the second stage leaves through abandon().
 */
#include "test_ps.hpp"

#include <cstdio>

#include "hal/gpio.hpp"
#include "mcu/vorn_mcu_registers.hpp"
#include "prodcommon/Clock.hpp"
#include "prodcommon/Console.hpp"
#include "prodlayers/daibrd.hpp"
#include "test_lines.hpp"

namespace {

constexpr int kUsbHsSwitchChip = 0, kUsbHsSwitchLine = 15; // 1 = supply off
constexpr int kOtgFaultChip = 3, kOtgFaultLine = 5, kOtgHeatChip = 3, kOtgHeatLine = 3;
constexpr int kHsOverCurrentChip = 3, kHsOverCurrentLine = 7;

// Ties a voltage index to the measures member that receives it, so the loop in readAll can fill
// differently named fields: the row {4, volt_15} reads index 4 into m.volt_15.
struct Reading {
    int index; // monitored voltage index
    int32_t test_ps_measures_t::*field;
};

// Step 3 order after the status and the two supply readings.
const Reading kMonitored[] = {
    {0, &test_ps_measures_t::volt_ext_24V}, {2, &test_ps_measures_t::volt_11},
    {3, &test_ps_measures_t::volt_12},      {4, &test_ps_measures_t::volt_15},
    {5, &test_ps_measures_t::volt_33},      {6, &test_ps_measures_t::volt_50},
    {1, &test_ps_measures_t::temp_ntc},     {9, &test_ps_measures_t::volt_usb_hs},
    {8, &test_ps_measures_t::volt_usb_otg},
};

// Stops at the first failed reading and leaves the later fields as the caller set them.
bool readAll(VORNMCU_Handler_t *mcu, test_ps_measures_t &m) {
    VORNMCU_status_u status{};
    if (!VORNMCU_get_monitored_volt_status(mcu, &status))
        return false;
    m.statuses = status.value;
    if (!VORNMCU_get_powerSupply(mcu, 0, &m.extPS_volt) || !VORNMCU_get_powerSupply(mcu, 1, &m.extPS_current))
        return false;
    for (const Reading &reading : kMonitored)
        if (!VORNMCU_get_monitored_voltages(mcu, static_cast<uint8_t>(reading.index), &(m.*reading.field)))
            return false;
    return true;
}

// The limits lie 20 percent either side of a centre: 185 gives 148 to 222 for an assembled U
// board, 250 gives 200 to 300 for an assembled F board. A type other than U or F has no limits and
// fails.
bool checkCurrent(int boardType, bool assembled, int32_t current) {
    if (boardType == eVORNMCU_Type_U)
        return assembled ? test_current("External 24V PS current (U)", current, 148, 222)
                         : test_current("External 24V PS current (U)", current, 156, 234);
    if (boardType == eVORNMCU_Type_F)
        return assembled ? test_current("External 24V PS current (F)", current, 200, 300)
                         : test_current("External 24V PS current (F)", current, 184, 276);
    std::fprintf(stderr, "\033[97;101mFAIL\033[0m: Incorrect board detection: %d\n", boardType);
    return false;
}

// A failed reading late in the test: the supplies go back to their rest
// state before the test gives up.
bool abandon() {
    gpio_setPin(kUsbHsSwitchChip, kUsbHsSwitchLine, 0);
    DAIBRD_power_disable();
    return false;
}

} // namespace

bool TEST_ps_init(test_ps_hdlr_t *handler, VORNMCU_Handler_t *mcu) {
    if (!handler || !mcu)
        return false;
    // Only the pointer is kept, so the MCU handler must outlive the use of this one.
    handler->pMon_mcu = mcu;
    handler->io_board_type = DAIBRD_Get_HW_IO_Type();
    return true;
}

bool TEST_ps_execute(test_ps_hdlr_t *handler, int board_type, bool assembled) {
    if (!handler || !handler->pMon_mcu)
        return false;
    VORNMCU_Handler_t *mcu = handler->pMon_mcu;
    console_clear();
    std::fputs("      *****************************\n", stdout);
    std::fputs("      ***         HW tests       **\n", stdout);
    std::fputs("      *****************************\n", stdout);
    test_ps_measures_t &m = handler->measures;
    // Cleared so that a reading that fails shows as 0 and not as the value of an earlier run.
    m = {};
    gpio_setPin(kUsbHsSwitchChip, kUsbHsSwitchLine, 0);
    DAIBRD_power_disable();
    // A failure here does not end the test. The checks still run, and a field left at 0 lies below
    // the lower limit of its first-stage check.
    bool ok = readAll(mcu, m);

    std::fputs("      *** chip INA226 ***\n", stdout);
    // The &= evaluates its right side even when ok is already false, so one bad supply does not
    // hide the next. Voltage limits are 5 percent either side of nominal: 24000 gives 22800 to
    // 25200.
    ok &= test_volt("External 24V PS voltage", m.extPS_volt, 22800, 25200);
    ok &= checkCurrent(board_type, assembled, m.extPS_current);

    std::fputs("      *** chip STM32F071 ***\n", stdout);
    ok &= test_volt("External 24V PS voltage with MCU ADC", m.volt_ext_24V, 22800, 25200);
    ok &= test_volt("Internal 1.1V PS", m.volt_11, 1045, 1155);
    if (board_type == eVORNMCU_Type_F)
        ok &= test_volt("Internal 1.2V PS", m.volt_12, 1140, 1260);
    ok &= test_volt("Internal 1.5V PS", m.volt_15, 1425, 1575);
    ok &= test_volt("Internal 3.3V PS", m.volt_33, 3135, 3465);
    ok &= test_volt("Internal 5.1V PS", m.volt_50, 4845, 5355);
    ok &= test_temperature("check NTC", m.temp_ntc, 170, 370);

    std::fputs("      *** check USB OTG ***\n", stdout);
    ok &= test_volt("USB OTG 5.1V PS", m.volt_usb_otg, 4845, 5355);
    // The fault, heat and overcurrent inputs are active low: 0 reports the problem.
    if (gpio_getPin(kOtgFaultChip, kOtgFaultLine) == 0) {
        std::fputs("\033[97;101mFAIL\033[0m: USB OTG, TPS25833 in fault state\n", stderr);
        ok = false;
    }
    if (gpio_getPin(kOtgHeatChip, kOtgHeatLine) == 0) {
        std::fputs("\033[97;101mFAIL\033[0m: USB OTG, TPS25833 over themperature state\n", stderr);
        ok = false;
    }

    std::fputs("      *** check USB HS ***\n", stdout);
    if (gpio_getPin(kHsOverCurrentChip, kHsOverCurrentLine) == 0) {
        std::fputs("\033[97;101mFAIL\033[0m: USB HS, TPS2041 overcurrent protection\n", stderr);
        ok = false;
    }
    ok &= test_volt("USB HS 5.1V PS", m.volt_usb_hs, 4845, 5355);
    gpio_setPin(kUsbHsSwitchChip, kUsbHsSwitchLine, 1);
    prod_sleepMs(200);
    // Index 9 is the voltage already stored as volt_usb_hs. The new reading goes to a local, so
    // the measures keep the value taken with the supply on.
    int32_t value = 0;
    if (!VORNMCU_get_monitored_voltages(mcu, 9, &value))
        return abandon();
    ok &= test_volt("USB HS 5.1V PS power off", value, 0, 1000);
    gpio_setPin(kUsbHsSwitchChip, kUsbHsSwitchLine, 0);
    prod_sleepMs(200);

    std::fputs("      *** 24V I/O board switch ***\n", stdout);
    // The feed has been off since the start of the test. The reading is made for assembled boards
    // too, where only its failure counts.
    if (!VORNMCU_get_monitored_voltages(mcu, 7, &value))
        return abandon();
    if (!assembled)
        ok &= test_volt("I/O power switch OFF", value, 0, 500);
    DAIBRD_power_enable();
    prod_sleepMs(200);
    if (!VORNMCU_get_monitored_voltages(mcu, 7, &value))
        return abandon();
    ok &= test_volt("I/O power switch ON", value, 22800, 25200);
    DAIBRD_power_disable();
    std::fflush(stdout);
    std::fflush(stderr);
    return ok;
}
