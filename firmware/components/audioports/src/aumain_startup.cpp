// The I/O-board part of the audio start-up: board identity, converters,
// expanders, flex relays and the default port set-up.
#include "audioports/aumain.hpp"

#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"
#include "log/Log.hpp"

#include <chrono>
#include <thread>

namespace {

// Brings the I/O board from power-off to its default port set-up. AUMAIN_initBoardAudio powers the
// board, reads its identity over SPI and selects the matching port table; the converters,
// expanders and default set-up then depend on that table. Failures are collected rather than
// ending the sequence, so as much of the board as possible comes up before the error is returned.
// AUMAIN_MuteOutputs and AUMAIN_restartConverters work on the same table later and fall back to
// model F when none is selected.
void sleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Powers the I/O board: (4, 5) high then low, 10 ms, (4, 4) high, 1.5 s.
void powerIoBoard() {
    gpio_setPin(4, 5, 1);
    gpio_setPin(4, 5, 0);
    sleepMs(10);
    gpio_setPin(4, 4, 1);
    sleepMs(1500);
}

// The TDM slots of an ADC's four channels from the port table; false when a
// channel is named twice (or not at all).
bool adcSlots(const AUMAIN_PortTable_t &t, uint8_t device, uint8_t slots[4]) {
    // Table rows are in port order, not channel order, so the slots are gathered by channel. For
    // ADC 1 of model F the rows name channels 0, 2, 1, 3 with slots 4, 6, 5, 7, which gives {4, 5,
    // 6, 7}.
    bool seen[4] = {};
    for (const AUMAIN_AdcEntry_t &a : t.adc) {
        if (a.device != device || a.chan > 3)
            continue;
        if (seen[a.chan])
            return false;
        seen[a.chan] = true;
        slots[a.chan] = a.slot;
    }
    return seen[0] && seen[1] && seen[2] && seen[3];
}

// Dereferences h->table without a check, so AUMAIN_SelectTable must have run. Each init call
// stands before "&& ok", so one failed chip does not keep the next from being initialised.
bool initConverters(AUMAIN_Handler_t *h) {
    const AUMAIN_PortTable_t &t = *h->table;
    bool ok = true;
    for (uint8_t slot = 0; slot < 8; ++slot)
        if (t.dacSlot[slot].present)
            ok = ORVEX_Init(&h->dac[slot], slot, t.dacSlot[slot].dataOffset) == 0 && ok;
    for (uint8_t chip = 0; chip < 4; ++chip)
        if (t.volPresent[chip])
            ok = AUVOL_Init(&h->vol[chip], chip) == 0 && ok;
    for (uint8_t device = 0; device < 4; ++device) {
        if (!t.adcPresent[device])
            continue;
        uint8_t slots[4] = {};
        if (!adcSlots(t, device, slots)) {
            log_error("Cannot find the correct slot numbers for the ADC\n");
            ok = false;
            continue;
        }
        if (AUADC_Init(&h->adc[device], device, slots) != 0) {
            log_error("Cannot initialize the ADC's\n");
            ok = false;
        }
    }
    return ok;
}

} // namespace

int AUMAIN_initBoardAudio(AUMAIN_Handler_t *h, uint32_t boardInfo[2]) {
    powerIoBoard();
    bool ok = BSPSPI_Init() == 1;
    DAIBRD_Handler_t &board = h->daiBrd;
    if (BSPSPI_DAIBRD_Receive(eDaiCmd_FwVersion, 4 + 5, &board.fwBrdVersion, 4) != 1) {
        log_error("Cannot initialize I/O board CPU\n");
        ok = false;
    }
    // A failed read leaves a zeroed identity instead of half-received bytes; the table lookup
    // below then decides whether the start-up goes on.
    if (BSPSPI_DAIBRD_Receive(eDaiCmd_BoardInfo, 2 + 5, &board.hwBrdVersion, 2) != 1)
        board.hwBrdVersion = {0, 0};
    boardInfo[0] = board.hwBrdVersion.boardType;
    boardInfo[1] = board.hwBrdVersion.HWversion;
    uint8_t endianness[4];
    BSPSPI_DAIBRD_Receive(eDaiCmd_Endianness, 4 + 5, endianness, 4);

    const uint8_t type = board.hwBrdVersion.boardType;
    AUMAIN_SelectTable(h, type);
    if (AUMAIN_boardTable(type) == nullptr) {
        log_error("Unsupported I/O board\n");
        ok = false;
    } else {
        const AUMAIN_PortTable_t &t = *h->table;
        ok = initConverters(h) && ok;
        // Must come before the default set-up, which writes through these expanders. The
        // attenuators also need the hardware version read above, as it decides the pin polarity.
        ok = AUINPGPIO_Init(h) == 0 && ok;
        if (t.flexRelays) {
            if (BSPSPI_DAIBRD_Receive(eDaiCmd_FlexRelayGet, 1 + 5, &h->flexRelay, 1) != 1) {
                log_error("Cannot read last flex relay setup\n");
                h->flexRelay = 0;
                ok = false;
            }
            // Starts from the relay positions the board reports, so that changing one port's bit
            // later resends the other seven unchanged.
            h->ports.flexIO_direction = h->flexRelay;
        }
        if (AUMAIN_DefaultAudioSetup(h, t.defaultSetup) != 0) {
            log_error("Cannot setup default config for %s\n", t.modelName);
            ok = false;
        }
    }
    if (!ok) {
        log_error("Cannot initialize the audio interfaces.");
        return 1024;
    }
    return 0;
}

// Starts at port 16, so the Flex outputs keep their state. DACs the board does not have are
// skipped and do not count as failures.
int AUMAIN_MuteOutputs(AUMAIN_Handler_t *h, int unmute) {
    const AUMAIN_PortTable_t &t = h->table != nullptr ? *h->table : AUMAIN_chan_to_dev_F;
    bool ok = true;
    for (uint8_t port = 16; port < eAUMAIN_PORT_MAX; ++port) {
        const AUMAIN_DacEntry_t &d = t.dac[AUMAIN_column(port)];
        if (d.slot < 8 && t.dacSlot[d.slot].present)
            ok = ORVEX_MuteChannel(&h->dac[d.slot], d.chan, unmute) == 0 && ok;
    }
    return ok ? 0 : 1;
}

int AUMAIN_restartConverters(AUMAIN_Handler_t *h) {
    const AUMAIN_PortTable_t &t = h->table != nullptr ? *h->table : AUMAIN_chan_to_dev_F;
    bool ok = true;
    for (uint8_t slot = 0; slot < 8; ++slot)
        if (t.dacSlot[slot].present)
            ok = ORVEX_RestartDac(slot) == 0 && ok;
    for (uint8_t device = 0; device < 4; ++device) {
        if (!t.adcPresent[device])
            continue;
        uint8_t latched = 0;
        // A first failure is tolerated and the transfer repeated once; only a second failure is
        // logged and makes the result 1. The byte received is not used.
        if (BSPSPI_TLV320ADCX140_Transmit(device, false, 0, 54, nullptr, 0, &latched, 1) == 1)
            continue;
        const int second = BSPSPI_TLV320ADCX140_Transmit(device, false, 0, 54, nullptr, 0, &latched, 1);
        if (second != 1) {
            log_error("Spi TLV320adcx140 transmit failure : [%d] line: [%d]", second, __LINE__);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
