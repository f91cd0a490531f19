#pragma once
// A stand-in for the SHARC cores in tests: the words each core shows are set
// by the test, and every command, start and stop is recorded.
#include "sharc/CoreControl.hpp"

#include <string>
#include <vector>

namespace sharc {

class RecordingCoreControl final : public CoreControl {
public:
    struct Words {
        std::uint32_t state = 0;
        std::uint32_t ledState = 0;
        std::uint32_t interrupts = 0;
        std::uint32_t dropped = 0;
        float load = 0.0f;
        std::uint32_t command = 0;
    };

    std::uint32_t state(unsigned core) override { return at(core).state; }
    std::uint32_t ledState(unsigned core) override { return at(core).ledState; }
    std::uint32_t interrupts(unsigned core) override { return at(core).interrupts; }
    std::uint32_t dropped(unsigned core) override { return at(core).dropped; }
    float takeLoad(unsigned core) override {
        const float load = at(core).load;
        at(core).load = 0.0f;
        return load;
    }
    void command(unsigned core, std::uint32_t word) override {
        at(core).command = word;
        calls.push_back("command " + std::to_string(core) + " " + std::to_string(word));
    }
    int start(unsigned core) override {
        calls.push_back("start " + std::to_string(core));
        return result;
    }
    int stop(unsigned core) override {
        calls.push_back("stop " + std::to_string(core));
        return result;
    }

    Words cores[kCoreCount];
    std::vector<std::string> calls; // commands, starts and stops in order
    int result = 0;                 // the answer of start and stop

private:
    Words &at(unsigned core) { return cores[core % kCoreCount]; }
};

} // namespace sharc
