#pragma once
// The I/O board's GPIO channels over the board SPI bus: start-up set-up,
// outputs, output and analog-input configuration, direction, and the input
// scan whose changes go to the input sink the channels were made with.
//
// Paced operations keep at least 12 ms between the start of a command and the
// end of the previous one. The pacing state has no lock of its own: its
// writers are property callbacks under the property store's lock, and the
// start-up.
#include "daibrd/IoBoard.hpp"
#include "daibrd/dai_cmd.hpp"

#include <cstdint>

constexpr uint32_t FLEXGPIO_PACE_MS = 12;

// Output mode codes (configuration byte 0, bits 7 to 4).
constexpr uint8_t FLEXGPIO_MODE_PULSE = 0x2;  // GPO_TYPE mode 1
constexpr uint8_t FLEXGPIO_MODE_TOGGLE = 0x5; // GPO_TYPE mode 2

struct flexgpio_state_t {
    uint32_t lastCommandMs; // monotonic ms of the last paced command
    uint32_t direction;     // last direction word written (1 = output)
    uint32_t outputImage;   // last output word the board took
    uint8_t outputConfig[DAICMD_MAX_GPIO_CHAN][5];
    uint32_t previousInputs; // input word of the last successful scan
    uint16_t interruptMask;  // last interrupt enable mask read or written
};

namespace daibrd {

class FlexGpio final : public IoBoard {
public:
    // The channels of a board with this layout; input changes go to inputs.
    FlexGpio(const IoBoardLayout &layout, InputSink &inputs) : layout_(layout), inputs_(inputs) {}

    const IoBoardLayout &layout() const override { return layout_; }
    int initPins() override;
    int setInterruptConfig(int on, uint16_t mask) override;
    int setOutput(uint8_t channel, int on) override;
    int setOutputConfig(uint8_t channel, const OutputConfig &config) override;
    int setAnalogConfig(uint8_t channel, const AnalogConfig &config) override;
    int setDirection(uint8_t channel, bool output) override;
    uint32_t direction() const override { return state_.direction; }
    uint32_t doInterrupt(int force, int lock) override;

    // Reads the digital input word: what changed since the last good read
    // (every input channel with force). A failed read keeps the last word.
    InputScan scanInputs(bool force);

    // The module's state (read-only view; tests and diagnostics).
    const flexgpio_state_t &state() const { return state_; }

private:
    // Waits in 1 ms sleeps until 12 ms have passed since the last command,
    // then stores now as the last command time.
    void pace();
    // Stores the clock as the last command time (after a command).
    void markCommand();
    bool isOutputChannel(uint8_t channel) const;
    // Stores a new direction word; a channel whose direction changed may be
    // reported as "Not an output" again.
    void storeDirection(uint32_t direction);

    const IoBoardLayout &layout_;
    InputSink &inputs_;
    flexgpio_state_t state_{};
    // Whether an output was refused as "Not an output" yet: every start and
    // settings refresh sets all stored outputs, also of channels that are
    // inputs on this board, so the first refusal is a warning and the
    // others go to the debug level.
    bool notOutputSaid_ = false;
};

} // namespace daibrd

// The configurations as sent: 5 bytes of one digital output, 15 bytes of one analog input.
void flexgpio_outputConfig(const daibrd::OutputConfig &config, uint8_t out[5]);
void flexgpio_analogConfig(const daibrd::AnalogConfig &config, uint8_t out[15]);

// The input scan of the I/O board whose handler is given, through the GPIO
// channels the application attached to it (the I/O-board event thread's
// entry). A null handler is reported; 1024 without channels.
uint32_t flexgpio_doInterrupt(DAIBRD_Handler_t *pHdlr, int force, int lock);
