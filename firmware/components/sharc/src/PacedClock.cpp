#include "sharc/PacedClock.hpp"

#include "sharc/McdataLayout.hpp"

#include <algorithm>
#include <chrono>

namespace sharc {
namespace {

// A simulator whose loop made no pass for this long has ended.
constexpr unsigned kWindowStallMs = 5000;

} // namespace

PacedClock::PacedClock(Passes passes, unsigned stallMs, WallUs wallUs, std::uint64_t pauseUs, SleepMs sleep)
    : m_passes(std::move(passes)), m_stallMs(stallMs), m_wallUs(std::move(wallUs)), m_pauseUs(pauseUs),
      m_sleep(std::move(sleep)) {
    if (!m_sleep)
        m_sleep = [](unsigned ms) { systemClock().sleepMs(ms); };
    if (!m_wallUs)
        m_wallUs = [] {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count());
        };
}

std::uint64_t PacedClock::nowMs() {
    return advance(0) / 1000;
}

void PacedClock::pollPause() {
    systemClock().pollPause();
    advance(0);
}

void PacedClock::sleepMs(unsigned ms) {
    std::uint64_t untilUs = 0;
    {
        std::lock_guard lock(m_mutex);
        untilUs = m_us + 1000ull * ms;
    }
    // Outside the lock: other threads read the clock meanwhile.
    m_sleep(ms);
    advance(untilUs);
}

std::uint64_t PacedClock::advance(std::uint64_t atLeastUs) {
    std::lock_guard lock(m_mutex);
    // Both read under the lock: a reading taken before another thread's
    // move would lie behind it.
    const std::optional<std::uint64_t> passes = m_passes();
    const std::uint64_t wallNow = m_wallUs();
    if (!m_started) {
        m_started = true;
        m_wall = m_passWall = wallNow;
        m_counting = passes.has_value();
        m_lastPasses = passes.value_or(0);
        if (m_counting)
            m_us = std::max(m_us, atLeastUs);
        return m_us;
    }
    const std::uint64_t wallUs = wallNow > m_wall ? wallNow - m_wall : 0;
    std::uint64_t step = 0;
    bool moved = atLeastUs > m_us;
    // Where the clock follows the wall clock, a sleep's own wall time is
    // what counts: adding it on top would count again what the reads of
    // other threads already brought in while it slept.
    bool wallOnly = false;
    if (!passes.has_value()) {
        // No simulator: the wall clock.
        step = wallUs;
        moved = true;
        wallOnly = true;
        m_counting = false;
    } else if (!m_counting || *passes != m_lastPasses) {
        // The count may be 32 bits wide (the window's word): compare the
        // difference, not the values. A count that just appeared follows
        // the wall clock up to now, as the clock did before it.
        const std::uint64_t made = static_cast<std::uint32_t>(*passes - m_lastPasses);
        step = m_counting ? std::min({wallUs, made * m_pauseUs, 2 * m_pauseUs}) : wallUs;
        moved = true;
        m_counting = true;
        m_lastPasses = *passes;
        m_passWall = wallNow;
    } else if (m_stallMs != 0 && wallNow - m_passWall >= 1000ull * m_stallMs) {
        step = wallUs;
        moved = true;
        wallOnly = true;
    }
    if (moved)
        m_wall = wallNow;
    // Paced, a sleep ends no earlier than where the clock stood when it
    // began plus its length; the reads of other threads during it (and
    // this one) may have brought the clock further, and that is not added
    // to again.
    m_us = wallOnly ? m_us + step : std::max(m_us + step, atLeastUs);
    return m_us;
}

PacedClock::Passes windowPasses(Window window) {
    return [window]() -> std::optional<std::uint64_t> {
        if (!window.valid() || window.load(kSimMarkOffset) != kSimMark)
            return std::nullopt;
        return window.load(kSimPassesOffset);
    };
}

std::unique_ptr<PacedClock> windowClock(Window window, std::uint64_t pauseUs) {
    return std::make_unique<PacedClock>(windowPasses(window), kWindowStallMs, PacedClock::WallUs{}, pauseUs);
}

} // namespace sharc
