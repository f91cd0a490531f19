/*
 * Checks the MCU of the MPU board through its command calls and writes a line for each check. The
 * MCU is first asked for its MAC and state, then put into its boot loader and reset by pins; the
 * error counters, events, start-up reason and statuses are read after that reset. A failed check
 * does not stop the run: each verdict is joined into ok, so one run shows all the results.
 */
#include "test_mcu.hpp"

#include <cstdio>

#include "mcu/vorn_mcu_registers.hpp"
#include "prodcommon/Clock.hpp"
#include "prodlayers/board.hpp"
#include "prodlayers/monitor_mcu.hpp"
#include "test_lines.hpp"

namespace {

constexpr uint16_t kStartupEvent = 301;

// The PASS or FAIL line of a check written to standard output.
bool line(const char *check, bool passed) {
    if (passed)
        test_plainPass(check);
    else
        test_plainFail(check, false);
    return passed;
}

// Passes only with one or two events waiting, when the event fetched has code 301 and data 1; with
// two, the second is neither read nor judged. A count of 0 fails with nothing to list.
bool checkEvents(VORNMCU_Handler_t *mcu) {
    uint8_t count = 0;
    if (!VORNMCU_get_event_counter(mcu, &count)) {
        line("check MCU events", false);
        return false;
    }
    if (count == 1 || count == 2) {
        VornMcuEvent event{};
        const bool ok = VORNMCU_get_event(mcu, &event) && event.errorCode == kStartupEvent && event.data == 1;
        return line("check MCU events", ok);
    }
    line("check MCU events", false);
    // The FAIL line is already out; three or more events are now listed, leaving out those that
    // cannot be read.
    for (unsigned i = 0; i < count; ++i) {
        VornMcuEvent event{};
        if (VORNMCU_get_event(mcu, &event))
            std::fprintf(stderr, "VORNMCU_get_event: code %s - ErrCode: 0x%04X - Dir: %s - data: 0x%08X\n",
                         event.severity < 4 ? "Info" : "Unknown", event.errorCode, event.direction ? "SET" : "RESET",
                         event.data);
    }
    return false;
}

// A one-byte status that must read 0.
bool checkZeroByte(const char *check, const char *detail, int (*read)(VORNMCU_Handler_t *, uint8_t *),
                   VORNMCU_Handler_t *mcu) {
    uint8_t value = 0;
    const bool read_ok = read(mcu, &value) != 0;
    const bool ok = read_ok && value == 0;
    line(check, ok);
    // A failed read gives the FAIL line alone, as there is no value to show.
    if (read_ok && value != 0)
        std::printf(detail, value);
    return ok;
}

} // namespace

bool TEST_mcu_execute(VORNMCU_Handler_t *mcu) {
    std::fputs("      *** MCU MPU board ***\n", stdout);
    bool ok = true;

    VORNMCU_MAC_u mac{};
    const bool macRead = VORNMCU_get_mac(mcu, &mac) != 0;
    // Only the first byte is tested: a MAC that starts with 00 or FF is refused, and the other
    // five bytes are not looked at.
    const bool macOk = macRead && mac.raw[0] != 0x00 && mac.raw[0] != 0xFF;
    line("check MAC", macOk);
    if (!macOk)
        std::printf("VORNMCU_get_mac: MAC: %02X-%02X-%02X-%02X-%02X-%02X\n", mac.raw[0], mac.raw[1], mac.raw[2],
                    mac.raw[3], mac.raw[4], mac.raw[5]);
    ok &= macOk;

    uint8_t state = 0;
    const bool stateRead = VORNMCU_get_device_status(mcu, &state) != 0;
    const bool stateOk = stateRead && (state == 3 || state == 5);
    line("check MCU device status", stateOk);
    if (stateRead && !stateOk)
        std::printf("VORNMCU_get_device_status: 0x%02X", state);
    ok &= stateOk;

    BSPGPIO_MAIN_mcu_boot_mode();
    // Here a failing command is the pass: in the boot loader the MCU must not answer as usual. The
    // check has to come before the reset, which ends that mode.
    ok &= line("check BOOT mode", VORNMCU_check_endian(mcu) == 0);
    BSPGPIO_MAIN_mcu_reset();
    // The MCU needs time to start before it can answer; the checks below all talk to it after this
    // restart.
    prod_sleepMs(1000);
    ok &= line("check MCU RESET", VORNMCU_check_endian(mcu) != 0);

    VORNMCU_CommErrors_t errors{};
    const bool errorsRead = VORNMCU_get_comm_error_counter(mcu, &errors) != 0;
    const bool errorsOk = errorsRead && errors.interruptErrors == 0 && errors.lastInterruptError == 0 &&
                          errors.frameErrors == 0 && errors.lastCommandError == 0;
    line("check MCU communication", errorsOk);
    if (errorsRead && !errorsOk)
        std::printf("VORNMCU_get_comm_error_counter: LastITErr %d - ITErr: %d - FrameErr: %d, LastCMDErr: %d",
                    errors.lastInterruptError, errors.interruptErrors, errors.frameErrors, errors.lastCommandError);
    ok &= errorsOk;

    ok &= checkEvents(mcu);

    uint8_t reason = 0;
    const bool reasonRead = VORNMCU_get_startup_reason(mcu, &reason) != 0;
    line("check MCU reset reason", reasonRead && reason == 1);
    if (reasonRead && reason != 1)
        std::printf("VORNMCU_get_startup_reason: 0x%02X", reason);
    ok &= reasonRead && reason == 1;

    uint16_t pending = 0;
    const bool pendingRead = VORNMCU_get_interrupt_status(mcu, &pending) != 0;
    line("check MCU interrupt statuses", pendingRead && pending == 0);
    if (pendingRead && pending != 0)
        std::printf("VORNMCU_get_interrupt_status: 0x%04X", pending);
    ok &= pendingRead && pending == 0;

    ok &= checkZeroByte("check MCU stack statuses", "VORNMCU_get_stack_status: 0x%02X", VORNMCU_get_stack_status, mcu);
    ok &= checkZeroByte("check MCU PLL statuses", "VORNMCU_get_pll_status: 0x%02X", VORNMCU_get_pll_status, mcu);

    // For information only; a low pin does not change the result.
    if (VORNMONMCU_get_interruptState() == 0)
        std::fputs("interrupt pin is LOW\n", stdout);
    std::fflush(stdout);
    return ok;
}
