// Interrupt processing of the I/O board in the production build: the
// handlers read what the board reports and discard it.
#include "prodlayers/board.hpp"
#include "prodlayers/daibrd.hpp"

#include <algorithm>

namespace {

constexpr uint8_t kPowerChannels = 12;
constexpr uint8_t kTemperatureChannel = 8;
constexpr uint32_t kAnalogChannels = DAICMD_MAX_GPIO_CHAN;
// Events read per interrupt at most: a scrambled count (up to 65535) would
// otherwise hold the program for seconds; events left over keep the board's
// event bit raised and are read at the next interrupt.
constexpr uint32_t kMaxEventsPerInterrupt = 255;

// The handlers in the order they run, with the status bits that call them.
struct Handler {
    uint16_t bits;
    int (*run)(DAIBRD_Handler_t *);
};
const Handler kHandlers[] = {
    {1u << 0, DAIBRD_do_startup_int_CallBack},          {1u << 2, DAIBRD_do_GPIO_int_CallBack},
    {1u << 11, DAIBRD_do_GPIO_ana_int_CallBack},        {1u << 9, DAIBRD_do_events_int_CallBack},
    {(1u << 3) | (1u << 4), DAIBRD_do_ps_int_CallBack}, {1u << 5, DAIBRD_do_FW_errors_int_CallBack},
    {1u << 6, DAIBRD_do_HW_errors_int_CallBack},        {1u << 8, DAIBRD_do_temperature_int_CallBack},
    {1u << 1, DAIBRD_do_params_changed_int_CallBack},   {1u << 7, DAIBRD_do_params_to_default_int_CallBack},
    {1u << 10, DAIBRD_do_incorrect_gpio_int_CallBack},
};

} // namespace

int DAIBRD_do_startup_int_CallBack(DAIBRD_Handler_t *h) {
    uint8_t reason = 0;
    if (DAICMD_GetStartUpReason(h, &reason) != 0)
        return 1;
    if (reason < eDAIBRD_STARTUP_HW_Reset || reason > eDAIBRD_STARTUP_POR_Reset)
        return 1;
    h->startUpStatus = static_cast<eDAIBRD_STARTUP_Reason_e>(reason);
    return 0;
}

int DAIBRD_do_GPIO_int_CallBack(DAIBRD_Handler_t *h) {
    uint32_t word = 0;
    if (DAICMD_GetGPIO_Digital_Input(h, &word) != 0)
        return 1;
    return DAICMD_GetGPIO_Digital_Output(h, &word);
}

int DAIBRD_do_GPIO_ana_int_CallBack(DAIBRD_Handler_t *h) {
    uint32_t changed = 0;
    if (DAICMD_GetGPIO_analog_int_Input(h, &changed) != 0)
        return 1;
    for (uint32_t n = 0; n < kAnalogChannels; ++n) {
        uint16_t result = 0;
        if (changed & (1u << n))
            DAICMD_GetGPIO_AnalogResult_Input(h, static_cast<uint8_t>(n), 1, &result);
    }
    return 0;
}

int DAIBRD_do_events_int_CallBack(DAIBRD_Handler_t *h) {
    uint32_t count = 0;
    int result = DAICMD_GetEventsNbr(h, &count);
    if (result == 0) {
        // A board that stops answering ends the drain: its count cannot be trusted.
        const uint32_t events = std::min<uint32_t>(count & 0xFFFF, kMaxEventsPerInterrupt);
        for (uint32_t i = 0; i < events && result == 0; ++i) {
            uint8_t event[8];
            result = DAICMD_GetEvent(h, event);
        }
    }
    h->intStatus.bits.event = 0;
    return result;
}

int DAIBRD_do_ps_int_CallBack(DAIBRD_Handler_t *h) {
    uint16_t status = 0;
    if (DAICMD_GetVoltage_Status(h, &status) != 0)
        return 1;
    uint8_t voltages[kPowerChannels * 4];
    return DAICMD_GetVoltage_Input(h, 0, kPowerChannels, voltages);
}

int DAIBRD_do_FW_errors_int_CallBack(DAIBRD_Handler_t *h) {
    uint8_t status = 0;
    return DAICMD_GetMCU_Stack_Status(h, &status);
}

int DAIBRD_do_HW_errors_int_CallBack(DAIBRD_Handler_t *h) {
    uint8_t status = 0;
    return DAICMD_GetMCUPLL_Status(h, &status);
}

int DAIBRD_do_temperature_int_CallBack(DAIBRD_Handler_t *h) {
    uint8_t temperature[4];
    return DAICMD_GetVoltage_Input(h, kTemperatureChannel, 1, temperature);
}

int DAIBRD_do_params_changed_int_CallBack(DAIBRD_Handler_t *h) {
    (void)h; // nothing to read for this bit
    return 0;
}

int DAIBRD_do_params_to_default_int_CallBack(DAIBRD_Handler_t *h) {
    (void)h; // nothing to read for this bit
    return 0;
}

int DAIBRD_do_incorrect_gpio_int_CallBack(DAIBRD_Handler_t *h) {
    (void)h; // nothing to read for this bit
    return 0;
}

int DAIBRD_Progress(DAIBRD_Handler_t *h) {
    if (h == nullptr || BSPGPIO_get_io_interrupt_state() == 1)
        return 0;
    DAIBRD_INT_status_u status{};
    if (DAICMD_GetInterruptStatus(h, &status) != 0)
        return 0;
    h->intStatus = status;
    int result = 0;
    for (const Handler &handler : kHandlers)
        if (status.value & handler.bits)
            result = handler.run(h);
    return result;
}
