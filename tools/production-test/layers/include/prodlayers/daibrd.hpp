#pragma once
// The I/O-board link of the production build: the handle calls, the command
// set with the board-type rules, the interrupt processing and the menu strings.
//
// Every call returns 0 on success and 1 on failure (a refused argument or a
// failed transfer); a refused call sends nothing, and outputs are written only
// after a successful transfer. No command is repeated, none is paced.
#include "daibrd/dai_cmd.hpp"
#include <cstdint>

// ---- link ----
// Stores the device number, clears intStatus, opens the bus (1 when it cannot)
// and makes the handle the one the type and version getters read.
int DAIBRD_Init(DAIBRD_Handler_t *h, uint8_t deviceNr);
// [command, length + 2] and the data.
int DAIBRD_Transmit(DAIBRD_Handler_t *h, uint8_t command, const void *data, uint32_t length);
// [command, firstChannel] and count x elementSize bytes; refused for count 0
// or channels past 23.
int DAIBRD_TransmitChannel(DAIBRD_Handler_t *h, uint8_t command, uint8_t firstChannel, uint8_t count, const void *data,
                           uint32_t elementSize);
// [command, length + 5, 0, 0, 0], then length bytes read.
int DAIBRD_Receive(DAIBRD_Handler_t *h, uint8_t command, void *buffer, uint32_t length);
int DAIBRD_ReceiveChannel(DAIBRD_Handler_t *h, uint8_t command, uint8_t firstChannel, uint8_t count, void *buffer,
                          uint32_t elementSize);
void DAIBRD_power_enable();
void DAIBRD_power_disable();
// Board type and hardware version of the handle DAIBRD_Init was last given (0 before).
uint8_t DAIBRD_Get_HW_IO_Type();
uint8_t DAIBRD_Get_HW_IO_Version();

// ---- command set ----
// When a command may go out on the board the handle describes.
enum DAICMD_Rule_e : uint8_t {
    eDAICMD_Any,           // no rule beyond a non-null output
    eDAICMD_Type2Bits,     // type 2: no bit outside 12-23
    eDAICMD_Max24Bits,     // the word must not exceed 0xFFFFFF
    eDAICMD_Type2Channels, // type 2: channels 12-23 only
    eDAICMD_Type1Only,     // only on a board of type 1
    eDAICMD_OutputWord,    // type 1, or type 2 with no bit outside 12-23
};
struct DAICMD_Entry_t {
    uint8_t code;
    DAICMD_Rule_e rule;
};
// The command set, one entry per code (lengths from DAICMD_info).
const DAICMD_Entry_t *DAICMD_entry(uint8_t code);

int DAICMD_Get_FirmwareVersion(DAIBRD_Handler_t *h, DAIBRD_prod_version_t *out);
int DAICMD_Get_HW_BoardVersion(DAIBRD_Handler_t *h, DAIBRD_BoardInfo_t *out);
int DAICMD_CheckEndian(DAIBRD_Handler_t *h);
int DAICMD_GetStartUpReason(DAIBRD_Handler_t *h, uint8_t *out);
int DAICMD_GetMCUPLL_Status(DAIBRD_Handler_t *h, uint8_t *out);
int DAICMD_GetMCU_Stack_Status(DAIBRD_Handler_t *h, uint8_t *out);
// At most 13 channels (52 bytes) in one call.
int DAICMD_GetVoltage_Input(DAIBRD_Handler_t *h, uint8_t firstChannel, uint8_t count, void *out);
int DAICMD_GetVoltage_Status(DAIBRD_Handler_t *h, uint16_t *out);
int DAICMD_GetCommErrors(DAIBRD_Handler_t *h, uint8_t out[6]);
int DAICMD_ClearCommErrors(DAIBRD_Handler_t *h);
int DAICMD_GetEventsNbr(DAIBRD_Handler_t *h, uint32_t *out);
int DAICMD_GetEvent(DAIBRD_Handler_t *h, uint8_t out[8]);
int DAICMD_GPIO_GetPortDirection(DAIBRD_Handler_t *h, uint32_t *out);
int DAICMD_GPIO_SetPortDirection(DAIBRD_Handler_t *h, uint32_t word);
int DAICMD_GPIO_GetEnabledGPIO_Pins(DAIBRD_Handler_t *h, uint32_t *out);
int DAICMD_GPIO_EnableGPIO_Pins(DAIBRD_Handler_t *h, uint32_t word);
int DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(DAIBRD_Handler_t *h, uint8_t channel, const uint8_t config[5]);
int DAICMD_GPIO_SetGPIO_AnalogInputPinConfig(DAIBRD_Handler_t *h, uint8_t channel, const uint8_t config[15]);
// Not type 1: *out = 0 and 1.
int DAICMD_GetFlexRelay(DAIBRD_Handler_t *h, uint8_t *out);
int DAICMD_SetFlexRelay(DAIBRD_Handler_t *h, uint8_t value);
int DAICMD_GetGPIO_AnalogResult_Input(DAIBRD_Handler_t *h, uint8_t firstChannel, uint8_t count, void *out);
int DAICMD_GetGPIO_AnalogVolt_Input(DAIBRD_Handler_t *h, uint8_t firstChannel, uint8_t count, void *out);
int DAICMD_GetGPIO_Digital_Input(DAIBRD_Handler_t *h, uint32_t *out);
// Returns 1 after the read on a type-2 board with a bit outside 12-23, and on type 0.
int DAICMD_GetGPIO_Digital_Output(DAIBRD_Handler_t *h, uint32_t *out);
int DAICMD_SetGPIO_Digital_Output(DAIBRD_Handler_t *h, uint32_t word);
int DAICMD_GetInterruptStatus(DAIBRD_Handler_t *h, DAIBRD_INT_status_u *out);
int DAICMD_GetGPIO_analog_int_Input(DAIBRD_Handler_t *h, uint32_t *out);

// ---- interrupt processing ----
// With the interrupt line low: reads command 52 into intStatus and runs the
// handlers of its bits in the board's order; the last handler's result (0
// when none ran, or the line was high, or the status read failed).
int DAIBRD_Progress(DAIBRD_Handler_t *h);
int DAIBRD_do_startup_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_GPIO_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_GPIO_ana_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_events_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_ps_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_FW_errors_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_HW_errors_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_temperature_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_params_changed_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_params_to_default_int_CallBack(DAIBRD_Handler_t *h);
int DAIBRD_do_incorrect_gpio_int_CallBack(DAIBRD_Handler_t *h);

// ---- menu strings (nothing for a null buffer) ----
void DAIBRD_Get_FW_IO_VersionString(const DAIBRD_Handler_t *h, char out[10]); // "V01.02.1A"
void DAIBRD_Get_HW_IO_VersionString(const DAIBRD_Handler_t *h, char out[16]);
void DAIBRD_Get_HW_IO_TypeString(const DAIBRD_Handler_t *h, char out[8]);
