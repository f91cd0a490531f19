/*
 * Lets code that drives the GPIO channels or receives input levels be checked without a board.
 * Calls on the board become text lines in one list, and publications become entries in the sink's
 * list, both in call order. A test sets the result fields beforehand to choose success or failure
 * and reads the lists afterwards. The two classes are not connected: a scan on the board does not
 * publish to the sink.
 */
#pragma once
// Stand-ins for tests: GPIO channels that record every call and answer with
// set results, and an input sink that records what it was handed.
#include "daibrd/IoBoard.hpp"

#include <string>
#include <vector>

namespace daibrd {

class RecordingInputSink final : public InputSink {
public:
    struct Publication {
        uint8_t group;
        uint32_t word;
        uint32_t channels;
        bool lock;
    };
    uint32_t publishInputs(const IoBoardLayout &layout, uint32_t word, uint32_t channels, bool lock) override {
        // Of the layout only the input group is kept, so a test can tell which property group was
        // addressed. The entry is added whatever result is set to.
        published.push_back({layout.inputGroup, word, channels, lock});
        return result;
    }

    std::vector<Publication> published;
    uint32_t result = 0;
};

class RecordingIoBoard final : public IoBoard {
public:
    // The layout is held by reference and must outlive this object; a temporary would leave it
    // dangling.
    explicit RecordingIoBoard(const IoBoardLayout &layout) : layout_(layout) {}

    const IoBoardLayout &layout() const override { return layout_; }
    int initPins() override { return record("initPins", result); }
    int setInterruptConfig(int on, uint16_t mask) override {
        // Answers 0 even when result is set to a failure, unlike the other recorded operations.
        return record("setInterruptConfig " + std::to_string(on) + " " + std::to_string(mask), 0);
    }
    int setOutput(uint8_t channel, int on) override {
        return record("setOutput " + std::to_string(channel) + " " + std::to_string(on), result);
    }
    int setOutputConfig(uint8_t channel, const OutputConfig &c) override {
        return record("setOutputConfig " + std::to_string(channel) + " " + std::to_string(c.mode) + " " +
                          std::to_string(c.time1Ms) + " " + std::to_string(c.time2Ms) + " " +
                          std::to_string(c.inverted ? 1 : 0),
                      result);
    }
    int setAnalogConfig(uint8_t channel, const AnalogConfig &c) override {
        std::string line = "setAnalogConfig " + std::to_string(channel) + " " + std::to_string(c.mode);
        for (uint16_t f : c.fields)
            line += " " + std::to_string(f);
        return record(line, result);
    }
    int setDirection(uint8_t channel, bool output) override {
        // Shifting a 32-bit value by 32 or more is undefined, so such channels get an empty mask:
        // the call is recorded and the direction word stays as it was.
        const uint32_t bit = channel < 32 ? 1u << channel : 0;
        // A failing answer leaves the direction word unchanged. With result 0, making channel 3 an
        // output sets 0x8, and making it an input clears that bit again.
        if (result == 0)
            direction_ = output ? direction_ | bit : direction_ & ~bit;
        return record("setDirection " + std::to_string(channel) + " " + std::to_string(output ? 1 : 0), result);
    }
    uint32_t direction() const override { return direction_; }
    uint32_t doInterrupt(int force, int lock) override {
        return static_cast<uint32_t>(
            record("doInterrupt " + std::to_string(force) + " " + std::to_string(lock), static_cast<int>(result)));
    }

    std::vector<std::string> calls; // one line per call, in order
    int result = 0;                 // the answer of every operation that can fail

private:
    // Takes the answer as a parameter so that each operation decides whether result applies to it.
    int record(std::string line, int answer) {
        calls.push_back(std::move(line));
        return answer;
    }

    const IoBoardLayout &layout_;
    uint32_t direction_ = 0;
};

} // namespace daibrd
