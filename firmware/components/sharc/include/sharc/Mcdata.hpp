#pragma once
// The SHARC parameter mailboxes: one 304-byte parameter block moves per
// request, guarded by a handshake word and a check value. The operations take
// no lock: callers hold MCDATA_paramMutex around a whole request, its retries
// and any reset.
#include "sharc/CheckValue.hpp"
#include "sharc/Clock.hpp"
#include "sharc/McdataLayout.hpp"
#include "sharc/Window.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace sharc {

// Result codes of the mailbox operations.
enum McdataResult : int {
    kMcOk = 0,
    kMcDspError = 1,
    kMcBadStage = 2,
    kMcBusy = 3,
    kMcTimeout = 5,
    kMcBadCheck = 6,
};

inline constexpr unsigned kDefaultTimeoutMs = 100;

// Requests through the two mailboxes of one window. Without a window (not
// yet attached) every request fails as unanswered.
class Mailboxes {
public:
    Mailboxes() = default;
    Mailboxes(Window window, Clock &clock) : window_(window), clock_(&clock) {}
    void attach(Window window, Clock &clock) {
        window_ = window;
        clock_ = &clock;
    }

    int setParam(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block,
                 unsigned timeoutMs = kDefaultTimeoutMs);
    int getParam(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *out);
    int resetMailbox(std::uint32_t stage);

    const Window &window() const { return window_; }
    Clock &clock() const { return *clock_; }

private:
    void post(std::size_t mailbox);
    void release(std::size_t mailbox);
    int await(std::size_t mailbox, unsigned timeoutMs);

    Window window_;
    Clock *clock_ = &systemClock();
};

// Multi-core event log. The level of a line follows the event's severity.
int eventLevel(std::uint32_t severity);
std::string formatEvent(long long time, std::string_view source, std::string_view text);

// One event taken from a core's event-log fields.
struct CoreEvent {
    std::uint64_t cycles = 0;
    std::uint32_t severity = 0;
    std::string text;
};

// Copies a core's pending event and clears its pending word; false when none waits.
bool takeCoreEvent(const Window &window, unsigned core, CoreEvent &event);

// Turns a core's cycle counter into the time value of its log lines.
class CoreEventClock {
public:
    explicit CoreEventClock(std::uint64_t coreHz = 500000000) : coreHz_(coreHz) {}
    long long timeOf(unsigned core, std::uint64_t cycles, std::uint64_t nowMs);

private:
    std::uint64_t coreHz_;
    bool started_[2] = {false, false};
    std::uint64_t offset_[2] = {0, 0};
};

} // namespace sharc

// The process-wide window and the device firmware's entry points over it.
// The audio start-up maps the window and attaches it once.
void MCDATA_attach(std::uint8_t *window, std::size_t size, sharc::Clock &clock = sharc::systemClock());
bool MCDATA_attached();
sharc::Mailboxes &MCDATA_mailboxes();
const sharc::Window &MCDATA_window();

// The SHARC mutex: held by every caller across a whole request.
extern std::mutex MCDATA_paramMutex;

int MCDATA_setParam(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block);
int MCDATA_setParamStage0(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block);
int MCDATA_setParamStage1(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block);
int MCDATA_setParamStage2(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block, unsigned timeoutMs);
int MCDATA_getParam(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *out);
int MCDATA_getParamStage0(std::uint32_t channel, std::uint32_t type, std::uint8_t *out);
int MCDATA_getParamStage1(std::uint32_t channel, std::uint32_t type, std::uint8_t *out);
int MCDATA_resetMailbox(std::uint32_t stage);
int MCDATA_logEvent(std::uint32_t severity, const char *text);
void MCDATA_logShutdownTimeouts();
// Relays a waiting event of core 0 or 1 to the log ("SH0", "SH1"); true when one was relayed.
bool MCDATA_relayCoreEvent(unsigned core);
