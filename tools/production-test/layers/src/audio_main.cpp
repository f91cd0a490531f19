// The port operations and the start-up of the production audio set-up.
#include "audioports/aumain_gpio_defaults.hpp"
#include "prodlayers/audio.hpp"
#include "prodlayers/daibrd.hpp"

namespace prod {
namespace {

// Starts the audio hardware and routes each port to its converters, switches and volume chip.
// AUMAIN_Init reads the I/O board's version, picks the port table for that board type, initialises
// the chips the table marks as present and then applies a default mode per port. The port
// operations look up device and channel in the same table and keep their status masks in the
// handler's audioPorts. The board type must therefore be known before GPIO set-up, table choice or
// any port call.
enum Result : int { kOk = 0, kUnsupported = 1, kRefused = 3, kRelayFailed = 4, kSwitchFailed = 7 };
// Ports 0 to 15 can be inputs, and 8 to 15 of these can turn into outputs; ports from 16 up are
// outputs only. The last three values bound the handler arrays, and table entries are checked
// against them before indexing.
constexpr uint8_t kFlexFirst = 8, kFlexLast = 15, kInputPorts = 16, kDacs = 8, kAdcs = 4, kVolumeChips = 4;
// The two direction masks are complements within the 24 channels: F sets the lower twelve bits, U
// the upper twelve.
constexpr uint32_t kDirectionF = 0x000FFF, kDirectionU = 0xFFF000, kAllChannels = 0xFFFFFF;
constexpr float kLineVolume = -10.0f, kMicVolume = -4.0f;

// Falls back to the F table while no table is set, so a lookup before AUMAIN_Init does not follow
// a null pointer.
const AUMAIN_PortTable_t &table(const AUMAIN_Handler_t *h) {
    return h->audioPorts.pChanToDev != nullptr ? *h->audioPorts.pChanToDev : AUMAIN_chan_to_dev_F;
}

// The number must stay below 32. Status masks use the port itself, so port 8 is 0x100, while the
// relay mask counts from the first Flex port.
uint32_t bit(uint8_t n) {
    return 1u << n;
}

bool isFlexPort(uint8_t port) {
    return port >= kFlexFirst && port <= kFlexLast;
}

// The DAC output of a port's channel, muted or sounding.
int dacSound(AUMAIN_Handler_t *h, uint8_t port, int on) {
    // DAC and ADC entries are found by column, whereas switch and volume entries are found by port
    // number.
    const AUMAIN_DacEntry_t &d = table(h).dac[AUMAIN_column(port)];
    if (d.slot >= kDacs)
        return kRefused;
    return ::ORVEX_MuteChannel(&h->audioPorts.dac[d.slot], d.chan, on);
}

// The attenuator of an input port's channel; marked in inputAttn_6dB on success.
int attenuator(AUMAIN_Handler_t *h, uint8_t port, int on) {
    // Indexed by the port directly; both callers pass ports below 16.
    const AUMAIN_SwitchEntry_t &s = table(h).sw[port];
    AUMAIN_Ports_t &p = h->audioPorts;
    // The expander number is tested first because only two attenuator expanders exist and the next
    // operand indexes them.
    if (s.attnExp > 1 || AUINPGPIO_SetInput6dB(&p.ioExpanders.attn6dB_hdlr[s.attnExp], s.attnPin, on) != 0)
        return kRefused;
    p.inputAttn_6dB |= bit(port);
    return kOk;
}

// Enables the ADC channel of a port's channel.
int enableAdc(AUMAIN_Handler_t *h, uint8_t port) {
    const AUMAIN_AdcEntry_t &a = table(h).adc[AUMAIN_column(port)];
    if (a.device >= kAdcs)
        return kRefused;
    return prod::AUADC_Enable(&h->audioPorts.adc[a.device], a.chan, 1) == 0 ? kOk : kRefused;
}

// Phantom power or microphone gain of an input port, by the switch kind of its channel.
int inputSwitch(AUMAIN_Handler_t *h, uint8_t port, int on, bool phantom) {
    // Needed before the table lookup, as the public switch functions pass their port on unchecked.
    if (port >= kInputPorts)
        return kRefused;
    const AUMAIN_SwitchEntry_t &s = table(h).sw[port];
    AUMAIN_Ports_t &p = h->audioPorts;
    switch (s.kind) {
    case eAUMAIN_SW_DacGpio: {
        if (s.dacSlot >= kDacs)
            return kRefused;
        ORVEX_Handler_t *dac = &p.dac[s.dacSlot];
        const int r =
            phantom ? prod::ORVEX_SetPhantom(dac, s.phantomBit, on) : prod::ORVEX_SetMicroGain(dac, s.micBit, on);
        // A switch that exists but did not respond gives 7, unlike the 3 for a port or table entry
        // that cannot be used.
        return r == 0 ? kOk : kSwitchFailed;
    }
    case eAUMAIN_SW_Expander: {
        const uint16_t mask = phantom ? s.phantomMask : s.micMask;
        // The mask 0xFFFF marks a channel without this switch. Passing it on would change all
        // sixteen expander outputs at once.
        if (mask == 0xFFFF)
            return kRefused;
        // Phantom and gain masks act on one shared expander, whose status word preserves the pins
        // outside the mask. On a board without it the call fails and the result is 7.
        AUINPGPIO_handler_16bit_t *x = &p.ioExpanders.mic_phantom_hdlr[0];
        const int r = phantom ? AUINPGPIO_SetPhantom(x, mask, on) : AUINPGPIO_SetMicGain(x, mask, on);
        return r == 0 ? kOk : kSwitchFailed;
    }
    default:
        return kUnsupported;
    }
}

// Output side of a port (kinds 4 and 5): Flex direction output and the DAC's analog gain bit.
int outputPort(AUMAIN_Handler_t *h, uint8_t port, int dacGain) {
    // The direction result is held back so that the DAC gain is still set when the relay failed.
    // Ports from 16 up have no relay and pass at once.
    const bool flex = AUMAIN_SetFlexIO_direction(h, port, 1) == kOk;
    const AUMAIN_DacEntry_t &d = table(h).dac[AUMAIN_column(port)];
    // The range test guards the index after it. A slot that is not present has no handler set up
    // by AUMAIN_Init.
    if (d.slot >= kDacs || !table(h).dacSlot[d.slot].present)
        return kRefused;
    if (prod::ORVEX_SetGain(&h->audioPorts.dac[d.slot], d.chan, dacGain) != 0)
        return kRefused;
    h->audioPorts.outputDAC_gain |= bit(AUMAIN_column(port));
    return flex ? kOk : kRefused;
}

// Runs all four switch steps before looking at their results, then sets the volume. Any failure
// comes back as 3, including a 1 or 7 from a switch. Callers must pass a port below 16 and enable
// the ADC channel themselves.
int inputPort(AUMAIN_Handler_t *h, uint8_t port, int microGain, float volume_dB, int phantom, int attn) {
    const bool flex = AUMAIN_SetFlexIO_direction(h, port, 0) == kOk;
    const bool mic = AUMAIN_SetMicroGain(h, port, microGain) == kOk;
    const bool pha = AUMAIN_SetPhantom(h, port, phantom) == kOk;
    const bool att = attenuator(h, port, attn) == kOk;
    const AUMAIN_VolEntry_t &v = table(h).vol[port];
    if (v.chip >= kVolumeChips || !table(h).volPresent[v.chip])
        return kRefused;
    if (prod::AUVOL_SetVolume_dB(&h->audioPorts.volCtrl[v.chip], v.chan, volume_dB) != 0)
        return kRefused;
    return flex && mic && pha && att ? kOk : kRefused;
}

// Each present ADC with the TDM slots of its four channels (0xFF unset); an
// ADC whose map names one of its channels twice is left out.
bool initAdcs(AUMAIN_Handler_t *h) {
    const AUMAIN_PortTable_t &t = table(h);
    bool ok = true;
    for (uint8_t a = 0; a < kAdcs; ++a) {
        if (!t.adcPresent[a])
            continue;
        // A channel that no table entry names keeps 0xFF, which AUADC_Init rejects as a slot while
        // still writing the others.
        uint8_t slots[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        bool twice = false;
        for (const AUMAIN_AdcEntry_t &e : t.adc) {
            if (e.device != a || e.chan > 3)
                continue;
            // The marker doubles as a duplicate test: if two entries name channel 2 of this ADC,
            // the second finds a slot already stored there.
            twice = twice || slots[e.chan] != 0xFF;
            slots[e.chan] = e.slot;
        }
        if (!twice)
            ok = prod::AUADC_Init(&h->audioPorts.adc[a], a, slots[0], slots[1], slots[2], slots[3]) == 0 && ok;
    }
    return ok;
}

// The I/O board's GPIO channels for its type: output and analog
// configurations, then direction and enabled pins.
bool configureGpio(DAIBRD_Handler_t *board) {
    const uint8_t type = board->hwBrdVersion.boardType;
    if (type != eDAIBRD_Board_F && type != eDAIBRD_Board_U)
        return true; // refused below with the board's table
    bool ok = true;
    const bool f = type == eDAIBRD_Board_F;
    const AUMAIN_GPIO_out_cfg_t *outputs = f ? AUMAIN_GPIO_out_cfg_default_F : AUMAIN_GPIO_out_cfg_default_U;
    const AUMAIN_GPIO_in_cfg_t *inputs = f ? AUMAIN_GPIO_in_cfg_default_F : AUMAIN_GPIO_in_cfg_default_U;
    // The default tables count channels from 1 and the board commands from 0, so table channel 1
    // is sent as 0.
    for (uint8_t i = 0; i < AUMAIN_GPIO_DEFAULTS; ++i)
        ok = DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(board, outputs[i].channel - 1, outputs[i].config) == 0 && ok;
    for (uint8_t i = 0; i < AUMAIN_GPIO_DEFAULTS; ++i)
        ok = DAICMD_GPIO_SetGPIO_AnalogInputPinConfig(board, inputs[i].channel - 1, inputs[i].config) == 0 && ok;
    ok = DAICMD_GPIO_SetPortDirection(board, f ? kDirectionF : kDirectionU) == 0 && ok;
    // Pins are enabled last, after their configuration and direction. The call stands before ok so
    // that it runs even if an earlier step failed.
    return DAICMD_GPIO_EnableGPIO_Pins(board, kAllChannels) == 0 && ok;
}

} // namespace

int AUMAIN_SetPhantom(AUMAIN_Handler_t *h, uint8_t port, int on) {
    if (h == nullptr)
        return kRefused;
    const int r = inputSwitch(h, port, on, true);
    if (r == kOk)
        h->audioPorts.phantom_status |= bit(port);
    return r;
}

int AUMAIN_SetMicroGain(AUMAIN_Handler_t *h, uint8_t port, int on) {
    if (h == nullptr)
        return kRefused;
    const int r = inputSwitch(h, port, on, false);
    if (r == kOk || r == kSwitchFailed)
        h->audioPorts.micro_status |= bit(port);
    return r;
}

int AUMAIN_SetFlexIO_direction(AUMAIN_Handler_t *h, uint8_t port, int output) {
    if (h == nullptr)
        return kRefused;
    AUMAIN_Ports_t &p = h->audioPorts;
    // Only Flex ports on boards other than U have a relay to switch; for the rest there is nothing
    // to do and that counts as success.
    if (!isFlexPort(port) || p.daiBoard.hwBrdVersion.boardType == eDAIBRD_Board_U)
        return kOk;
    // Port 8 becomes 0x01 and port 15 becomes 0x80, matching the eight relay bits.
    const uint32_t flexBit = bit(port - kFlexFirst);
    if (output == 1) {
        p.flexIO_direction |= flexBit;
        // The input side is put at rest, with gain and phantom power off and the attenuator on,
        // before the relay command below. These results are not used; the relay decides the return
        // value.
        AUMAIN_SetMicroGain(h, port, 0);
        AUMAIN_SetPhantom(h, port, 0);
        attenuator(h, port, 1);
        dacSound(h, port, 1);
    } else if (output == 0) {
        p.flexIO_direction &= ~flexBit;
        dacSound(h, port, 0);
    } else {
        p.flexIO_direction |= flexBit;
        return kUnsupported;
    }
    p.enabled_ports |= bit(port);
    // All eight relays are sent together, so the stored mask must match the hardware or other
    // ports would switch too. With 0x03 stored, making port 10 an output sends 0x07.
    return DAICMD_SetFlexRelay(&p.daiBoard, static_cast<uint8_t>(p.flexIO_direction)) == 0 ? kOk : kRelayFailed;
}

int AUMAIN_ConfigPort(AUMAIN_Handler_t *h, uint8_t port, int direction, int microGain, float volume_dB, int phantom,
                      int attenuator, int dacGain) {
    if (h == nullptr)
        return kRefused;
    int r = kRefused;
    // Direction 0 takes ports 0 to 15 and direction 1 takes ports from 8 up. Any other pairing
    // keeps the initial 3 and touches no hardware.
    if (direction == 0 && port < kInputPorts)
        r = inputPort(h, port, microGain, volume_dB, phantom, attenuator);
    else if (direction == 1 && port >= kFlexFirst && port < eAUMAIN_PORT_MAX)
        r = outputPort(h, port, dacGain);
    if (r != kOk)
        return r;
    r = enableAdc(h, port);
    h->audioPorts.enabled_ports |= bit(port);
    return r;
}

int AUMAIN_DefaultAudioSetup(AUMAIN_Handler_t *h, const AUMAIN_Setup_t table[eAUMAIN_PORT_MAX]) {
    // The parameter hides the table() lookup in this function, so port entries are reached through
    // the helpers. It must hold one entry per port, and each entry names its own port.
    if (h == nullptr || table == nullptr)
        return kUnsupported;
    AUMAIN_Ports_t &p = h->audioPorts;
    p.enabled_ports = 0;
    int result = kOk;
    for (uint8_t i = 0; i < eAUMAIN_PORT_MAX; ++i) {
        const uint8_t port = table[i].port;
        // The range result is carried into each case, where it short-circuits the calls for a bad
        // port number.
        bool ok = port < eAUMAIN_PORT_MAX;
        switch (table[i].mode) {
        case 0:
            ok = ok && port < kInputPorts;
            if (ok) {
                ok = AUMAIN_SetFlexIO_direction(h, port, 0) == kOk;
                ok = enableAdc(h, port) == kOk && ok;
                // Cleared after the direction call, because that call sets the bit for a Flex
                // port. Port 9 would otherwise stay marked through 0x200.
                p.enabled_ports &= ~bit(port);
            }
            break;
        case 1:
        case 3:
            // Modes 1 and 3 are line inputs at -10 dB without gain or phantom power; mode 3 adds
            // the attenuator.
            ok = ok && AUMAIN_ConfigPort(h, port, 0, 0, kLineVolume, 0, table[i].mode == 3, 0) == kOk;
            break;
        case 2:
            // Microphone input: gain and phantom power on, attenuator off, volume -4 dB.
            ok = ok && port < kInputPorts && inputPort(h, port, 1, kMicVolume, 1, 0) == kOk;
            if (ok) {
                ok = enableAdc(h, port) == kOk;
                p.enabled_ports |= bit(port);
            }
            break;
        case 4:
        case 5:
            // Mode 4 sets the DAC's analog gain bit and mode 5 clears it.
            ok = ok && port >= kFlexFirst && outputPort(h, port, table[i].mode == 4) == kOk;
            if (ok) {
                ok = enableAdc(h, port) == kOk;
                p.enabled_ports |= bit(port);
            }
            break;
        default:
            result = kRefused;
            // Continues the port loop, not the switch, so the failure test below does not replace
            // this code. A later failing entry still can, since the result holds the latest
            // failure.
            continue;
        }
        if (!ok)
            result = kUnsupported;
    }
    return result;
}

int AUMAIN_Init(AUMAIN_Handler_t *h) {
    if (h == nullptr)
        return kUnsupported;
    AUMAIN_Ports_t &p = h->audioPorts;
    p.enabled_ports = p.inputAttn_6dB = p.micro_status = p.phantom_status = p.flexIO_direction = 0;
    DAIBRD_Handler_t *board = &p.daiBoard;
    // Every step runs; a step that failed makes the result 1, so that the
    // I/O-board test does not count a partial bring-up as good.
    bool ok = DAIBRD_Init(board, 0) == 0;
    ok = DAICMD_Get_FirmwareVersion(board, &board->fwBrdVersion) == 0 && ok;
    // Must come before the GPIO set-up and the table choice, which both depend on the board type
    // read here.
    ok = DAICMD_Get_HW_BoardVersion(board, &board->hwBrdVersion) == 0 && ok;
    ok = DAICMD_CheckEndian(board) == 0 && ok;
    ok = configureGpio(board) && ok;

    const uint8_t type = board->hwBrdVersion.boardType;
    p.pChanToDev = AUMAIN_boardTable(type);
    if (p.pChanToDev == nullptr) {
        // An unknown board type ends the start-up before any converter is touched, with the F
        // table left in place for later lookups.
        p.pChanToDev = &AUMAIN_chan_to_dev_F;
        return kUnsupported;
    }
    const AUMAIN_PortTable_t &t = *p.pChanToDev;
    for (uint8_t d = 0; d < kDacs; ++d)
        if (t.dacSlot[d].present)
            ok = prod::ORVEX_Init(&p.dac[d], d, t.dacSlot[d].dataOffset) == 0 && ok;
    for (uint8_t c = 0; c < kVolumeChips; ++c)
        if (t.volPresent[c])
            ok = prod::AUVOL_Init(&p.volCtrl[c], c) == 0 && ok;
    ok = initAdcs(h) && ok;
    // Needed before the default set-up, since the switch calls rely on the expander state prepared
    // here. Only U gets the 16-bit expander.
    ok = AUINPGPIO_init(&p.ioExpanders, type == eDAIBRD_Board_U) == 0 && ok;
    if (type == eDAIBRD_Board_F) {
        uint8_t relay = 0;
        const bool relayRead = DAICMD_GetFlexRelay(board, &relay) == 0;
        // Takes over the present relay positions before the default set-up changes them port by
        // port. If the read fails, the mask stays 0 and the start-up continues.
        if (relayRead)
            p.flexIO_direction = relay;
        ok = relayRead && ok;
        ok = AUMAIN_DefaultAudioSetup(h, AUMAIN_audio_setup_default_F) == kOk && ok;
    } else {
        ok = AUMAIN_DefaultAudioSetup(h, AUMAIN_audio_setup_default_U) == kOk && ok;
    }
    return ok ? kOk : kUnsupported;
}

} // namespace prod
