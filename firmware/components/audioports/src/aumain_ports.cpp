// Per-port operations: switches, attenuators, Flex direction, port set-up.
#include "audioports/aumain.hpp"

#include "log/Log.hpp"

// Turns per-port requests into writes to the DACs, ADCs, volume chips and GPIO expanders, with the
// board's port table saying which device, channel and pin serve a port. At start-up
// AUMAIN_SelectTable picks that table, AUINPGPIO_Init then brings up the expanders, and only after
// that can AUMAIN_DefaultAudioSetup and the single setters drive the switches. The audio_
// functions at the end work on the global handle below and map a DSP base and index to a port. The
// setters build on the expander images kept in the handle and change them only after a successful
// write.
AUMAIN_Handler_t AUMAIN_Handler{};

namespace {

constexpr uint8_t kDacGpioRegister = 86;

// Reports a bad port through the assert hook and then still returns false, so a caller needs its
// own error return for the case where the hook comes back.
bool portInRange(uint8_t port) {
    if (port < eAUMAIN_PORT_MAX)
        return true;
    lib_assertFailed("port < eAUMAIN_PORT_MAX", __FILE__, __LINE__);
    return false;
}

// Falls back to the model F table while no table has been selected, so the setters can be called
// on such a handle.
const AUMAIN_PortTable_t &tableOf(const AUMAIN_Handler_t *h) {
    return h->table != nullptr ? *h->table : AUMAIN_chan_to_dev_F;
}

// Sets or clears a GPIO bit of a DAC's output register, keeping bits 0-5.
bool dacGpio(uint8_t device, uint8_t bit, int on) {
    uint8_t value = 0;
    if (PCM512X_ReadRegister(device, kDacGpioRegister, &value) != 1)
        return false;
    // Two ports can share one DAC's register, so the other bits are read back and kept. With 0x12
    // in the register, switching bit 0x04 on writes 0x16; switching bit 0x02 off instead writes
    // 0x10. The final mask also cuts off the high bits that ~bit gains when it is promoted to int.
    value = static_cast<uint8_t>((on ? value | bit : value & ~bit) & 0x3F);
    return PCM512X_WriteRegister(device, kDacGpioRegister, value) == 1;
}

// The common path of the microphone and phantom switches. `reached` tells
// whether the switch write was attempted.
int setSwitch(AUMAIN_Handler_t *h, uint8_t port, int on, bool mic) {
    // Result codes: 0 done, 1 the port has no such switch, 3 a port or table entry that cannot be
    // used, 7 a failed transfer or an expander that is not there.
    if (!portInRange(port) || port >= AUMAIN_INPUT_PORTS)
        return 3;
    const AUMAIN_SwitchEntry_t &sw = tableOf(h).sw[port];
    if (sw.kind == eAUMAIN_SW_DacGpio) {
        if (sw.dacSlot > 7)
            return 3;
        return dacGpio(sw.dacSlot, mic ? sw.micBit : sw.phantomBit, on) ? 0 : 7;
    }
    if (sw.kind == eAUMAIN_SW_Expander) {
        const uint16_t mask = mic ? sw.micMask : sw.phantomMask;
        // 0xFFFF marks a table entry without an expander pin; used as a mask it would switch all
        // 16 pins at once.
        if (mask == 0xFFFF)
            return 3;
        AUINPGPIO_Expander_t &e = h->inpGpio.mic_phantom_hdlr;
        if (!e.present)
            return 7;
        // The whole output word is written each time, so it is built from the last accepted image:
        // with status 0x0040, switching on mask 0x0080 writes 0x00C0 and leaves the first pin
        // alone.
        const uint16_t image = on ? uint16_t(e.status | mask) : uint16_t(e.status & ~mask);
        if (MCP23XX_WriteOutput(&e.mcp, image) == 0)
            return 7;
        e.status = image;
        return 0;
    }
    return 1;
}

void logPortFailure(const char *fn, const char *what, uint32_t base, uint32_t code) {
    log_error("%s %s chan %d stage %d err %d", fn, what, int(base), 0, int(code));
}

// Port of a DSP input channel: line inputs (93) and Flex (101); -1 otherwise.
int64_t portOf(uint32_t base, uint32_t index) {
    if (base == 93)
        return index;
    if (base == 101)
        return int64_t(index) + 8;
    return -1;
}

// The slot is checked before it indexes the eight DAC handles; a false result covers both a bad
// slot and a failed mute.
bool muteDac(AUMAIN_Handler_t *h, uint8_t port, int unmute) {
    const AUMAIN_DacEntry_t &d = tableOf(h).dac[AUMAIN_column(port)];
    return d.slot < 8 && ORVEX_MuteChannel(&h->dac[d.slot], d.chan, unmute) == 0;
}

// Sends the directions of the eight Flex ports as one byte, bit 0 for port 8, so flexIO_direction
// must be updated before the call. Port 10 as the only output gives 0x04. On a board without
// relays nothing is sent and the result is false, which is why the callers test flexRelays first.
bool sendRelays(AUMAIN_Handler_t *h) {
    const uint8_t relays = static_cast<uint8_t>(h->ports.flexIO_direction);
    return tableOf(h).flexRelays && DAIBRD_Transmit(eDaiCmd_FlexRelaySet, &relays, 1) == 0;
}

} // namespace

// Returns null for an unknown board type, which lets the start-up tell an unsupported board from
// the model F fallback that AUMAIN_SelectTable applies.
const AUMAIN_PortTable_t *AUMAIN_boardTable(uint8_t boardType) {
    static constexpr struct {
        uint8_t boardType;
        const AUMAIN_PortTable_t *table;
    } kBoards[] = {{eDAIBRD_Board_F, &AUMAIN_chan_to_dev_F}, {eDAIBRD_Board_U, &AUMAIN_chan_to_dev_U}};
    for (const auto &b : kBoards)
        if (b.boardType == boardType)
            return b.table;
    return nullptr;
}

// Leaves h->table non-null whatever the type is, and numbers the converter handles by their
// position in the arrays.
void AUMAIN_SelectTable(AUMAIN_Handler_t *h, uint8_t type) {
    const AUMAIN_PortTable_t *table = AUMAIN_boardTable(type);
    h->table = table != nullptr ? table : &AUMAIN_chan_to_dev_F;
    for (uint8_t i = 0; i < 8; ++i)
        h->dac[i].device = i;
    for (uint8_t i = 0; i < 4; ++i) {
        h->adc[i].device = i;
        h->vol[i].device = i;
    }
}

// The two attenuator expanders sit on the same multiplexer value, so they get different hardware
// addresses and hardware addressing is turned on. For each chip the order matters: MCP23XX_Init
// clears the handle, so pin modes and outputs have to follow it. The calls stand to the left of
// "&& ok" so that they still run after an earlier failure.
int AUINPGPIO_Init(AUMAIN_Handler_t *h) {
    bool ok = true;
    for (uint8_t i = 0; i < 2; ++i) {
        AUINPGPIO_Expander_t &e = h->inpGpio.attn6dB_hdlr[i];
        e.present = 1;
        e.status = 0;
        ok = MCP23XX_Init(&e.mcp, i, i, eMCP23XX_dev_x08, true) != 0 && ok;
        ok = MCP23XX_PinMode(&e.mcp, 0x00FF) != 0 && ok;
        ok = MCP23XX_WriteOutput(&e.mcp, e.status) != 0 && ok;
    }
    AUINPGPIO_Expander_t &mp = h->inpGpio.mic_phantom_hdlr;
    if (tableOf(h).micPhantomExpander) {
        mp.present = 1;
        mp.status = 0;
        ok = MCP23XX_Init(&mp.mcp, 2, 4, eMCP23XX_dev_x17, false) != 0 && ok;
        // One call per port, because this form of MCP23XX_PinMode accepts exactly one whole port.
        ok = MCP23XX_PinMode(&mp.mcp, 0x00FF) != 0 && ok;
        ok = MCP23XX_PinMode(&mp.mcp, 0xFF00) != 0 && ok;
        ok = MCP23XX_WriteOutput(&mp.mcp, 0) != 0 && ok;
    } else {
        mp.present = 0;
    }
    if (!ok) {
        log_error("Cannot config the audio gpio expanders\n");
        return 1;
    }
    return 0;
}

// The mark records that the switch was written, for on and off alike; it does not hold the switch
// position.
int AUMAIN_SetMicroGain(AUMAIN_Handler_t *h, uint8_t port, int on) {
    const int result = setSwitch(h, port, on, true);
    // Marked only once the switch took the value, as the phantom mark.
    if (result == 0)
        h->ports.micro_status |= 1u << port;
    return result;
}

int AUMAIN_SetPhantom(AUMAIN_Handler_t *h, uint8_t port, int on) {
    const int result = setSwitch(h, port, on, false);
    if (result == 0)
        h->ports.phantom_status |= 1u << port;
    return result;
}

int AUINPGPIO_SetInput6dB(AUMAIN_Handler_t *h, uint8_t port, int on) {
    if (!portInRange(port) || port >= AUMAIN_INPUT_PORTS)
        return 1;
    const AUMAIN_SwitchEntry_t &sw = tableOf(h).sw[port];
    if (sw.attnPin > eMCP23XX_GPIOA_7 || sw.attnExp > 1) {
        lib_assertFailed("gpioPin <= eMCP23XX_GPIOA_7", __FILE__, __LINE__);
        return 1;
    }
    AUINPGPIO_Expander_t &e = h->inpGpio.attn6dB_hdlr[sw.attnExp];
    const uint16_t image = on ? uint16_t(e.status | sw.attnPin) : uint16_t(e.status & ~sw.attnPin);
    const uint8_t version = h->daiBrd.hwBrdVersion.HWversion;
    if (version == eDAIBRD_NotDefined)
        return 1; // no attenuators to drive; the image keeps what was written
    // Board version 1.0.0 takes the attenuator pins inverted: image 0x05 goes out as 0xFA. Only
    // the wire value is inverted, so e.status keeps the same meaning on the different versions.
    const uint16_t wire = version == eDAIBRD_V1_0_0 ? uint16_t(~image & 0xFF) : image;
    if (MCP23XX_WriteOutput(&e.mcp, wire) == 0)
        return 1;
    // The image holds only what the expander took, so a later write of
    // another pin cannot apply a failed one behind the caller's back.
    e.status = image;
    h->ports.inputAttn_6dB |= 1u << port;
    return 0;
}

int AUADC_Enable(AUMAIN_Handler_t *h, uint8_t port, int enable) {
    if (!portInRange(port))
        return 3;
    const AUMAIN_AdcEntry_t &a = tableOf(h).adc[AUMAIN_column(port)];
    if (a.device >= 8)
        return 3;
    // The converter call counts channels from 1 while the table counts from 0. The port's bit in
    // enabled_ports changes only once this call has succeeded.
    if (AUADC_EnableChannel(a.device, static_cast<uint8_t>(a.chan + 1)) != 0)
        return 1;
    if (enable)
        h->ports.enabled_ports |= 1u << port;
    else
        h->ports.enabled_ports &= ~(1u << port);
    return 0;
}

int AUMAIN_ConfigPort(AUMAIN_Handler_t *h, uint8_t port, int output, int mic, int phantom, float volume_dB,
                      int attenuation, int dacMinus6dB) {
    const AUMAIN_PortTable_t &t = tableOf(h);
    if (!portInRange(port)) {
        log_error(output ? "Port %d, Cannot be set to an output port" : "Port %d, Cannot be set to an input port",
                  port);
        return 3;
    }
    if (output) {
        if (port < 8) {
            log_error("Port %d, Cannot be set to an output port", port);
            return 3;
        }
        const uint8_t column = AUMAIN_column(port);
        const AUMAIN_DacEntry_t &d = t.dac[column];
        if (d.slot > 7 || !t.dacSlot[d.slot].present || ORVEX_SetGain(d.slot, d.chan == 1, dacMinus6dB) != 0) {
            log_error("Cannot set DAC output gain, port: %d\n", port);
            return 3;
        }
        // This mask is indexed by DAC column, not by port: port 16 is column 0 and port 8 is
        // column 8.
        h->ports.outputDAC_gain |= 1u << column;
    } else {
        if (port >= AUMAIN_INPUT_PORTS) {
            log_error("Port %d, Cannot be set to an input port", port);
            return 3;
        }
        // A failed switch does not end the set-up: the remaining switches and the volume are still
        // tried, and 3 is returned afterwards, before the ADC channel is enabled. A failed volume
        // write returns at once.
        bool failed = false;
        if (AUMAIN_SetMicroGain(h, port, mic) != 0) {
            log_error("Cannot set mic gain, port: %d\n", port);
            failed = true;
        }
        if (AUMAIN_SetPhantom(h, port, phantom) != 0) {
            log_error("Cannot set phantom, port: %d\n", port);
            failed = true;
        }
        if (AUINPGPIO_SetInput6dB(h, port, attenuation) != 0) {
            log_error("Cannot set -6dB input gain, port: %d\n", port);
            failed = true;
        }
        const AUMAIN_VolEntry_t &v = t.vol[port];
        if (v.chip > 3 || !t.volPresent[v.chip] || AUVOL_SetVolume_dB(&h->vol[v.chip], v.chan, volume_dB) != 0) {
            log_error("Cannot set volume gain, port: %d\n", port);
            return 3;
        }
        if (failed)
            return 3;
    }
    if (AUADC_Enable(h, port, 1) != 0) {
        log_error("Cannot enable the port: %d\n", port);
        return 3;
    }
    return 0;
}

// Works through the whole table even when an entry fails. The result reflects the last problem
// met: 3 for an unknown mode, 1 for a port that could not be set up, 0 when there was none.
int AUMAIN_DefaultAudioSetup(AUMAIN_Handler_t *h, const AUMAIN_Setup_t table[eAUMAIN_PORT_MAX]) {
    const AUMAIN_PortTable_t &t = tableOf(h);
    h->ports.enabled_ports = 0;
    int result = 0;
    for (uint8_t i = 0; i < eAUMAIN_PORT_MAX; ++i) {
        const uint8_t port = table[i].port;
        bool ok = true;
        switch (table[i].mode) {
        case 0:
            if (port >= AUMAIN_INPUT_PORTS) {
                log_error("Port %d, Cannot be set to an input port", port);
                ok = false;
                break;
            }
            // A Flex port that is switched off goes back to input direction. Its DAC is muted
            // before the relay byte is sent.
            if (port >= 8 && tableOf(h).flexRelays) {
                h->ports.flexIO_direction &= ~(1u << (port - 8));
                muteDac(h, port, 0);
                if (!sendRelays(h)) {
                    log_error("Cannot set the io direction, port: %d\n", port);
                    ok = false;
                }
            }
            if (AUADC_Enable(h, port, 0) != 0) {
                log_error("Cannot enable the port: %d\n", port);
                ok = false;
            }
            break;
        case 1:
            ok = AUMAIN_ConfigPort(h, port, 0, 0, 0, -10.0f, 0, 0) == 0;
            break;
        case 2:
            ok = AUMAIN_ConfigPort(h, port, 0, 1, 1, -4.0f, 0, 0) == 0;
            break;
        case 3:
            ok = AUMAIN_ConfigPort(h, port, 0, 0, 0, -10.0f, 1, 0) == 0;
            break;
        // Output with the DAC's -6 dB flag set; mode 5 goes through AUMAIN_ConfigPort with that
        // flag at 0. The range check has to come before the table is indexed by column.
        case 4: {
            if (port < 8 || port >= eAUMAIN_PORT_MAX) {
                log_error("Port %d, Cannot be set to an output port", port);
                ok = false;
                break;
            }
            const uint8_t column = AUMAIN_column(port);
            const AUMAIN_DacEntry_t &d = t.dac[column];
            if (d.slot > 7 || !t.dacSlot[d.slot].present || ORVEX_SetGain(d.slot, d.chan == 1, 1) != 0) {
                log_error("Cannot set DAC output gain, port: %d\n", port);
                ok = false;
                break;
            }
            h->ports.outputDAC_gain |= 1u << column;
            if (AUADC_Enable(h, port, 1) != 0) {
                log_error("Cannot enable the port: %d\n", port);
                ok = false;
            }
            break;
        }
        case 5:
            ok = AUMAIN_ConfigPort(h, port, 1, 0, 0, -10.0f, 1, 0) == 0;
            break;
        default:
            result = 3;
            // Continues the for loop, passing over the check below that would turn the 3 into a 1.
            continue;
        }
        if (!ok)
            result = 1;
    }
    return result;
}

// Returns 2 for a base that has no port, 16 when the switch could not be set and 0 on success. The
// port stays 64 bits wide until it has been compared with the limit, so a huge index cannot wrap
// into a valid port when it is cast to uint8_t.
uint32_t audio_setMicGain(uint32_t base, uint32_t index, uint32_t on) {
    const int64_t port = portOf(base, index);
    if (port < 0)
        return 2;
    int code = 3;
    if (port < eAUMAIN_PORT_MAX)
        code = AUMAIN_SetMicroGain(&AUMAIN_Handler, uint8_t(port), int(on));
    else
        lib_assertFailed("port < eAUMAIN_PORT_MAX", __FILE__, __LINE__);
    if (code != 0) {
        logPortFailure("audio_setMicGain", "Mic Gain", base, uint32_t(code));
        return 16;
    }
    return 0;
}

uint32_t audio_setm6dBAtt(uint32_t base, uint32_t index, uint32_t on) {
    const int64_t port = portOf(base, index);
    if (port < 0)
        return 2;
    int code = 1;
    if (port < eAUMAIN_PORT_MAX)
        code = AUINPGPIO_SetInput6dB(&AUMAIN_Handler, uint8_t(port), int(on));
    else
        lib_assertFailed("port < eAUMAIN_PORT_MAX", __FILE__, __LINE__);
    if (code != 0) {
        logPortFailure("audio_setm6dBAtt", "attn -6dB", base, 1);
        return 16;
    }
    return 0;
}

// Index 2 is port 10 and relay bit 0x04. For an output, the microphone gain and phantom supply are
// switched off, the input is attenuated and the DAC is unmuted; for an input, the DAC is muted.
// The relay byte goes out last, and it alone decides the result: 0, or 1024 when it could not be
// sent. A request that does not apply to the board or the base returns 0 with nothing changed.
uint32_t audio_setFlexDirection(uint32_t base, uint32_t index, uint32_t output) {
    AUMAIN_Handler_t *h = &AUMAIN_Handler;
    // Only the Flex ports of a board with relays (not the model-U board).
    if (base != 101 || !tableOf(h).flexRelays || index > 7)
        return 0;
    const uint8_t port = static_cast<uint8_t>(index + 8);
    const uint32_t relay = 1u << index;
    if (output) {
        h->ports.flexIO_direction |= relay;
        AUMAIN_SetMicroGain(h, port, 0);
        AUMAIN_SetPhantom(h, port, 0);
        AUINPGPIO_SetInput6dB(h, port, 1);
        muteDac(h, port, 1);
    } else {
        h->ports.flexIO_direction &= ~relay;
        muteDac(h, port, 0);
    }
    h->ports.enabled_ports |= 1u << port;
    if (sendRelays(h))
        return 0;
    log_error("%s %s chan %d stage %d err %d", "audio_setFlexDirection", "ext flex_direction", 101, 0, 4);
    return 1024;
}
