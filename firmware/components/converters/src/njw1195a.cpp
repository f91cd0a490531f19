// NJW1195A four-channel volume chips.
#include "converters/converters.hpp"

#include "bsp/bsp_spi.hpp"
#include "log/Log.hpp"

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

constexpr uint8_t kMux = 5;
constexpr uint8_t kMode = 1;
// Atomic, so the speed can be changed while another thread transfers. Each transfer reads it once,
// and a change applies from the next one.
std::atomic<uint32_t> g_speed{250000};
constexpr uint8_t kInputs = 4; // selectors per chip

std::mutex g_inputMutex;
// The last inputs asked for, guarded by g_inputMutex. Two selectors share one register, so writing
// one needs the remembered value of the other.
uint8_t g_inputs[NJW1195A_MAX_DEVICE][kInputs] = {};

} // namespace

int BSPSPI_NJW1195_Transmit(uint8_t chip, uint8_t reg, uint8_t value) {
    if (reg > 0x60)
        lib_assertFailed("reg <= 0x60u", __FILE__, __LINE__);
    if (chip >= NJW1195A_MAX_DEVICE) {
        lib_assertFailed("device < 4u", __FILE__, __LINE__);
        log_error("Incorrect device number");
        return 0;
    }
    if (BSPSPI_Init() != 1)
        return 0;
    // All four chips hang on one multiplexer line, so the low bits of the second byte pick the
    // chip: channel 2 of chip 3 is sent as 0x20 | 3 = 0x23.
    const uint8_t frame[2] = {value, static_cast<uint8_t>(reg | chip)};
    spi_transceiver_t t{frame, sizeof frame, nullptr, 0, nullptr, 0};
    return BSPSPI_Transfer(kMux, kMode, g_speed.load(), &t, 1);
}

uint8_t AUVOL_StepCode(float dB) {
    if (dB < -95.5f)
        return 255;
    if (dB > 31.5f)
        return 0;
    // Exactly as the board has always computed it: codes 1 to 254 move up by
    // one, so code 1 is never sent.
    auto code = static_cast<uint32_t>((31.5f - dB) * 2.0f);
    // 31.5 dB gives 0, 31 dB gives 1 and is sent as 2, 0 dB gives 63 and is sent as 64. At -95.5
    // dB the 254 becomes 255, the mute code.
    if (code >= 1 && code <= 254)
        ++code;
    return static_cast<uint8_t>(code);
}

int AUVOL_SetVolume_dB(AUVOL_Handler_t *pHdlr, uint8_t chan, float dB) {
    if (pHdlr == nullptr) {
        lib_assertFailed("pHdlr != pNull", __FILE__, __LINE__);
        return 1;
    }
    if (chan >= NJW1195A_CHANNELS) {
        lib_assertFailed("chan < eNJW1195A_InputSel_Max", __FILE__, __LINE__);
        return 1;
    }
    if (pHdlr->device >= NJW1195A_MAX_DEVICE) {
        lib_assertFailed("device < NJW1195A_MAX_DEVICE", __FILE__, __LINE__);
        return 1;
    }
    if (BSPSPI_NJW1195_Transmit(pHdlr->device, static_cast<uint8_t>(chan << 4), AUVOL_StepCode(dB)) != 1) {
        log_error("NJW1195 Spi transmit failure");
        log_error("NJW1195 Spi transmit failure");
        return 1;
    }
    // Stored only after a successful transfer, so a failure leaves the last level that was sent.
    pHdlr->chan[chan].hold_Volume = dB;
    return 0;
}

int NJW1195A_Set_Input(uint8_t chip, uint8_t selector, uint8_t input) {
    if (selector > 3)
        return 5;
    if (chip >= NJW1195A_MAX_DEVICE) {
        lib_assertFailed("device < 4u", __FILE__, __LINE__);
        return 3;
    }
    uint8_t first, second;
    {
        std::lock_guard lock(g_inputMutex);
        // An input above 4 is stored as 0. The entry stays even if the transfer fails, so the next
        // write to this register carries it.
        g_inputs[chip][selector] = input <= 4 ? input : 0;
        // Selectors 0 and 2 share register 0x40, 1 and 3 register 0x50.
        const uint8_t pair = selector & 1;
        first = g_inputs[chip][pair];
        second = g_inputs[chip][pair + 2];
    }
    const uint8_t reg = (selector & 1) ? 0x50 : 0x40;
    // Inputs 1 and 2 give 1 x 32 | 2 x 4 = 40.
    if (BSPSPI_NJW1195_Transmit(chip, reg, static_cast<uint8_t>(first * 32 | second * 4)) != 1) {
        log_error("NJW1195 Spi transmit failure");
        return 3;
    }
    return 0;
}

// Answers from the remembered values without bus traffic; a chip or selector out of range gives 0.
uint8_t NJW1195A_Get_Input(uint8_t chip, uint8_t selector) {
    std::lock_guard lock(g_inputMutex);
    return chip < NJW1195A_MAX_DEVICE && selector < kInputs ? g_inputs[chip][selector] : 0;
}

int AUVOL_Init(AUVOL_Handler_t *pHdlr, uint8_t chip) {
    if (pHdlr == nullptr) {
        lib_assertFailed("pHdlr != pNull", __FILE__, __LINE__);
        return 10;
    }
    *pHdlr = AUVOL_Handler_t{};
    pHdlr->device = chip;
    bool ok = true;
    for (uint8_t ch = 0; ch < NJW1195A_CHANNELS; ++ch) {
        // The call stands left of &&, so each channel is still muted after an earlier failure.
        ok = AUVOL_SetVolume_dB(pHdlr, ch, -95.5f) == 0 && ok;
        const uint8_t input = ch < 2 ? 1 : 2;
        // An input selection is tried a second time, and only a second failure makes the
        // initialisation fail.
        if (NJW1195A_Set_Input(chip, ch, input) != 0) {
            const int second = NJW1195A_Set_Input(chip, ch, input);
            if (second != 0) {
                log_error("NJW1195 Spi transmit failure : [%d] line: [%d]", second, 115);
                ok = false;
            }
        }
    }
    if (!ok) {
        log_error("Cannot initialize the NJW1195.\n");
        return 10;
    }
    return 0;
}

void NJW1195A_setSpiSpeed(uint32_t hz) {
    g_speed = hz;
}
