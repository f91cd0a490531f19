/*
 * Simulates GPIO chips for clients that speak the kernel's line-handle and line-event ioctls, with
 * socket pairs in place of kernel descriptors. chipRequest() claims lines and fills in a handle,
 * lineRequest() reads or writes through that handle, and release() gives the lines back. The board
 * moves its side of a line with drive(). Line state is one table under m_mutex; a new level or
 * owner is published before the lock is dropped, while listeners are called only after it.
 */
#include "GpioChips.hpp"

#include "Text.hpp"
#include "devio/SimWire.hpp"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace sim {
namespace {

uint64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SOCK_SEQPACKET keeps message boundaries, so an event sent in one piece is also received as one.
// Neither argument is touched on failure, and errno still tells the reason.
bool makePair(orvex::UniqueFd &ours, orvex::UniqueFd &theirs) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    ours.reset(pair[0]);
    theirs.reset(pair[1]);
    return true;
}

std::string usage(const char *text) {
    return std::string("error usage: ") + text;
}

} // namespace

GpioChips::GpioChips() : m_lines(size_t(kChips * kLines)) {}

bool GpioChips::publishLines(const std::string &path) {
    std::lock_guard lock(m_mutex);
    if (!m_page.create(path, kChips, kLines))
        return false;
    // Fills the new page with the present state of each line, so a reader needs no change to
    // happen first.
    for (int chip = 0; chip < kChips; ++chip)
        for (int line = 0; line < kLines; ++line)
            publish(chip, line);
    return true;
}

void GpioChips::closeLines() {
    std::lock_guard lock(m_mutex);
    m_page.close();
}

// Expects m_mutex to be held, and the line to have its new state already.
void GpioChips::publish(int chip, int line) {
    Line &l = at(chip, line);
    const int level = l.level();
    // The history holds changes of level only: the first call records the starting level, later
    // calls with the same level (a new owner, a rewrite) add nothing. Times are in milliseconds,
    // and the oldest entry goes once there are more than kKeptChanges.
    if (l.changes.empty() || l.changes.back().second != level) {
        l.changes.emplace_back(monotonicNs() / 1000000, level);
        if (l.changes.size() > kKeptChanges)
            l.changes.pop_front();
    }
    // The page carries both views of the line. An active-low line at level 0 is stored with
    // logical value 1 and level 0.
    m_page.store(size_t(chip * kLines + line), devio::wire::lineWord(l.activeLow ? !level : level, level, l.owner));
}

// A granted request names the page, so its value reads need no round trip.
void GpioChips::grant(DeviceReply &reply, const Handle &handle) const {
    // Without a page reply.data stays empty, and the rest of the reply is still complete.
    if (!m_page.valid())
        return;
    devio::wire::LineGrant g{m_page.generation(), handle.requestId, static_cast<uint32_t>(handle.chip), 0};
    reply.data = toBytes(g);
}

// Answers the ioctls made on a chip. Apart from the chip info, a request must come with exactly
// the size of its kernel structure; anything else ends in ENOTTY, like an unknown request. For the
// two claiming requests, created receives our socket end and the handle that lineRequest() and
// release() take later.
DeviceReply GpioChips::chipRequest(int chip, uint64_t request, const std::vector<uint8_t> &arg, NewHandle &created) {
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
        gpiochip_info info{};
        std::snprintf(info.name, sizeof info.name, "gpiochip%d", chip);
        std::snprintf(info.label, sizeof info.label, "vorn-sim");
        info.lines = kLines;
        DeviceReply reply;
        reply.arg = toBytes(info);
        return reply;
    }
    if (request == GPIO_GET_LINEINFO_IOCTL && arg.size() == sizeof(gpioline_info)) {
        auto info = fromBytes<gpioline_info>(arg);
        if (info.line_offset >= uint32_t(kLines))
            return DeviceReply::failure(EINVAL);
        std::lock_guard lock(m_mutex);
        const Line &l = at(chip, static_cast<int>(info.line_offset));
        // A held line is shown with the KERNEL flag, the one by which this interface marks a line
        // as in use.
        info.flags = (l.owner ? GPIOLINE_FLAG_KERNEL : 0) | (l.output ? GPIOLINE_FLAG_IS_OUT : 0) |
                     (l.activeLow ? GPIOLINE_FLAG_ACTIVE_LOW : 0);
        DeviceReply reply;
        reply.arg = toBytes(info);
        return reply;
    }
    if (request == GPIO_GET_LINEHANDLE_IOCTL && arg.size() == sizeof(gpiohandle_request)) {
        Changes changes;
        DeviceReply reply;
        {
            std::lock_guard lock(m_mutex);
            reply = requestHandle(chip, arg, created, changes);
        }
        // Told after the lock's scope has ended, because a listener may call value() or drive(),
        // which lock for themselves.
        tell(changes);
        return reply;
    }
    if (request == GPIO_GET_LINEEVENT_IOCTL && arg.size() == sizeof(gpioevent_request)) {
        std::lock_guard lock(m_mutex);
        return requestEvents(chip, arg, created);
    }
    return DeviceReply::failure(ENOTTY);
}

// Claims lines for reading or writing, with m_mutex held by the caller. All checks and the socket
// pair come before the first line is touched, so a refused request changes no line. With neither
// direction flag set, each line keeps its direction and level.
DeviceReply GpioChips::requestHandle(int chip, const std::vector<uint8_t> &arg, NewHandle &created, Changes &changes) {
    auto req = fromBytes<gpiohandle_request>(arg);
    bool in = req.flags & GPIOHANDLE_REQUEST_INPUT, out = req.flags & GPIOHANDLE_REQUEST_OUTPUT;
    if (req.lines == 0 || req.lines > GPIOHANDLES_MAX || (in && out))
        return DeviceReply::failure(EINVAL);
    for (uint32_t i = 0; i < req.lines; ++i)
        if (req.lineoffsets[i] >= uint32_t(kLines))
            return DeviceReply::failure(EINVAL);
    DeviceReply reply;
    reply.fds.emplace_back();
    if (!makePair(created.fd, reply.fds.back()))
        return DeviceReply::failure(errno);
    Handle &handle = created.handle;
    handle.requestId = m_nextRequestId++;
    handle.chip = chip;
    for (uint32_t i = 0; i < req.lines; ++i) {
        int line = static_cast<int>(req.lineoffsets[i]);
        handle.lines.push_back(line);
        Line &l = at(chip, line);
        // A new request takes the line over (the old holder may not have
        // been seen closing yet).
        l.eventFd.reset();
        l.eventFlags = 0;
        l.owner = handle.requestId;
        l.activeLow = req.flags & GPIOHANDLE_REQUEST_ACTIVE_LOW;
        if (out) {
            // Taken before the direction changes, since turning an input into an output can move
            // the level by itself. Listeners hear of it only if the level differs.
            int old = l.level();
            l.output = true;
            int logical = req.default_values[i] ? 1 : 0;
            // Needs activeLow from this request, set above: a default value of 1 on an active-low
            // line drives level 0.
            l.outLevel = l.activeLow ? !logical : logical;
            if (old != l.level())
                changes.push_back({chip, line, l.level()});
        } else if (in) {
            l.output = false;
        }
        publish(chip, line);
    }
    // A descriptor number from this process would mean nothing to the client; the real descriptor
    // travels in reply.fds.
    req.fd = -1;
    reply.arg = toBytes(req);
    grant(reply, handle);
    return reply;
}

// Claims one line as an input with edge events, with m_mutex held by the caller. At least one edge
// must be asked for, and no flag besides the two edges is accepted.
DeviceReply GpioChips::requestEvents(int chip, const std::vector<uint8_t> &arg, NewHandle &created) {
    auto req = fromBytes<gpioevent_request>(arg);
    if (req.lineoffset >= uint32_t(kLines) || (req.handleflags & GPIOHANDLE_REQUEST_OUTPUT) || req.eventflags == 0 ||
        (req.eventflags & ~uint32_t(GPIOEVENT_REQUEST_BOTH_EDGES)))
        return DeviceReply::failure(EINVAL);
    // The event stream and the requests travel on two connections, as the
    // kernel's event descriptor only carries events.
    orvex::UniqueFd events, theirEvents, theirControl;
    if (!makePair(events, theirEvents) || !makePair(created.fd, theirControl))
        return DeviceReply::failure(errno);
    ::fcntl(events.get(), F_SETFL, O_NONBLOCK);
    int line = static_cast<int>(req.lineoffset);
    Line &l = at(chip, line);
    Handle &handle = created.handle;
    handle.requestId = m_nextRequestId++;
    handle.chip = chip;
    handle.lines.push_back(line);
    handle.eventLine = true;
    l.owner = handle.requestId;
    l.output = false;
    l.activeLow = req.handleflags & GPIOHANDLE_REQUEST_ACTIVE_LOW;
    // Replaces the stream of an earlier event request on this line, so edges go to the newest
    // request alone.
    l.eventFd = std::move(events);
    l.eventFlags = req.eventflags;
    publish(chip, line);
    req.fd = -1;
    DeviceReply reply;
    reply.arg = toBytes(req);
    grant(reply, handle);
    // The order matters to the receiver: the event stream first, the connection for value requests
    // second.
    reply.fds.push_back(std::move(theirEvents));
    reply.fds.push_back(std::move(theirControl));
    return reply;
}

DeviceReply GpioChips::lineRequest(const Handle &handle, uint64_t request, const std::vector<uint8_t> &arg) {
    if (arg.size() != sizeof(gpiohandle_data))
        return DeviceReply::failure(ENOTTY);
    auto values = fromBytes<gpiohandle_data>(arg);
    Changes changes;
    {
        std::lock_guard lock(m_mutex);
        // A line taken over by a newer request no longer answers to this handle.
        for (int line : handle.lines)
            if (at(handle.chip, line).owner != handle.requestId)
                return DeviceReply::failure(EBUSY);
        if (request == GPIOHANDLE_GET_LINE_VALUES_IOCTL) {
            values = {}; // as the kernel: the values of the lines, zeros behind them
            for (size_t i = 0; i < handle.lines.size(); ++i) {
                const Line &l = at(handle.chip, handle.lines[i]);
                values.values[i] = static_cast<uint8_t>(l.activeLow ? !l.level() : l.level());
            }
        } else if (request == GPIOHANDLE_SET_LINE_VALUES_IOCTL) {
            if (handle.eventLine)
                return DeviceReply::failure(EPERM);
            // Checked for all lines before the first write, so a refused write leaves none of them
            // half done.
            for (int line : handle.lines)
                if (!at(handle.chip, line).output)
                    return DeviceReply::failure(EPERM);
            for (size_t i = 0; i < handle.lines.size(); ++i) {
                Line &l = at(handle.chip, handle.lines[i]);
                int logical = values.values[i] ? 1 : 0;
                l.outLevel = l.activeLow ? !logical : logical;
                publish(handle.chip, handle.lines[i]);
                // Listeners see every write: the multiplexer counts a
                // re-selection of the same value as a new selection.
                changes.push_back({handle.chip, handle.lines[i], l.level()});
            }
        } else {
            return DeviceReply::failure(ENOTTY);
        }
    }
    tell(changes);
    DeviceReply reply;
    reply.arg = toBytes(values);
    return reply;
}

void GpioChips::release(const Handle &handle) {
    std::lock_guard lock(m_mutex);
    for (int line : handle.lines) {
        Line &l = at(handle.chip, line);
        // A handle may be released after its line went to a newer request. If request 7 closes
        // once request 8 owns the line, the line must stay as request 8 set it up.
        if (l.owner != handle.requestId)
            continue;
        // Owner 0 marks a free line.
        l.owner = 0;
        l.output = false;
        l.activeLow = false;
        l.eventFd.reset();
        l.eventFlags = 0;
        publish(handle.chip, line);
    }
}

// Edges count in logical terms: on an active-low line a level going from 1 to 0 is a rising edge.
// Runs under m_mutex, so the send must not wait for a slow reader.
void GpioChips::raiseEdge(Line &l, int oldLevel, int newLevel) {
    if (!l.eventFd || oldLevel == newLevel)
        return;
    bool rising = (l.activeLow ? !newLevel : newLevel) != 0;
    uint32_t want = rising ? GPIOEVENT_REQUEST_RISING_EDGE : GPIOEVENT_REQUEST_FALLING_EDGE;
    if (!(l.eventFlags & want))
        return;
    gpioevent_data event{};
    event.timestamp = monotonicNs();
    event.id = rising ? GPIOEVENT_EVENT_RISING_EDGE : GPIOEVENT_EVENT_FALLING_EDGE;
    // The kernel keeps a bounded queue too: a reader that never reads loses events.
    [[maybe_unused]] auto n = ::send(l.eventFd.get(), &event, sizeof event, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void GpioChips::tell(const Changes &changes) {
    if (changes.empty())
        return;
    // The copied pointers keep the listeners alive during the calls, and a listener added
    // meanwhile hears only later changes.
    std::vector<std::shared_ptr<GpioListener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners = m_listeners;
    }
    for (const auto &[chip, line, value] : changes)
        for (const auto &listener : listeners)
            listener->lineChanged(chip, line, value);
}

// Gives the level itself, not inverted for active-low lines, or -1 if there is no such line.
int GpioChips::value(int chip, int line) const {
    if (!valid(chip, line))
        return -1;
    std::lock_guard lock(m_mutex);
    return at(chip, line).level();
}

bool GpioChips::isOutput(int chip, int line) const {
    if (!valid(chip, line))
        return false;
    std::lock_guard lock(m_mutex);
    return at(chip, line).output;
}

// Sets what the board puts on a line; any nonzero value counts as 1. False means only that the
// line does not exist.
bool GpioChips::drive(int chip, int line, int value) {
    if (!valid(chip, line))
        return false;
    Changes changes;
    {
        std::lock_guard lock(m_mutex);
        Line &l = at(chip, line);
        int old = l.level();
        l.boardLevel = value ? 1 : 0;
        // While a client drives the line as an output, the board's value is just remembered: no
        // event, no call to listeners.
        if (l.output || old == l.level())
            return true;
        publish(chip, line);
        raiseEdge(l, old, l.level());
        changes.push_back({chip, line, l.level()});
    }
    tell(changes);
    return true;
}

void GpioChips::addListener(std::shared_ptr<GpioListener> listener) {
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(std::move(listener));
}

void GpioChips::registerCommands(ControlServer &control) {
    // The handler keeps a pointer to this object, which must therefore outlive the handler's use.
    control.registerCommand("gpio", [this](const std::vector<std::string> &a) -> std::string {
        // gpio get <chip> <line> | gpio set <chip> <line> <0|1> | gpio changes <chip> <line>
        if (a.size() < 3)
            return usage("gpio get|set|changes <chip> <line> [value]");
        auto chip = text::number(a[1], 0, kChips - 1);
        auto line = text::number(a[2], 0, kLines - 1);
        if (!chip || !line)
            return "error no such line";
        if (a[0] == "get" && a.size() == 3) {
            std::lock_guard lock(m_mutex);
            const Line &l = at(int(*chip), int(*line));
            return "ok " + std::to_string(l.level()) + (l.output ? " out" : " in");
        }
        if (a[0] == "changes" && a.size() == 3) {
            std::lock_guard lock(m_mutex);
            // The current time comes first so that a caller can work out ages: "ok 5200 100:1
            // 4800:0" says that the line went to 0 400 ms ago.
            std::string answer = "ok " + std::to_string(monotonicNs() / 1000000);
            for (const auto &[ms, level] : at(int(*chip), int(*line)).changes)
                answer += " " + std::to_string(ms) + ":" + std::to_string(level);
            return answer;
        }
        if (a[0] == "set" && a.size() == 4) {
            auto value = text::number(a[3], 0, 1);
            if (!value)
                return "error value must be 0 or 1";
            // Called without the lock, which drive() takes itself. The answer is "ok" even if an
            // output hides the value.
            drive(int(*chip), int(*line), int(*value));
            return "ok";
        }
        return usage("gpio get|set|changes <chip> <line> [value]");
    });
}

} // namespace sim
