#include "sharc/PacedClock.hpp"

#include "sharc/McdataLayout.hpp"

#include <algorithm>
#include <chrono>

namespace sharc {

PacedClock::PacedClock(Passes passes, unsigned stallMs, WallUs wallUs)
    : m_passes(std::move(passes)), m_stallMs(stallMs), m_wallUs(std::move(wallUs)) {
    if (!m_wallUs)
        m_wallUs = [] {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count());
        };
}

std::uint64_t PacedClock::nowMs() {
    std::lock_guard lock(m_mutex);
    return m_us / 1000;
}

void PacedClock::pollPause() {
    systemClock().pollPause();
    advance(0);
}

void PacedClock::sleepMs(unsigned ms) {
    systemClock().sleepMs(ms);
    advance(1000ull * ms);
}

void PacedClock::advance(std::uint64_t askedUs) {
    const std::optional<std::uint64_t> passes = m_passes();
    const std::uint64_t wallNow = m_wallUs();
    std::lock_guard lock(m_mutex);
    std::uint64_t step = 0;
    bool moved = !m_started;
    if (m_started) {
        const std::uint64_t wallUs = wallNow - m_wall;
        if (!passes.has_value()) {
            step = wallUs;
            moved = true;
        } else if (*passes != m_lastPasses) {
            // The count may be 32 bits wide (the window's word): compare the
            // difference, not the values.
            const std::uint64_t made = static_cast<std::uint32_t>(*passes - m_lastPasses);
            step = std::min({wallUs, made * kIdlePauseUs, 2 * kIdlePauseUs});
            moved = true;
        } else if (m_stallMs != 0 && wallUs >= 1000ull * m_stallMs) {
            step = wallUs;
            moved = true;
        }
    }
    if (moved) {
        m_started = true;
        m_wall = wallNow;
        if (passes.has_value())
            m_lastPasses = *passes;
    }
    m_us += std::max(askedUs, step);
}

PacedClock::Passes windowPasses(Window window) {
    return [window]() -> std::optional<std::uint64_t> {
        if (!window.valid() || window.load(kSimMarkOffset) != kSimMark)
            return std::nullopt;
        return window.load(kSimPassesOffset);
    };
}

} // namespace sharc
