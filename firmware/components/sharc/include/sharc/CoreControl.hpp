#pragma once
// The two SHARC cores as the device watches and steers them: the words each
// core keeps in the shared window (state, LED state, interrupt counter,
// dropped frames, load accumulator), its command word, and starting and
// stopping it through remoteproc. Whoever watches or steers the cores (the
// monitoring thread, the audio start-up, the exit handler) is given one when
// it is made.
//
// WindowCoreControl is the real one; RecordingCoreControl
// (sharc/RecordingCoreControl.hpp) stands in for it in tests.
#include "sharc/Clock.hpp"
#include "sharc/SharcCore.hpp"
#include "sharc/Window.hpp"

#include <cstdint>
#include <span>

namespace sharc {

class CoreControl {
public:
    virtual ~CoreControl() = default;

    // Words the core writes (core 0 or 1).
    virtual std::uint32_t state(unsigned core) = 0; // 3 running, 7 halted
    virtual std::uint32_t ledState(unsigned core) = 0;
    virtual std::uint32_t interrupts(unsigned core) = 0;
    virtual std::uint32_t dropped(unsigned core) = 0;
    // The load accumulator (ms of processing since the last call), cleared.
    virtual float takeLoad(unsigned core) = 0;
    // Writes the core's command word.
    virtual void command(unsigned core, std::uint32_t word) = 0;
    // Starts the core with the newest image beside the program, or stops
    // it: 0, or -1 when remoteproc refused.
    virtual int start(unsigned core) = 0;
    virtual int stop(unsigned core) = 0;
};

class WindowCoreControl final : public CoreControl {
public:
    // The cores' words in window (valid once it is mapped), their remoteproc records in cores.
    WindowCoreControl(const Window &window, std::span<SharcCore, kCoreCount> cores) : window_(window), cores_(cores) {}

    std::uint32_t state(unsigned core) override;
    std::uint32_t ledState(unsigned core) override;
    std::uint32_t interrupts(unsigned core) override;
    std::uint32_t dropped(unsigned core) override;
    float takeLoad(unsigned core) override;
    void command(unsigned core, std::uint32_t word) override;
    int start(unsigned core) override;
    int stop(unsigned core) override;

private:
    const Window &window_;
    std::span<SharcCore, kCoreCount> cores_;
};

// The halt before the process ends: waits up to waitMs on clock for both
// cores to report a state above 2, then writes the halt command (7) into
// both command words. False, with nothing written, when the time passed first.
bool haltCores(CoreControl &cores, Clock &clock, unsigned waitMs = 1000);

} // namespace sharc
