#pragma once
// The board MCU's registers as calls on a handle: each call is one entry of
// the register table (register, length) read or written through the handle's
// bus callbacks.
//
// A read returns the read callback's result (non-zero = success) and 0
// without bus traffic when the output is null or there is no read callback;
// the output is written only after a successful read. Multi-byte values are
// little-endian.
#include "mcu/vorn_mcu.hpp"
#include <cstdint>
#include <span>

struct VORNMCU_RegCall_t {
    uint8_t reg;
    uint8_t length;   // bytes read or written
    uint8_t maxIndex; // largest index sent in the request, 0 when none is taken
};
// The register table, one entry per call below.
std::span<const VORNMCU_RegCall_t> VORNMCU_registerCalls();

// Communication error record (register 24).
#pragma pack(push, 1)
struct VORNMCU_CommErrors_t {
    uint16_t interruptErrors;
    uint8_t lastInterruptError;
    uint16_t frameErrors;
    uint8_t lastCommandError;
};
#pragma pack(pop)

// Stores the id, the address and the callbacks, then runs init: its result,
// 0 when there is none.
int VORNMCU_init(VORNMCU_Handler_t *h, uint8_t id, uint8_t slaveAddr, int (*init)(), int (*deinit)(), void (*error)(),
                 VORNMCU_readFnc_t read, VORNMCU_writeFnc_t write);

int VORNMCU_get_FW_version(VORNMCU_Handler_t *h, VORNMCU_FW_version_t *out);           // 6
int VORNMCU_get_board_info(VORNMCU_Handler_t *h, VORNMCU_HWinfo_t *out);               // 8
int VORNMCU_check_endian(VORNMCU_Handler_t *h);                                        // 10: 0x12345678, else 0
int VORNMCU_get_startup_reason(VORNMCU_Handler_t *h, uint8_t *out);                    // 12
int VORNMCU_get_pll_status(VORNMCU_Handler_t *h, uint8_t *out);                        // 14
int VORNMCU_get_stack_status(VORNMCU_Handler_t *h, uint8_t *out);                      // 16
int VORNMCU_get_monitored_voltages(VORNMCU_Handler_t *h, uint8_t index, int32_t *out); // 18, index 0-9
int VORNMCU_get_powerSupply(VORNMCU_Handler_t *h, uint8_t index, int32_t *out);        // 20, index 0-1
int VORNMCU_get_monitored_volt_status(VORNMCU_Handler_t *h, VORNMCU_status_u *out);    // 22
int VORNMCU_get_comm_error_counter(VORNMCU_Handler_t *h, VORNMCU_CommErrors_t *out);   // 24
int VORNMCU_get_event_counter(VORNMCU_Handler_t *h, uint8_t *out);                     // 26
int VORNMCU_get_event(VORNMCU_Handler_t *h, VornMcuEvent *out);                        // 28
int VORNMCU_get_interrupt_status(VORNMCU_Handler_t *h, uint16_t *out);                 // 32
int VORNMCU_get_device_status(VORNMCU_Handler_t *h, uint8_t *out);                     // 34
int VORNMCU_get_mac(VORNMCU_Handler_t *h, VORNMCU_MAC_u *out);                         // 38
int VORNMCU_get_serial_number(VORNMCU_Handler_t *h, uint64_t *out);                    // 40
// 41: the write callback's result; 0 without read or write callback.
int VORNMCU_set_serial_number(VORNMCU_Handler_t *h, uint64_t serial);
// 42: byte 0 to button, byte 1 to state; both 0 when the read fails.
int VORNMCU_get_button_status(VORNMCU_Handler_t *h, uint8_t *button, uint8_t *state);
