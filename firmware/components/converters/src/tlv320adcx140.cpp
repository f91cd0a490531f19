// TLV320ADCx140 ADCs: paged register access, initialisation, output enables.
#include "converters/converters.hpp"

#include "bsp/bsp_spi.hpp"
#include "log/Log.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// ADC device n is selected with multiplexer value 1 + n, so device 0 uses 1; value 0 belongs to
// the I/O board's frames.
constexpr uint8_t kAdcMux = 1;
constexpr uint8_t kMode = 1;
// Atomic because it can be set from one thread while another transfers. It is loaded once per
// transfer, so a new speed applies from the next transfer on.
std::atomic<uint32_t> g_speed{1000000};
constexpr uint8_t kChannelConfig[5] = {0x80, 0x00, 0xC9, 0x80, 0x00};

// Order matters here. A step of length 0 writes nothing and sleeps for bytes[0] milliseconds;
// other steps write length bytes starting at reg, so {60, 5, ...} fills registers 60 to 64.
constexpr AUADC_InitStep_t kInit[] = {
    {0, 0, {10}},
    {1, 1, {0x01}}, // software reset
    {0, 0, {10}},
    {2, 1, {0x81}}, // wake, internal regulator
    {0, 0, {10}},
    {7, 1, {0x33}}, // TDM, 32-bit words
    {22, 1, {0x08}},
    {108, 1, {0x00}},
    {19, 1, {0x01}},
    {107, 1, {0x01}},
    {33, 1, {0x00}},
    {116, 1, {0x00}}, // no output channel enabled
    {60, 5, {0x80, 0x00, 0xC9, 0x80, 0x00}},
    {65, 5, {0x80, 0x00, 0xC9, 0x80, 0x00}},
    {70, 5, {0x80, 0x00, 0xC9, 0x80, 0x00}},
    {75, 5, {0x80, 0x00, 0xC9, 0x80, 0x00}},
    {115, 1, {0xF0}}, // all four input channels
};
constexpr uint8_t kSlotRegister = 11;
constexpr uint8_t kPower = 117;
constexpr uint8_t kOutputEnable = 116;

// A page-0 write tried twice; the second failure is logged with its call site.
bool writeRetry(uint8_t device, uint8_t reg, const uint8_t *data, uint32_t length, int line) {
    // Only a result of exactly 1 counts as sent. The first failure is not logged, so a log line
    // means both attempts failed.
    if (BSPSPI_TLV320ADCX140_Transmit(device, true, 0, reg, data, length, nullptr, 0) == 1)
        return true;
    const int second = BSPSPI_TLV320ADCX140_Transmit(device, true, 0, reg, data, length, nullptr, 0);
    if (second == 1)
        return true;
    log_error("Spi TLV320adcx140 transmit failure : [%d] line: [%d]", second, line);
    return false;
}

// The caller may use value only when this returns true.
bool readRetry(uint8_t device, uint8_t reg, uint8_t *value, int line) {
    if (BSPSPI_TLV320ADCX140_Transmit(device, false, 0, reg, nullptr, 0, value, 1) == 1)
        return true;
    const int second = BSPSPI_TLV320ADCX140_Transmit(device, false, 0, reg, nullptr, 0, value, 1);
    if (second == 1)
        return true;
    log_error("Spi TLV320adcx140 transmit failure : [%d] line: [%d]", second, line);
    return false;
}

} // namespace

std::span<const AUADC_InitStep_t> AUADC_initSequence() {
    return kInit;
}

int BSPSPI_TLV320ADCX140_Transmit(uint8_t device, bool write, uint8_t page, uint8_t reg, const uint8_t *tx,
                                  uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
    // Checked before anything else because device indexes adcPage further down.
    if (device >= TLV320ADCX140_MAX_DEVICES) {
        lib_assertFailed("nr < TLV320ADCX140_MAX_DEVICES", __FILE__, __LINE__);
        log_error("Incorrect device number");
        return 0;
    }
    if (BSPSPI_Init() != 1)
        return 0;
    // Register 0 shifted left with the write bit clear gives 0x00: the select is itself a write to
    // register 0, with the page number as its data.
    const uint8_t selectPrologue = 0x00;
    spi_transceiver_t select{&selectPrologue, 1, &page, 1, nullptr, 0};
    // The register sits in the upper seven bits and bit 0 marks a read: register 116 becomes 0xE8
    // for a write and 0xE9 for a read.
    const uint8_t prologue = static_cast<uint8_t>((reg << 1) | (write ? 0 : 1));
    spi_transceiver_t access{&prologue,        1, write ? tx : nullptr, write ? txLen : 0, write ? nullptr : rx,
                             write ? 0 : rxLen};
    return BSPSPI_TransferPaged(kAdcMux + device, kMode, g_speed.load(), &BSPSPI_Handler.adcPage[device], page, select,
                                &access, 1);
}

int AUADC_Init(AUADC_Handler_t *pHdlr, uint8_t device, const uint8_t slots[4]) {
    return AUADC_Init(pHdlr, device, slots, kInit);
}

int AUADC_Init(AUADC_Handler_t *pHdlr, uint8_t device, const uint8_t slots[4],
               std::span<const AUADC_InitStep_t> steps) {
    if (pHdlr != nullptr)
        pHdlr->device = device;
    // A failed bus start is only logged. The steps still run, and each transmit calls BSPSPI_Init
    // again.
    if (BSPSPI_Init() != 1)
        log_error("Spi TLV320adcx140 transmit failure : [%d] line: [%d]", 0, __LINE__);
    bool ok = true;
    for (const AUADC_InitStep_t &s : steps) {
        if (s.length == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(s.bytes[0]));
            continue;
        }
        // The write stands left of && so that it still runs after an earlier failure; swapped, the
        // first failure would skip all later writes.
        ok = writeRetry(device, s.reg, s.bytes, s.length, __LINE__) && ok;
    }
    int result = 0;
    for (uint8_t ch = 0; ch < 4; ++ch) {
        // A null slots pointer or a slot above 63 leaves that channel's slot register unwritten,
        // while the remaining channels and the power step still go ahead.
        if (slots == nullptr || slots[ch] > 63) {
            result = 3;
            continue;
        }
        ok = writeRetry(device, kSlotRegister + ch, &slots[ch], 1, __LINE__) && ok;
    }
    const uint8_t power = 0x60;
    ok = writeRetry(device, kPower, &power, 1, __LINE__) && ok;
    // A bad slot (3) takes precedence over a failed transfer (1), so 3 does not tell whether the
    // writes succeeded.
    if (result == 0 && !ok)
        result = 1;
    return result;
}

int AUADC_EnableChannel(uint8_t device, uint8_t channel) {
    if (channel < 1 || channel > 4)
        return 1;
    uint8_t value = 0;
    bool ok = readRetry(device, kOutputEnable, &value, __LINE__);
    if (ok) {
        // Channels count from 1 and map downwards from bit 7: channel 2 sets 0x40, channel 4 sets
        // 0x10. The bits already read are kept, so enabling adds up over calls.
        value = static_cast<uint8_t>(value | (0x80 >> (channel - 1)));
        ok = writeRetry(device, kOutputEnable, &value, 1, __LINE__);
    }
    return ok ? 0 : 1;
}

void TLV320ADCX140_setSpiSpeed(uint32_t hz) {
    g_speed = hz;
}
