// "Usrdai": every 10 ms under its own mutex, the I/O-board interrupt; every
// 101st pass the converter check.
#include "audio/audio_threads.hpp"

#include "audioports/aumain.hpp"
#include "converters/converters.hpp"
#include "daibrd/flexgpio.hpp"
#include "hal/Check.hpp"
#include "hal/gpio.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

#include <chrono>
#include <thread>

namespace {

// A read of the I/O-board MCU; channel < 0 for a whole-board command.
bool ioRead(uint8_t command, void *out, uint32_t length, int channel = -1) {
    // Whole-board commands carry the length plus 5 as their second byte, so a read of two bytes
    // sends 7. Channel commands carry the channel number there instead. Just a result of 1 counts
    // as success.
    const uint8_t second = channel < 0 ? static_cast<uint8_t>(length + 5) : static_cast<uint8_t>(channel);
    return BSPSPI_DAIBRD_Receive(command, second, out, length) == 1;
}

int32_t le32s(const uint8_t *p) {
    return static_cast<int32_t>(daibrd_le32(p));
}

const char *startupReasonText(uint8_t reason) {
    static const char *const kTexts[] = {
        "startup_reason: UnKnown",   "startup_reason: HW RESET",        "startup_reason: SOFT RESET",
        "startup_reason: WDG RESET", "startup_reason: Low Power RESET", "startup_reason: Option Byte RESET",
        "startup_reason: POR RESET",
    };
    // Reasons 0 to 6 have a text; 7 and above fall back to the first one.
    return reason < std::size(kTexts) ? kTexts[reason] : kTexts[0];
}

void onStartUp(usrdai_state_t *, DAIBRD_Handler_t *h) {
    uint8_t reason = 0;
    // If the read fails, startUpStatus keeps its old value, but the interrupt is still logged
    // below.
    if (ioRead(eDaiCmd_StartupReason, &reason, 1)) {
        h->startUpStatus = static_cast<eDAIBRD_STARTUP_Reason_e>(reason);
        log_info("%s", startupReasonText(reason));
    }
    log_warning("interrupt startup reason");
}

void onInputsChanged(usrdai_state_t *, DAIBRD_Handler_t *h) {
    flexgpio_doInterrupt(h, 0, 1);
    log_info("interrupt flex GPIO changed");
}

void onAnalogChanged(usrdai_state_t *, DAIBRD_Handler_t *) {
    static const char *const kName = "DAIBRD_do_GPIO_ana_int_CallBack";
    uint8_t raw[4];
    if (ioRead(eDaiCmd_AnalogIntInputs, raw, sizeof raw)) {
        const uint32_t inputs = daibrd_le32(raw);
        log_info("%s: I/O digital input status: 0x%08X", kName, inputs);
        // Each set bit names one input to read: a status of 0x05 reads channels 0 and 2.
        for (unsigned n = 0; n < 32; ++n) {
            if ((inputs & (1u << n)) == 0)
                continue;
            const unsigned channels = n + 1;
            // The check compares a count, hence n + 1. Bits past the last channel are skipped
            // rather than sent to the board.
            if (!HAL_CHECK(channels <= DAICMD_MAX_GPIO_CHAN, "channels <= DAICMD_MAX_GPIO_CHAN"))
                continue;
            uint8_t value[2];
            if (ioRead(eDaiCmd_AnalogResult, value, sizeof value, static_cast<int>(n)))
                log_info("%s: I/O analog input value: %d", kName, value[0] | value[1] << 8);
        }
    }
    log_info("interrupt flex Analog value changed");
}

void onEvent(usrdai_state_t *, DAIBRD_Handler_t *) {
    log_warning("interrupt new event");
}

void onPowerSupply(usrdai_state_t *, DAIBRD_Handler_t *) {
    // Status bit n goes with measured value n (thousandths).
    struct Supply {
        const char *format;
    };
    // The order must match both the status bits and the measured values. Each entry serves as a
    // format string with one double, so each needs exactly one floating-point field.
    static const char *const kFormats[12] = {
        "PS 3V3: %1.3f",   "PS 7V5: %1.3f",       "PS -7V5: %1.3f",      "PS 15V: %1.3f",
        "PS -15V: %1.3f",  "PS main 24V: %1.3f",  "PS GPIO 24V: %1.3f",  "PS phantom 48V: %1.2f",
        "MCU temp: %1.1f", "Vref1 2.500V: %1.2f", "Vref5 2.500V: %1.2f", "PS Analog 3V3: %1.3f",
    };
    uint8_t rawStatus[2];
    if (ioRead(eDaiCmd_VoltageStatus, rawStatus, sizeof rawStatus)) {
        const uint16_t status = static_cast<uint16_t>(rawStatus[0] | rawStatus[1] << 8);
        log_info("I/O PS status: 0x%08X", status);
        uint8_t values[48];
        // The 48 bytes are twelve values of four bytes, read only once the status is known. Status
        // 0x0021 logs values 0 and 5, and a raw 3300 prints as 3.300. Bits 12 to 15 have no value
        // and are ignored.
        if (ioRead(eDaiCmd_Voltage, values, sizeof values, 0)) {
            for (unsigned n = 0; n < 12; ++n) {
                if (status & (1u << n))
                    log_warning(kFormats[n], le32s(values + 4 * n) / 1000.0);
            }
        }
    }
    log_warning("interrupt PS failed");
}

void onSoftware(usrdai_state_t *s, DAIBRD_Handler_t *) {
    uint8_t stack = 0;
    // After a failed read the state still holds the last status, so its bits are logged again. A
    // value of 5 gives the first warning and the overflow line.
    if (ioRead(eDaiCmd_StackStatus, &stack, 1))
        s->stackStatus = stack;
    if (s->stackStatus & 1)
        log_warning("Stack below the 70%%");
    if (s->stackStatus & 2)
        log_critical("STACK_Underflow");
    if (s->stackStatus & 4)
        log_critical("STACK_Overflow");
    log_warning("interrupt FW failed");
}

void onHardware(usrdai_state_t *s, DAIBRD_Handler_t *) {
    static const char *const kPll[7] = {
        "PLL_Stat_HSI_Clk_Failed", "PLL_Stat_HSE_Clk_Failed", "PLL_Stat_PLL_Clk_Failed", "PLL_Stat_HSI48_Clk_Failed",
        "PLL_Stat_LSI_Clk_Failed", "PLL_Stat_LSE_Clk_Failed", "PLL_Stat_LSICSSD_Failed",
    };
    uint8_t pll = 0;
    // As with the stack status, a failed read leaves the previous value in place and its bits are
    // reported again. Bit 7 has no text and is not looked at.
    if (ioRead(eDaiCmd_PllStatus, &pll, 1))
        s->pllStatus = pll;
    for (unsigned n = 0; n < 7; ++n) {
        if (s->pllStatus & (1u << n))
            log_critical("%s", kPll[n]);
    }
    log_warning("interrupt HW failed");
}

void onTemperature(usrdai_state_t *, DAIBRD_Handler_t *) {
    uint8_t raw[4];
    // Value 8 is the same temperature that onPowerSupply prints from its table; a raw 52300
    // becomes 52.3.
    if (ioRead(eDaiCmd_Voltage, raw, sizeof raw, 8))
        log_warning("MCU temp: %1.1f", le32s(raw) / 1000.0);
    log_warning("interrupt temperature outside range");
}

void onParamsSaved(usrdai_state_t *, DAIBRD_Handler_t *) {
    log_warning("interrupt parameters changed");
}
void onDefaultParams(usrdai_state_t *, DAIBRD_Handler_t *) {
    log_warning("interrupt parameters set to default value");
}
void onParamsIncorrect(usrdai_state_t *, DAIBRD_Handler_t *) {
    log_warning("Incorrect GPIO config");
    log_warning("interrupt incorrect GPIOparams");
}

// The interrupt bits in the order they are handled.
struct IrqEntry {
    uint16_t mask;
    void (*handle)(usrdai_state_t *, DAIBRD_Handler_t *);
};
// The order of the entries, not the bit number, decides what runs first, so moving an entry
// changes the handling order. The supply entry covers two bits but runs once even when both are
// set.
constexpr IrqEntry kIrqTable[] = {
    {1u << 0, onStartUp},       {1u << 2, onInputsChanged},         {1u << 11, onAnalogChanged},
    {1u << 9, onEvent},         {1u << 3 | 1u << 4, onPowerSupply}, {1u << 5, onSoftware},
    {1u << 6, onHardware},      {1u << 8, onTemperature},           {1u << 1, onParamsSaved},
    {1u << 7, onDefaultParams}, {1u << 10, onParamsIncorrect},
};

// An ADC register of page 0, tried once more on failure.
bool adcRead(uint8_t device, uint8_t reg, uint8_t *value, int line) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (BSPSPI_TLV320ADCX140_Transmit(device, false, 0, reg, nullptr, 0, value, 1) == 1)
            return true;
        log_error("Spi TLV320adcx140 transmit failure : [%d] line: [%d]", device, line);
    }
    return false;
}

void checkAdc(uint8_t n) {
    uint8_t v = 0;
    // Each check counts only if its read succeeds. Any value but 0xE0 is reported: 0x85 falls in
    // the sleep range, 0xC3 in the off range, and 0xA0 in neither, so it gets the general message.
    if (adcRead(n, 119, &v, __LINE__) && v != 0xE0) {
        if (v >= 0x80 && v <= 0x9F)
            log_error("ADC %d Active Chan. in SLEEP Mode: 0x%02X", n, v);
        else if (v >= 0xC0 && v <= 0xDF)
            log_error("ADC %d Active Chan. in OFF Mode: 0x%02X", n, v);
        else
            log_error("ADC %d Not in Run Mode: 0x%02X", n, v);
    }
    // Above 63 means that bit 6 or bit 7 is set; the lower six bits alone are not reported.
    if (adcRead(n, 54, &v, __LINE__) && v > 63)
        log_error("ADC %d int. latch: 0x%02X", n, v);
    if (adcRead(n, 21, &v, __LINE__) && v != 0x48)
        log_error("ADC %d incorrect bus clock: 0x%02X", n, v);
}

void checkDac(uint8_t d) {
    // The log numbers DACs from 1, while the device calls take d, which starts at 0. The ADC
    // messages use the index as it is.
    const int number = d + 1;
    uint8_t power = 0;
    if (PCM512X_ReadRegister(d, 118, &power) != 1) {
        log_error("DAC %d SPI failed", number);
    } else {
        // Only the low four bits tell the state, and 4, 5 and 7 are accepted: 0x85 passes, 0x86 is
        // reported.
        const uint8_t state = power & 0x0F;
        if (state != 4 && state != 5 && state != 7)
            log_error("DAC %d Not in Run Mode: 0x%02X", number, power);
    }
    uint8_t r[6] = {};
    // Reads six bytes in one transfer starting at register 90. On failure the function returns,
    // because the zeros in r would otherwise be reported as wrong rates.
    if (BSPSPI_PCM512X_Transmit(d, false, 90, nullptr, 0, r, sizeof r) != 1) {
        log_error("DAC %d SPI failed", number);
        return;
    }
    if (r[0] != 0)
        log_error("DAC %d Overflow: 0x%02X", number, r[0]);
    if (r[1] != 0x36)
        log_error("DAC %d RATE_DET_1: 0x%02X", number, r[1]);
    if (r[2] != 0x01 || r[3] != 0x00)
        log_error("DAC %d RATE_DET_2,3: 0x%02X", number, r[2]);
    if (r[4] != 0x20)
        log_error("DAC %d RATE_DET_4: 0x%02X", number, r[4]);
    // The one finding here that leads to action: a clock error restarts this DAC, while the others
    // are just logged.
    if (r[5] != 0) {
        log_error("DAC %d CLOCK Status: 0x%02X", number, r[5]);
        ORVEX_RestartDac(d);
    }
}

} // namespace

void usrdai_checkConverters(DAIBRD_Handler_t *pIoBoard, AUMAIN_Handler_t *pAudio) {
    uint8_t reason = 0;
    if (ioRead(eDaiCmd_StartupReason, &reason, 1)) {
        // The read is made even without a board handle, so a failing link is still logged; there
        // is just nowhere to keep the reason.
        if (pIoBoard != nullptr)
            pIoBoard->startUpStatus = static_cast<eDAIBRD_STARTUP_Reason_e>(reason);
    } else {
        log_error("DAICMD_GetStartUpReason");
    }
    if (pAudio == nullptr || pAudio->table == nullptr)
        return;
    const AUMAIN_PortTable_t &t = *pAudio->table;
    for (uint8_t n = 0; n < TLV320ADCX140_MAX_DEVICES; ++n) {
        // Devices the port table marks as absent are skipped, or each round would log errors for
        // chips that are not fitted.
        if (t.adcPresent[n])
            checkAdc(n);
    }
    for (uint8_t d = 0; d < ORVEX_MAX_DEVICES; ++d) {
        if (t.dacSlot[d].present)
            checkDac(d);
    }
}

void usrdai_handleInterrupt(usrdai_state_t *state, DAIBRD_Handler_t *pIoBoard, uint16_t status) {
    // One status word can call several handlers. 0x0801 runs onStartUp and then onAnalogChanged;
    // bits without an entry are ignored.
    for (const IrqEntry &e : kIrqTable) {
        if (status & e.mask)
            e.handle(state, pIoBoard);
    }
}

void usrdai_threadPass(usrdai_state_t *state, DAIBRD_Handler_t *pIoBoard, AUMAIN_Handler_t *pAudio) {
    // Done before the interrupt test, because that test returns early on most quiet passes and the
    // converter check must not depend on it.
    if (++state->pass >= USRDAI_CHECK_PERIOD) {
        state->pass = 0;
        usrdai_checkConverters(pIoBoard, pAudio);
    }
    // The line is active low, so any level but 0 means there is nothing to fetch.
    if (pIoBoard == nullptr || gpio_getPin(DAIBRD_IRQ_CHIP, DAIBRD_IRQ_LINE) != 0)
        return;
    uint8_t raw[2];
    // A failed read handles nothing in this pass. The line is polled again in the next one.
    if (!ioRead(eDaiCmd_IntStatus, raw, sizeof raw))
        return;
    pIoBoard->intStatus.value = static_cast<uint16_t>(raw[0] | raw[1] << 8);
    usrdai_handleInterrupt(state, pIoBoard, pIoBoard->intStatus.value);
}

void *usrdai_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    auto *audio = static_cast<AUMAIN_Handler_t *>(thread->arg);
    DAIBRD_Handler_t *ioBoard = &audio->daiBrd;
    usrdai_state_t state;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        pthread_cleanup_push(thrd_cleanupUsrdai, thread);
        usrdai_threadPass(&state, ioBoard, audio);
        // The argument 0 removes the handler without running it, since the mutex is unlocked by
        // hand just below. The handler is there for a thread that is cancelled or exits inside the
        // pass.
        pthread_cleanup_pop(0);
        if (pthread_mutex_unlock(&thread->mutex) != 0)
            log_error(" mutex unlock error");
        // Sleeps with the mutex released, so others can take it between passes. The time of the
        // pass adds to the 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread->running = 0;
    return nullptr;
}

// The thread keeps the address of audio and takes the board handle from inside it, so the object
// must outlive the thread.
int usrdai_startThread(Thread &thread, AUMAIN_Handler_t &audio) {
    thrd_setName(&thread, "Usrdai");
    return Thread::start(thread, usrdai_thread, &audio);
}
