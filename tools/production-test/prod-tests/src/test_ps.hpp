#pragma once
// The power-supply test: the supplies as the main-board MCU measures them,
// the USB port switches and the I/O board's 24 V feed switch.
#include <cstdint>

#include "mcu/vorn_mcu.hpp"

struct test_ps_measures_t {
    int32_t statuses, extPS_volt, extPS_current, volt_ext_24V, volt_11, volt_12, volt_15, volt_33, volt_50, temp_ntc,
        volt_usb_hs, volt_usb_otg;
};

struct test_ps_hdlr_t {
    uint8_t io_board_type;
    test_ps_measures_t measures;
    VORNMCU_Handler_t *pMon_mcu;
};

bool TEST_ps_init(test_ps_hdlr_t *handler, VORNMCU_Handler_t *mcu);
// True when every reading succeeded and every value is inside its range.
// A failed reading of the USB HS or feed checks ends the test at once, with
// the USB HS supply switched back on and the feed switched off.
bool TEST_ps_execute(test_ps_hdlr_t *handler, int board_type, bool assembled);
