#pragma once
// The I/O board's 24 GPIO channels as the device application uses them: one
// narrow interface, made once the board type is known and handed to whoever
// drives the channels (property callbacks, the start-up, the I/O-board event
// thread). What sets the board types apart is data (IoBoardLayout), never a
// question of which type the board is.
//
// The real channels are FlexGpio (daibrd/flexgpio.hpp); RecordingIoBoard
// (daibrd/RecordingIoBoard.hpp) stands in for them in tests.
#include <cstdint>

namespace daibrd {

// Property groups of the channels' values (the command set's channel types).
inline constexpr uint8_t kGroupGpio = 6; // channels that are inputs or outputs
inline constexpr uint8_t kGroupGpi = 8;  // input-only channels
inline constexpr uint8_t kGroupGpo = 9;  // output-only channels

// One I/O-board type's channels.
struct IoBoardLayout {
    uint8_t boardType;       // DAIBRD_BoardType_e as the board reports it
    bool supported;          // a known board: outputs can be driven
    uint8_t channels;        // GPIO channels (channel n is bit n of every channel word)
    uint32_t inputChannels;  // channels whose level is published after an input scan
    uint32_t inputOnly;      // channels that are never outputs: an output image holding one is refused
    uint32_t outputChannels; // channels the direction word, output word and output configuration may name
    bool fixedDirection;     // the start-up writes `direction`; otherwise the board keeps its own
    uint32_t direction;      // the direction word written at start-up (1 = output)
    uint8_t inputGroup;      // property group of the input levels (GPI_VALUE)
    uint8_t outputGroup;     // property group of the output switches (GPO_ENABLE)
    uint8_t firstOutput;     // output index i of outputGroup drives channel firstOutput + i ...
    uint8_t outputCount;     // ... for i below outputCount; others drive channel i
    bool flexRelays;         // the board switches the Flex ports with relays

    // The channel an output index of outputGroup drives.
    constexpr uint8_t outputChannel(uint8_t index) const {
        return index < outputCount ? static_cast<uint8_t>(firstOutput + index) : index;
    }
};

// The layout of a board type: model F's board (1), model U's (2), or for any
// other type a board that takes configurations but drives no outputs.
const IoBoardLayout &ioBoardLayout(uint8_t boardType);

// Digital output configuration of one channel.
struct OutputConfig {
    uint8_t mode;     // 0 plain, 1 pulse, 2 toggle
    uint32_t time1Ms; // sent in whole seconds
    uint32_t time2Ms;
    bool inverted;
};

// Analog input (trigger voltage) configuration of one channel: its flag and
// the five 16-bit fields in the order the property keeps them.
struct AnalogConfig {
    uint8_t mode;
    uint16_t fields[5];
};

// What one read of the digital input word found.
struct InputScan {
    uint32_t result;  // 0, or 1024 when the board did not answer (word and changed are 0 then)
    uint32_t word;    // the input word (bit n = channel n high)
    uint32_t changed; // the layout's input channels to publish: those that changed, or all with force
};

// Where input levels go: the application publishes them as properties.
class InputSink {
public:
    virtual ~InputSink() = default;
    // Publishes the level in `word` of every channel in `channels` under the
    // layout's input group; with lock the property store's lock is taken per
    // channel. Returns the or of the setters' results (128 where refused).
    virtual uint32_t publishInputs(const IoBoardLayout &layout, uint32_t word, uint32_t channels, bool lock) = 0;
};

// The GPIO channels of one I/O board. Results are the system's codes: 0, or
// 1024 when the board refused or did not answer.
class IoBoard {
public:
    virtual ~IoBoard() = default;

    virtual const IoBoardLayout &layout() const = 0;

    // Start-up set-up: input interrupt on, all channels enabled, the fixed
    // direction word where the layout has one, then every input published.
    virtual int initPins() = 0;
    // Sets (on 1) or clears the bits of the interrupt enable mask.
    virtual int setInterruptConfig(int on, uint16_t mask) = 0;
    // Switches one output channel; 0 without sending when it is not an output.
    virtual int setOutput(uint8_t channel, int on) = 0;
    virtual int setOutputConfig(uint8_t channel, const OutputConfig &config) = 0;
    virtual int setAnalogConfig(uint8_t channel, const AnalogConfig &config) = 0;
    // Makes one channel an output or an input (the board's direction word, read and written back).
    virtual int setDirection(uint8_t channel, bool output) = 0;
    // The direction word as last written (1 = output).
    virtual uint32_t direction() const = 0;
    // Reads the input word and hands the changed channels (all with force) to the input sink.
    virtual uint32_t doInterrupt(int force, int lock) = 0;
};

} // namespace daibrd
