// PCM512x DACs: paged register access, initialisation, mute, analog gain, GPIOs.
#include "converters/converters.hpp"

#include "bsp/bsp_spi.hpp"
#include "hal/Check.hpp"
#include "log/Log.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr uint8_t kDacMux = 8;
constexpr uint8_t kMode = 1;
// Atomic, so it can be set while transfers run; each transfer reads it once.
std::atomic<uint32_t> g_speed{1000000};

constexpr uint16_t reg(uint8_t page, uint8_t r) {
    return static_cast<uint16_t>(page << 8 | r);
}

// The steps run from top to bottom. Muting follows the reset, so format, gains and GPIOs are set
// up in silence until ORVEX_Init unmutes after the last wait. The data offset comes from the
// caller of ORVEX_runSequence, not from the table. The volume code 0x30 is 48, which
// PCM512X_Convert_DB_ToRegisterValue gives for 0 dB.
constexpr ORVEX_RegStep_t kInit[] = {
    {ORVEX_RegStep_t::write, reg(0, 2), 0x10, 0}, // standby request
    {ORVEX_RegStep_t::write, reg(0, 1), 0x11, 0}, // reset modules and registers
    {ORVEX_RegStep_t::wait, 0, 30, 0},
    {ORVEX_RegStep_t::write, reg(0, 40), 0x13, 0},    // audio interface format
    {ORVEX_RegStep_t::write, reg(0, 4), 0x00, 0},     // PLL off
    {ORVEX_RegStep_t::write, reg(0, 9), 0x00, 0},     // BCK and LRCK inputs
    {ORVEX_RegStep_t::modify, reg(0, 3), 0x11, 0xFF}, // mute both channels
    {ORVEX_RegStep_t::dataOffset, reg(0, 41), 0, 0},  // data offset of the slot
    {ORVEX_RegStep_t::write, reg(0, 14), 0x30, 0},
    {ORVEX_RegStep_t::write, reg(0, 37), 0x01, 0},
    {ORVEX_RegStep_t::write, reg(0, 43), 0x02, 0},
    {ORVEX_RegStep_t::gpio, 0, 2, 0},
    {ORVEX_RegStep_t::gpio, 0, 4, 0},
    {ORVEX_RegStep_t::gpio, 0, 8, 0},
    {ORVEX_RegStep_t::gpio, 0, 16, 0},
    {ORVEX_RegStep_t::write, reg(0, 65), 0x04, 0},
    {ORVEX_RegStep_t::write, reg(0, 61), 0x30, 0},    // left digital volume
    {ORVEX_RegStep_t::write, reg(0, 62), 0x30, 0},    // right digital volume
    {ORVEX_RegStep_t::modify, reg(1, 2), 0x10, 0x11}, // analog gain -6 dB, left
    {ORVEX_RegStep_t::modify, reg(1, 2), 0x01, 0x11}, // and right
    {ORVEX_RegStep_t::wait, 0, 30, 0},
};

void sleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool pageValid(uint8_t page) {
    return page == 0 || page == 1 || page == 44 || page == 253;
}

// Reads the register, keeps the bits in keep, adds set and then removes clear, so a bit named in
// both ends up cleared. When the read fails nothing is written, because the old bits would be
// unknown.
bool modify(uint8_t device, uint16_t r, uint8_t keep, uint8_t set, uint8_t clear = 0) {
    uint8_t value = 0;
    if (PCM512X_ReadRegister(device, r, &value) != 1)
        return false;
    value = static_cast<uint8_t>(((value & keep) | set) & ~clear);
    return PCM512X_WriteRegister(device, r, value) == 1;
}

} // namespace

std::span<const ORVEX_RegStep_t> ORVEX_initSequence() {
    return kInit;
}

int BSPSPI_PCM512X_Transmit(uint8_t device, bool write, uint16_t r, const uint8_t *tx, uint32_t txLen, uint8_t *rx,
                            uint32_t rxLen) {
    if (device >= ORVEX_MAX_DEVICES) {
        lib_assertFailed("deviceNr < ORVEX_MAX_DEVICES", __FILE__, __LINE__);
        log_error("Incorrect device number");
        return 0;
    }
    const uint8_t page = static_cast<uint8_t>(r >> 8);
    if (!pageValid(page))
        lib_assertFailed("(page == 0) || (page == 1) || (page == 44) || (page == 253)", __FILE__, __LINE__);
    if (BSPSPI_Init() != 1)
        return 0;
    // The page is chosen by writing its number to register 0, whose write prologue is 0x00.
    const uint8_t selectPrologue = 0x00;
    spi_transceiver_t select{&selectPrologue, 1, &page, 1, nullptr, 0};
    // The register address sits in the upper seven bits and the lowest bit marks a read: register
    // 86 is sent as 172 to write and 173 to read.
    const uint8_t prologue = static_cast<uint8_t>(((r & 0xFF) << 1) | (write ? 0 : 1));
    spi_transceiver_t access{&prologue,        1, write ? tx : nullptr, write ? txLen : 0, write ? nullptr : rx,
                             write ? 0 : rxLen};
    return BSPSPI_TransferPaged(kDacMux + device, kMode, g_speed.load(), &BSPSPI_Handler.dacPage[device], page, select,
                                &access, 1);
}

int PCM512X_WriteRegister(uint8_t device, uint16_t r, uint8_t value) {
    return BSPSPI_PCM512X_Transmit(device, true, r, &value, 1, nullptr, 0);
}

int PCM512X_ReadRegister(uint8_t device, uint16_t r, uint8_t *value) {
    return BSPSPI_PCM512X_Transmit(device, false, r, nullptr, 0, value, 1);
}

namespace {
// The output-selection register of a GPIO pin (one bit of 0x01-0x20), 0 for
// another value; the device's own start-up names only pins 0x02-0x10.
uint8_t selectRegister(uint8_t pin, bool devicePinsOnly) {
    // Pin 0x10 is bit 4 and gives register 84. A mask with two bits, such as 0x06, equals no
    // single bit and gives 0. Pins 0x01 and 0x20 give 0 as well when only the device's own pins
    // are allowed.
    for (uint8_t bit = 0; bit < 6; ++bit)
        if (pin == (1u << bit))
            return devicePinsOnly && (bit == 0 || bit == 5) ? 0 : static_cast<uint8_t>(80 + bit);
    return 0;
}

int configGpio(uint8_t device, uint8_t pin, int output, int invert, uint8_t function, int on, bool devicePinsOnly) {
    // The level is set before the output is enabled, so the pin does not start by driving an old
    // level. Each call stands left of && and therefore runs even after a failed one.
    bool ok = PCM512X_Set_GPIO(device, pin, on) == 0;
    ok = modify(device, reg(0, 8), 0xFF, output == 1 ? pin : 0, output == 1 ? 0 : pin) && ok;
    ok = modify(device, reg(0, 87), 0xFF, invert == 1 ? pin : 0, invert == 1 ? 0 : pin) && ok;
    const uint8_t select = selectRegister(pin, devicePinsOnly);
    // Tested only after the first three registers have been changed, so 21 does not mean the
    // device is untouched. It also takes precedence over a bus failure in those steps.
    if (select == 0) {
        log_error("Incorrect GPIO port selected");
        return 21;
    }
    ok = PCM512X_WriteRegister(device, reg(0, select), function) == 1 && ok;
    return ok ? 0 : 8;
}
} // namespace

int PCM512X_ConfigGPIO(uint8_t device, uint8_t bit) {
    // Output, not inverted, register-controlled (2), level low.
    return configGpio(device, bit, 1, 0, 0x02, 0, true);
}

int PCM512X_ConfigGPIO(uint8_t device, uint8_t pin, int output, int invert, uint8_t function, int on) {
    return configGpio(device, pin, output, invert, function, on, false);
}

int PCM512X_Mute(uint8_t device, uint8_t mask, int on) {
    // The register holds mute bits, so turning sound on clears them: from 0x11, mask 0x10 with on
    // set leaves 0x01, left audible and right muted.
    return modify(device, reg(0, 3), 0xFF, on ? 0 : mask, on ? mask : 0) ? 0 : 8;
}

int PCM512X_Config_Gain(uint8_t device, uint8_t channel, int on) {
    if (on != 0 && on != 1)
        return 8;
    const uint8_t bit = channel == 0 ? 0x10 : 0x01;
    // The other channel's bit survives: with 0x10 in the register, switching on channel 1 writes
    // 0x11.
    return modify(device, reg(1, 2), 0x11, on ? bit : 0, on ? 0 : bit) ? 0 : 8;
}

int PCM512X_Set_GPIO(uint8_t device, uint8_t mask, int on) {
    // Other pins keep their level: with 4 in the register, setting mask 16 writes 20. Bits 6 and 7
    // of the old value are dropped.
    return modify(device, reg(0, 86), 0x3F, on ? mask : 0, on ? 0 : mask) ? 0 : 8;
}

uint8_t PCM512X_Convert_DB_ToRegisterValue(int dB) {
    constexpr int kMinDb = -103, kMaxDb = 24, kZeroDbCode = 48;
    if (dB < kMinDb)
        return 255;
    if (dB > kMaxDb)
        return 0;
    // -103 dB gives 48 + 206 = 254, the lowest level before mute, and +24 dB gives 0. The range
    // checks above keep the result from going negative or wrapping in the cast.
    return static_cast<uint8_t>(std::min(kZeroDbCode - 2 * dB, 254));
}

bool ORVEX_runSequence(uint8_t device, uint8_t dataOffset, std::span<const ORVEX_RegStep_t> steps) {
    bool ok = true;
    // A failed step only clears ok and the sequence goes on, so the result does not tell which
    // step failed.
    for (const ORVEX_RegStep_t &s : steps) {
        switch (s.kind) {
        case ORVEX_RegStep_t::write:
            // The transfer stands left of &&; the other way round, one failure would skip the
            // remaining writes.
            ok = PCM512X_WriteRegister(device, s.reg, s.value) == 1 && ok;
            break;
        case ORVEX_RegStep_t::modify:
            ok = modify(device, s.reg, s.keep, s.value) && ok;
            break;
        case ORVEX_RegStep_t::wait:
            // The time is held in a byte, so one step waits at most 255 ms.
            sleepMs(s.value);
            break;
        case ORVEX_RegStep_t::dataOffset:
            ok = PCM512X_WriteRegister(device, s.reg, dataOffset) == 1 && ok;
            break;
        case ORVEX_RegStep_t::gpio:
            ok = PCM512X_ConfigGPIO(device, s.value) == 0 && ok;
            break;
        }
    }
    return ok;
}

int ORVEX_Init(ORVEX_Handler_t *pHdlr, uint8_t device, uint8_t dataOffset) {
    if (!HAL_CHECK(pHdlr != nullptr, "pHdlr != pNull"))
        return 9;
    *pHdlr = ORVEX_Handler_t{};
    // The handler was cleared just before, so isInit stays 0 on the failure paths below.
    pHdlr->device = device;
    if (BSPSPI_Init() != 1) {
        log_error("Cannot initialize the DAC or SPI.\n");
        log_error("Cannot initialize the DAC's.\n");
        return 9;
    }
    log_info("PCM512X Reset Chip [%d]", device);
    const bool ok = ORVEX_runSequence(device, dataOffset, kInit);
    // Clears both mute bits. This is attempted even when the sequence failed, but isInit is set
    // only if both succeeded.
    const bool unmuted = modify(device, reg(0, 3), 0xFF, 0, 0x11);
    if (ok && unmuted) {
        pHdlr->isInit = 1;
        return 0;
    }
    if (!ok)
        log_error("ORVEX_Init_Dac failed.\n");
    if (!unmuted)
        log_error("ORVEX_Init_Dac cannot unmute DAC.\n");
    log_error("Cannot initialize the DAC's.\n");
    return 9;
}

int ORVEX_RestartDac(uint8_t device) {
    log_info("PCM512X restart DAC device [%d]", device);
    // Unlike the 0x11 of the initialisation, 0x10 resets the modules without the registers, so the
    // configuration need not be sent again.
    bool ok = PCM512X_WriteRegister(device, reg(0, 1), 0x10) == 1;
    sleepMs(50);
    uint8_t status[6];
    // Reads six bytes from register 90 on. Their contents are not examined; only a failed transfer
    // makes the restart fail.
    ok = BSPSPI_PCM512X_Transmit(device, false, reg(0, 90), nullptr, 0, status, sizeof status) == 1 && ok;
    return ok ? 0 : 1;
}

int ORVEX_MuteChannel(ORVEX_Handler_t *pDac, uint8_t channel, int unmute) {
    // The null check comes first, so pDac is not dereferenced below when it is null.
    if (!HAL_CHECK(pDac != nullptr, "pDac != pNull") || channel > 1)
        return 1;
    // The 8 of a failed register access becomes 1 here.
    return PCM512X_Mute(pDac->device, channel == 0 ? 0x10 : 0x01, unmute) == 0 ? 0 : 1;
}

int ORVEX_SetGain(uint8_t device, int right, int minus6dB) {
    // PCM512X_Config_Gain refuses values other than 0 and 1, so any non-zero minus6dB is turned
    // into 1 first.
    return PCM512X_Config_Gain(device, right ? 1 : 0, minus6dB ? 1 : 0);
}

void PCM512X_setSpiSpeed(uint32_t hz) {
    g_speed = hz;
}
