#pragma once
// GPIO character-device lines of chips 0 to 7, lines 0 to 15: a handle per
// requested line (an edge-event line's descriptor is also its handle). A
// chip is opened on first use.
#include "recovery/DevFd.hpp"

#include <cstdint>
#include <mutex>

namespace recovery {

class Gpio {
public:
    static constexpr int kChips = 8;
    static constexpr int kLines = 16;
    enum Flags { input = 1, output = 2 };
    enum Edges { rising = 1, falling = 2 };

    int requestLine(int chip, int line, int flags);
    // The event descriptor (pollable), or -1.
    int requestEvents(int chip, int line, int edges);
    int set(int chip, int line, int value);
    int get(int chip, int line);
    // 0 on time-out, 1 rising, 2 falling, -1 on error. stopFd (when >= 0)
    // ends the wait as a time-out once it is readable.
    int waitEvent(int chip, int line, int timeoutMs, uint64_t *timestamp, int stopFd = -1);
    // Closes every handle, then requests the lines the tool uses.
    int init();

private:
    int chipFd(int chip);
    static bool valid(int chip, int line) { return chip >= 0 && chip < kChips && line >= 0 && line < kLines; }

    std::mutex m_mutex;
    DevFd m_chips[kChips];
    DevFd m_handles[kChips][kLines];
    bool m_isEvent[kChips][kLines] = {};
};

} // namespace recovery
