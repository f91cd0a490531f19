// The SHARC cores through the shared window and remoteproc.
#include "sharc/CoreControl.hpp"

#include "sharc/McdataLayout.hpp"

namespace sharc {

namespace {

// Wraps the core number into the table: core 2 addresses core 0 and does not read past the end.
const CoreFields &fieldsOf(unsigned core) {
    return kCoreFields[core % kCoreCount];
}

} // namespace

// Without a valid window the readings are 0, which haltCores takes for a core that is not up yet.
std::uint32_t WindowCoreControl::state(unsigned core) {
    return window_.valid() ? window_.load(fieldsOf(core).state) : 0;
}

std::uint32_t WindowCoreControl::ledState(unsigned core) {
    return window_.valid() ? window_.load(fieldsOf(core).ledState) : 0;
}

std::uint32_t WindowCoreControl::interrupts(unsigned core) {
    return window_.valid() ? window_.load(fieldsOf(core).interrupts) : 0;
}

std::uint32_t WindowCoreControl::dropped(unsigned core) {
    return window_.valid() ? window_.load(fieldsOf(core).dropped) : 0;
}

// Reading consumes the value: a second call returns 0 until the core has stored a new load.
float WindowCoreControl::takeLoad(unsigned core) {
    if (!window_.valid())
        return 0.0f;
    const float load = window_.loadFloat(fieldsOf(core).load);
    window_.storeFloat(fieldsOf(core).load, 0.0f);
    return load;
}

void WindowCoreControl::command(unsigned core, std::uint32_t word) {
    if (window_.valid())
        window_.store(fieldsOf(core).command, word);
}

// Goes through remoteproc and not the window, so it needs no valid window.
int WindowCoreControl::start(unsigned core) {
    return sharc_startCore(&cores_[core % kCoreCount]);
}

int WindowCoreControl::stop(unsigned core) {
    return sharc_stopCore(&cores_[core % kCoreCount]);
}

// Polls once per millisecond until both states are above 2, then commands both. On a time-out it
// returns false with neither core commanded.
bool haltCores(CoreControl &cores, Clock &clock, unsigned waitMs) {
    constexpr std::uint32_t kHalt = 7;
    const std::uint64_t start = clock.nowMs();
    for (;;) {
        if (cores.state(0) > 2 && cores.state(1) > 2)
            break;
        if (clock.nowMs() - start > waitMs)
            return false;
        clock.sleepMs(1);
    }
    cores.command(0, kHalt);
    cores.command(1, kHalt);
    return true;
}

} // namespace sharc
