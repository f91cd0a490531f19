#pragma once
// The monitor-MCU module of the production build over the board MCU's
// register calls: initial reads, device-state writes, interrupt processing and
// the strings of the production menus. 0 success, 1 failure; nothing printed.
#include "mcu/vorn_mcu_registers.hpp"
#include <cstdint>

// Clears comm_error_counter, opens the board I2C bus through the handle and
// reads the MAC, firmware version, board information and serial number
// (board information and serial number also after an earlier failure).
// 1 (and comm_error_counter + 1) when any of it failed.
int VORNMONMCU_init(VORNMONMCU_Handler_t *h, uint8_t id, uint8_t slaveAddr);
// Writes register 35 for the states 2, 5, 6, 7 and 8 (others: 0, nothing sent).
int VORNMONMCU_set_device_state(VORNMONMCU_Handler_t *h, uint8_t state);
// The main-MCU interrupt line: 0 while an interrupt is pending.
int VORNMONMCU_get_interruptState();
// With the interrupt line low: reads the interrupt status and handles events,
// start-up reason, button, device status and voltage status; the result of
// the event handling (1 when a count or event read failed).
int VORNMONMCU_Progress(VORNMONMCU_Handler_t *h);
// Device status 6: nothing to do in this build.
void VORNMONMCU_linux_shutDown_callBack();
// The two bytes of register 42, handed to the callback the program installed.
void VORNMONMCU_linux_on_button_pressed_callBack(uint8_t button, uint8_t state);
void VORNMONMCU_setButtonCallback(void (*callback)(uint8_t button, uint8_t state));
// Reads register 40 into serialNbr: the serial number, 0 when the read fails.
uint64_t VORNMONMCU_Get_HW_MCU_Serial(VORNMONMCU_Handler_t *h);

// Strings into a caller's buffer (nothing for a null buffer or handle).
void VORNMONMCU_Get_FW_MCU_VersionString(const VORNMONMCU_Handler_t *h, char out[10]); // "V01.02.1A"
void VORNMONMCU_Get_HW_MCU_VersionString(const VORNMONMCU_Handler_t *h, char out[12]);
void VORNMONMCU_Get_HW_MCU_TypeString(const VORNMONMCU_Handler_t *h, char out[8]);
void VORNMONMCU_Get_HW_MCU_MACString(const VORNMONMCU_Handler_t *h, char out[18]);
void VORNMONMCU_Get_HW_MCU_SNString(const VORNMONMCU_Handler_t *h, char out[24]);
