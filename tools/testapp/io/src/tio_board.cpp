// Start-up of the I/O board: identification, slot DACs, ADCs, expanders and
// the ports' first set-up.
#include "testapp/tio_board.hpp"

#include "bsp/bsp_spi.hpp"
#include "daibrd/dai_cmd.hpp"
#include "testapp/tapp_context.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tsharc_window.hpp"

#include <algorithm>

namespace {

constexpr uint32_t kUnknownBoard = 0x400;
constexpr uint8_t kMuteBoth = 0x11;

// Packs the page into the high byte, so register 2 of page 1 becomes 0x0102.
constexpr uint16_t reg(uint8_t page, uint8_t r) {
    return static_cast<uint16_t>(page << 8 | r);
}

// Unlike the device's, the test application's DAC bring-up leaves register
// 43 as it is.
constexpr ORVEX_RegStep_t kDacInit[] = {
    {ORVEX_RegStep_t::write, reg(0, 2), 0x10, 0}, // standby request
    {ORVEX_RegStep_t::write, reg(0, 1), 0x11, 0}, // reset of modules and registers
    {ORVEX_RegStep_t::wait, 0, 30, 0},
    {ORVEX_RegStep_t::write, reg(0, 40), 0x13, 0},
    {ORVEX_RegStep_t::write, reg(0, 4), 0x00, 0},
    {ORVEX_RegStep_t::write, reg(0, 9), 0x00, 0},
    {ORVEX_RegStep_t::modify, reg(0, 3), kMuteBoth, 0xFF}, // both channels muted
    {ORVEX_RegStep_t::dataOffset, reg(0, 41), 0, 0},
    {ORVEX_RegStep_t::write, reg(0, 14), 0x30, 0},
    {ORVEX_RegStep_t::write, reg(0, 37), 0x01, 0},
    {ORVEX_RegStep_t::gpio, 0, 2, 0},
    {ORVEX_RegStep_t::gpio, 0, 4, 0},
    {ORVEX_RegStep_t::gpio, 0, 8, 0},
    {ORVEX_RegStep_t::gpio, 0, 16, 0},
    {ORVEX_RegStep_t::write, reg(0, 65), 0x04, 0},
    {ORVEX_RegStep_t::write, reg(0, 61), 0x30, 0},
    {ORVEX_RegStep_t::write, reg(0, 62), 0x30, 0},
    {ORVEX_RegStep_t::modify, reg(1, 2), 0x10, 0x11},
    {ORVEX_RegStep_t::modify, reg(1, 2), 0x01, 0x11},
    {ORVEX_RegStep_t::wait, 0, 30, 0},
};

// Register 107 stays 0 and register 115 is not written (the device writes 1
// and 0xF0). The channel configurations start at registers 60 + 5c of page 0.
constexpr AUADC_InitStep_t kAdcInit[] = {
    {0, 0, {10}},
    {1, 1, {0x01}},
    {0, 0, {10}},
    {2, 1, {0x81}},
    {0, 0, {10}},
    {7, 1, {0x33}},
    {22, 1, {0x08}},
    {108, 1, {0x00}},
    {19, 1, {0x01}},
    {107, 1, {0x00}},
    {33, 1, {0x00}},
    {116, 1, {0x00}},
    {60, 5, {0x80, 0x00, 0xC9, 0x80, 0x00}},
    {65, 5, {0x80, 0x00, 0xC9, 0x80, 0x00}},
    {70, 5, {0x80, 0x00, 0xC9, 0x80, 0x00}},
    {75, 5, {0x80, 0x00, 0xC9, 0x80, 0x00}},
};

// The board's answer to a read command; zeros when it did not answer.
template <std::size_t N> void readOrZero(uint8_t command, uint8_t (&out)[N]) {
    // The answer goes to a local buffer first, so bytes left by a failed transfer are cleared and
    // out is written in either case.
    uint8_t raw[N] = {};
    if (tio_receive(command, raw, N) != 0)
        std::fill(raw, raw + N, 0);
    std::copy(raw, raw + N, out);
}

// Needs a handle with a selected table. The call stands left of && ok, so after one slot has
// failed the remaining fitted ones are still initialised and the failure is kept.
bool bringUpDacs(AUMAIN_Handler_t &h) {
    const AUMAIN_PortTable_t &t = *h.table;
    bool ok = true;
    for (uint8_t slot = 0; slot < 8; ++slot)
        if (t.dacSlot[slot].present)
            ok = tio_initSlot(&h.dac[slot], slot, t.dacSlot[slot].dataOffset) == 0 && ok;
    return ok;
}

bool bringUpAdcs(AUMAIN_Handler_t &h) {
    const AUMAIN_PortTable_t &t = *h.table;
    bool ok = true;
    for (uint8_t adc = 0; adc < 4; ++adc) {
        if (!t.adcPresent[adc])
            continue;
        uint8_t slots[4];
        tio_adcSlots(t, adc, slots);
        // Here too the call comes before ok, so one failing ADC does not keep the next from being
        // set up.
        ok = AUADC_Init(&h.adc[adc], adc, slots, kAdcInit) == 0 && ok;
    }
    return ok;
}

} // namespace

AUMAIN_Handler_t &tio_audio() {
    return AUMAIN_Handler;
}

std::span<const ORVEX_RegStep_t> tio_dacSequence() {
    return kDacInit;
}

std::span<const AUADC_InitStep_t> tio_adcSequence() {
    return kAdcInit;
}

// Clears the handle before the first bus access, so isInit is 1 only after the register sequence
// and the mute have both succeeded. A failure returns 9 with the slot number already in device.
int tio_initSlot(ORVEX_Handler_t *dac, uint8_t slot, uint8_t dataOffset) {
    *dac = ORVEX_Handler_t{};
    dac->device = slot;
    if (BSPSPI_Init() != 1 || !ORVEX_runSequence(slot, dataOffset, kDacInit))
        return 9;
    if (PCM512X_Mute(slot, kMuteBoth, 1) != 0)
        return 9;
    dac->isInit = 1;
    return 0;
}

// Turns the table's entries round into one slot number per channel of the given ADC; channels
// without an entry keep 0xFF. Entries with channel 0 at slot 4 and channel 2 at slot 6 give {4,
// 0xFF, 6, 0xFF}.
void tio_adcSlots(const AUMAIN_PortTable_t &table, uint8_t adc, uint8_t slots[4]) {
    bool filled[4] = {};
    std::fill(slots, slots + 4, 0xFF);
    for (const AUMAIN_AdcEntry_t &a : table.adc) {
        if (a.device != adc || a.chan > 3)
            continue;
        // The first entry of a channel wins, and a second one ends the whole scan, so entries
        // after it are not looked at even for channels still empty.
        if (filled[a.chan])
            return;
        filled[a.chan] = true;
        slots[a.chan] = a.slot;
    }
}

int tio_setupInputs() {
    AUMAIN_Handler_t &h = tio_audio();
    // A call before a table was selected takes the eDAIBRD_Board_F one, since defaultSetup is read
    // through the pointer next.
    if (h.table == nullptr)
        AUMAIN_SelectTable(&h, eDAIBRD_Board_F);
    return AUMAIN_DefaultAudioSetup(&h, h.table->defaultSetup);
}

// Identification has to come first: the type byte picks the port table through which the
// converters and inputs are reached. The ADC, expander and input steps run even after an earlier
// failure, which still makes the result 1.
int tio_startBoard(tapp_context_t *context) {
    AUMAIN_Handler_t &h = tio_audio();
    h.ports.phantom_status = 0;
    h.ports.micro_status = 0;
    h.ports.inputAttn_6dB = 0;
    const bool bus = BSPSPI_Init() == 1;

    readOrZero(eDaiCmd_FwVersion, context->ioFwVersion);
    uint8_t info[2];
    readOrZero(eDaiCmd_BoardInfo, info);
    uint8_t endianness[4];
    readOrZero(eDaiCmd_Endianness, endianness);

    context->ioBoardType = info[0];
    context->ioHwVersion = info[1];
    h.daiBrd.fwBrdVersion = {context->ioFwVersion[0], context->ioFwVersion[1], context->ioFwVersion[2],
                             context->ioFwVersion[3]};
    h.daiBrd.hwBrdVersion = {info[0], info[1]};
    tsharc_writeIoBoard(info[0], info[1]);
    // The GPIO routines map indexes to pins by this type and assume type 1 until it is set.
    tio_setBoardType(info[0]);

    AUMAIN_SelectTable(&h, info[0]);
    const bool known = AUMAIN_boardTable(info[0]) != nullptr;
    bool ok = bus;
    // A board without a table of its own gets no DAC bring-up, only a status bit; a failed SPI
    // start skips the DACs too.
    if (known)
        ok = bus && bringUpDacs(h) && ok;
    else
        context->status |= kUnknownBoard;
    ok = bringUpAdcs(h) && ok;
    ok = AUINPGPIO_Init(&h) == 0 && ok;
    ok = tio_setupInputs() == 0 && ok;
    return ok && known ? 0 : 1;
}
