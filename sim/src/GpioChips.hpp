#pragma once
// The board's GPIO chips: line levels, line handles and edge-event lines the
// firmware requests, the listeners of the modules, and the "gpio" verbs.
//
// Listeners are called after the chips' lock is released, on the thread that
// changed the line, so a listener may read or drive lines itself.
#include "DeviceReply.hpp"
#include "LinePageWriter.hpp"
#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

class GpioChips {
public:
    static constexpr int kChips = Board::kGpioChips;
    static constexpr int kLines = Board::kGpioLines;

    // A line handle or edge-event line held by the firmware.
    struct Handle {
        uint64_t requestId = 0;
        int chip = 0;
        std::vector<int> lines;
        bool eventLine = false;
    };
    // The board's end of a new handle: the loop serves its requests on `fd`.
    struct NewHandle {
        orvex::UniqueFd fd;
        Handle handle;
    };

    GpioChips();

    // Publishes every line's value in the page at path (see LinePageWriter)
    // from now on; granted line requests then name the page. false when the
    // page cannot be made (requests are answered without a grant).
    bool publishLines(const std::string &path);
    // Marks the page as no longer served and removes it.
    void closeLines();

    // A request on /dev/gpiochip<chip>; a granted line request fills `created`.
    DeviceReply chipRequest(int chip, uint64_t request, const std::vector<uint8_t> &arg, NewHandle &created);
    // A request on a line handle or edge-event line.
    DeviceReply lineRequest(const Handle &handle, uint64_t request, const std::vector<uint8_t> &arg);
    // The firmware closed a handle: its lines keep their level but are no longer driven.
    void release(const Handle &handle);

    int value(int chip, int line) const;
    bool isOutput(int chip, int line) const;
    bool drive(int chip, int line, int value);
    void addListener(std::shared_ptr<GpioListener> listener);

    void registerCommands(ControlServer &control);

private:
    struct Line {
        int boardLevel = 0; // what the board drives on an input
        int outLevel = 0;   // what the firmware drives on an output
        bool output = false;
        bool activeLow = false;
        uint64_t owner = 0;      // request id holding the line, 0 = free
        orvex::UniqueFd eventFd; // our end of the event stream of an edge-event line
        uint32_t eventFlags = 0;
        // The latest level changes: (ms of the monotonic clock, level).
        std::deque<std::pair<uint64_t, int>> changes;
        int level() const { return output ? outLevel : boardLevel; }
    };
    // How many level changes each line keeps.
    static constexpr size_t kKeptChanges = 64;
    // Line changes to tell the listeners once the lock is released.
    using Changes = std::vector<std::array<int, 3>>;

    DeviceReply requestHandle(int chip, const std::vector<uint8_t> &arg, NewHandle &created, Changes &changes);
    DeviceReply requestEvents(int chip, const std::vector<uint8_t> &arg, NewHandle &created);
    void raiseEdge(Line &line, int oldLevel, int newLevel);
    // Stores a line's word in the page; called with the lock held after every change.
    void publish(int chip, int line);
    void grant(DeviceReply &reply, const Handle &handle) const;
    void tell(const Changes &changes);
    static bool valid(int chip, int line) { return chip >= 0 && chip < kChips && line >= 0 && line < kLines; }
    Line &at(int chip, int line) { return m_lines[size_t(chip * kLines + line)]; }
    const Line &at(int chip, int line) const { return m_lines[size_t(chip * kLines + line)]; }

    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    std::vector<std::shared_ptr<GpioListener>> m_listeners;
    uint64_t m_nextRequestId = 1;
    LinePageWriter m_page;
};

} // namespace sim
