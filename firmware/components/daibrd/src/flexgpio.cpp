// The I/O board's GPIO channels.
#include "daibrd/flexgpio.hpp"

#include "hal/Check.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

#include <cstring>
#include <ctime>

namespace {

// Turns requests for single channels into the whole-word or per-channel commands the board takes,
// and input words into change reports. state_ links the methods: direction decides whether
// setOutput may drive a channel, outputImage supplies the other channels' bits, and outputConfig
// tells it which channels pulse. Direction starts at 0, so outputs are refused until initPins or
// setDirection has stored a word. Configuration, output and direction calls are paced; the
// interrupt mask and the input scan are not.
constexpr uint32_t kAllChannels = 0x00FFFFFF;
constexpr uint32_t kFailed = 1024;

uint32_t nowMs() {
    return static_cast<uint32_t>(thrd_getMonotonicMs());
}

uint32_t bitOf(uint8_t channel) {
    // Shifting a 32-bit value by 32 or more is undefined, so higher channels get no bit and fail
    // the mask tests.
    return channel < 32 ? 1u << channel : 0;
}

uint8_t modeCode(uint8_t mode) {
    switch (mode) {
    case 1:
        return FLEXGPIO_MODE_PULSE;
    case 2:
        return FLEXGPIO_MODE_TOGGLE;
    default:
        return 0;
    }
}

} // namespace

namespace daibrd {

void FlexGpio::pace() {
    uint32_t now = nowMs();
    // Unsigned subtraction stays right when the 32-bit clock wraps: from 0xFFFFFFFA to 0x00000006
    // is 12 ms, which ends the wait.
    while (now - state_.lastCommandMs < FLEXGPIO_PACE_MS) {
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
        now = nowMs();
    }
    state_.lastCommandMs = now;
}

void FlexGpio::markCommand() {
    // Moves the time from the start of the command, as pace() left it, to its end, so that the
    // next gap excludes the transfer itself.
    state_.lastCommandMs = nowMs();
}

bool FlexGpio::isOutputChannel(uint8_t channel) const {
    return (layout_.outputChannels & bitOf(channel)) != 0;
}

// Changes only the bits in mask and keeps the others: 0x0100 with on = 1 and mask 0x0006 becomes
// 0x0106. Any on value other than 1 clears the bits. Failures are only logged; the result is 0
// either way.
int FlexGpio::setInterruptConfig(int on, uint16_t mask) {
    uint8_t raw[2] = {};
    uint16_t value = state_.interruptMask; // a failed read starts from the last known mask
    if (BSPSPI_DAIBRD_Receive(eDaiCmd_IntMaskGet, 2 + 5, raw, sizeof raw) == 1)
        value = static_cast<uint16_t>(raw[0] | raw[1] << 8);
    else
        log_error("Get interrupt config");
    value = on == 1 ? static_cast<uint16_t>(value | mask) : static_cast<uint16_t>(value & ~mask);
    daibrd_putLe16(raw, value);
    if (DAIBRD_Transmit(eDaiCmd_IntMaskSet, raw, sizeof raw) != 0)
        log_error("Set interrupt config");
    else
        state_.interruptMask = value;
    return 0;
}

int FlexGpio::initPins() {
    setInterruptConfig(1, 0x0004);
    uint8_t word[4];
    daibrd_putLe32(word, kAllChannels);
    if (DAIBRD_Transmit(eDaiCmd_EnableSet, word, sizeof word) != 0)
        log_error("Enable gpio pins");
    if (layout_.fixedDirection) {
        daibrd_putLe32(word, layout_.direction);
        // The direction image is what the board holds: it changes only when
        // the board took the word (a refused word leaves the outputs undriven).
        if (BSPSPI_DAIBRD_Transmit(eDaiCmd_DirectionSet, 4 + 2, word, sizeof word) != 1)
            log_error("Set gpio direction to 0x%08x", layout_.direction);
        else
            storeDirection(layout_.direction);
        // Marked after a refused word too, so the next paced command still waits.
        markCommand();
    }
    // Forced, so that every input channel is published once, whatever its level. The scan's result
    // is dropped, and set-up returns 0 even if a step failed.
    doInterrupt(1, 0);
    return 0;
}

int FlexGpio::setOutput(uint8_t channel, int on) {
    pace();
    const uint32_t bit = bitOf(channel);
    if ((state_.direction & bit) == 0 || bit == 0) {
        if (!notOutputSaid_)
            log_warning("Chan %d, Not an output", channel);
        else
            log_debug("Chan %d, Not an output", channel);
        notOutputSaid_ = true;
        return 0;
    }
    if (!layout_.supported)
        return static_cast<int>(kFailed);
    if (state_.outputImage & layout_.inputOnly) {
        log_warning("gpio is not an output %d", channel);
        return 0;
    }
    // The command carries all outputs at once, so the others come from the image: with 0x08
    // stored, switching channel 4 on sends 0x18.
    const uint32_t next = on ? state_.outputImage | bit : state_.outputImage & ~bit;
    uint8_t word[4];
    daibrd_putLe32(word, next);
    // A refused or failed command leaves image and time as they were: the
    // board did not take the output, so the caller must not store it.
    if ((next & ~layout_.outputChannels) != 0 ||
        BSPSPI_DAIBRD_Transmit(eDaiCmd_OutputSet, 4 + 2, word, sizeof word) != 1) {
        log_warning("Set gpio output Chan %d", channel);
        return static_cast<int>(kFailed);
    }
    // A pulse output stays out of the image; otherwise the next command for another channel would
    // send its bit again. The range test must come first, since channels 24 to 31 have a bit but
    // no outputConfig entry.
    if (channel >= DAICMD_MAX_GPIO_CHAN || (state_.outputConfig[channel][0] >> 4) != FLEXGPIO_MODE_PULSE)
        state_.outputImage = next;
    markCommand();
    return 0;
}

int FlexGpio::setOutputConfig(uint8_t channel, const OutputConfig &config) {
    pace();
    uint8_t cfg[5];
    flexgpio_outputConfig(config, cfg);
    int result = 0;
    // Channels past 31 are left to the frame check, which reports them.
    if ((channel < 32 && !isOutputChannel(channel)) ||
        BSPSPI_DAIBRD_Transmit(eDaiCmd_OutputConfig, channel, cfg, sizeof cfg) != 1) {
        log_error("Chan %d, config GPIO output", channel);
        result = static_cast<int>(kFailed);
    }
    // Stored even when the command was refused or failed, so setOutput goes by the last mode
    // requested.
    if (channel < DAICMD_MAX_GPIO_CHAN)
        std::memcpy(state_.outputConfig[channel], cfg, sizeof cfg);
    markCommand();
    return result;
}

// The channel is not checked here: frameAllowed refuses any past 23, which then returns 1024 like
// a failed transfer.
int FlexGpio::setAnalogConfig(uint8_t channel, const AnalogConfig &config) {
    pace();
    uint8_t cfg[15];
    flexgpio_analogConfig(config, cfg);
    const bool sent = BSPSPI_DAIBRD_Transmit(eDaiCmd_AnalogConfig, channel, cfg, sizeof cfg) == 1;
    if (!sent)
        log_error("Chan %d, Init GPIO as input", channel);
    markCommand();
    return sent ? 0 : static_cast<int>(kFailed);
}

int FlexGpio::setDirection(uint8_t channel, bool output) {
    pace();
    int result = 0;
    uint8_t word[4] = {};
    uint32_t mask = state_.direction; // a failed read starts from the last word written
    if (BSPSPI_DAIBRD_Receive(eDaiCmd_DirectionGet, 4 + 5, word, sizeof word) != 1) {
        log_error("Chan %d, Get gpio port direction", channel);
        // Remembered, not returned: the write is still tried, and if it succeeds the direction is
        // stored although the caller gets 1024.
        result = static_cast<int>(kFailed);
    } else {
        mask = daibrd_le32(word);
    }
    markCommand();
    const uint32_t bit = bitOf(channel);
    mask = output ? mask | bit : mask & ~bit;
    // The read was a command of its own, so the write waits out a second gap.
    pace();
    daibrd_putLe32(word, mask);
    // Tests the whole word, not just this channel's bit. On model U's board, making channel 5 an
    // output gives 0x00FFF020, which is refused before the bus.
    if ((mask & ~layout_.outputChannels) != 0 ||
        BSPSPI_DAIBRD_Transmit(eDaiCmd_DirectionSet, 4 + 2, word, sizeof word) != 1) {
        log_error("Chan %d, Set gpio port direction", channel);
        markCommand();
        return static_cast<int>(kFailed);
    }
    storeDirection(mask);
    markCommand();
    return result;
}

void FlexGpio::storeDirection(uint32_t direction) {
    state_.direction = direction;
}

InputScan FlexGpio::scanInputs(bool force) {
    uint8_t raw[4] = {};
    // A failed read reports nothing: the inputs keep their last known state.
    if (BSPSPI_DAIBRD_Receive(eDaiCmd_DigitalInputs, 4 + 5, raw, sizeof raw) != 1)
        return {kFailed, 0, 0};
    const uint32_t word = daibrd_le32(raw);
    log_info("flexgpio_doInterrupt I/O digital input status: 0x%08X", word);
    // Compared before previousInputs is overwritten. That word starts at 0, so a first unforced
    // scan reports the inputs that are high. On model U's board a change of 0x801001 is cut to
    // 0x001, as channels 12 and 23 are outputs.
    const uint32_t changed = (force ? ~0u : word ^ state_.previousInputs) & layout_.inputChannels;
    state_.previousInputs = word;
    return {0, word, changed};
}

uint32_t FlexGpio::doInterrupt(int force, int lock) {
    const InputScan scan = scanInputs(force != 0);
    if (scan.result != 0 || scan.changed == 0)
        return scan.result;
    // The scan has already stored the new word, so an unforced scan will not hand over the same
    // change again, whatever the sink returns.
    return inputs_.publishInputs(layout_, scan.word, scan.changed, lock != 0);
}

} // namespace daibrd

void flexgpio_outputConfig(const daibrd::OutputConfig &config, uint8_t out[5]) {
    // The mode code fills the high nibble and inversion is bit 1: mode 1 inverted gives 0x22.
    out[0] = static_cast<uint8_t>(modeCode(config.mode) << 4 | (config.inverted ? 0x02 : 0));
    // Times go out in whole seconds, rounded down and cut to 16 bits: 2500 ms is sent as 2.
    daibrd_putLe16(out + 1, static_cast<uint16_t>(config.time1Ms / 1000));
    daibrd_putLe16(out + 3, static_cast<uint16_t>(config.time2Ms / 1000));
}

void flexgpio_analogConfig(const daibrd::AnalogConfig &config, uint8_t out[15]) {
    // Bytes 3 to 6 are not written below and go out as zero.
    std::memset(out, 0, 15);
    out[0] = config.mode != 0 ? 1 : 2;
    daibrd_putLe16(out + 1, config.fields[2]);
    daibrd_putLe16(out + 7, config.fields[4]);
    daibrd_putLe16(out + 9, config.fields[3]);
    daibrd_putLe16(out + 11, config.fields[1]);
    daibrd_putLe16(out + 13, config.fields[0]);
}

uint32_t flexgpio_doInterrupt(DAIBRD_Handler_t *pHdlr, int force, int lock) {
    if (pHdlr == nullptr) {
        lib_assertFailed("pHdlr != NULL", __FILE__, __LINE__);
        lib_assertFailed("pHdlr", __FILE__, __LINE__);
        return kFailed;
    }
    if (pHdlr->gpio == nullptr)
        return kFailed;
    return pHdlr->gpio->doInterrupt(force, lock);
}
