#pragma once
// Lets a repeating failure be logged once and then at most once per interval:
// the first call after a quiet spell is allowed, later ones only when the
// interval has passed since the last allowed one. The caller passes the time,
// so tests step it. The lines held back are counted, so the next line said
// can tell how many there were.
#include <cstdint>

namespace orvex {

class LogThrottle {
public:
    explicit LogThrottle(uint64_t intervalMs) : m_intervalMs(intervalMs) {}

    // True when a line may be logged now.
    bool allow(uint64_t nowMs) {
        if (m_logged && nowMs - m_lastMs < m_intervalMs) {
            ++m_held;
            return false;
        }
        m_logged = true;
        m_lastMs = nowMs;
        return true;
    }
    // The failure is over: its next occurrence is logged at once.
    void reset() { m_logged = false; }
    // The lines held back since the last call; counting starts again.
    uint64_t takeHeld() {
        const uint64_t held = m_held;
        m_held = 0;
        return held;
    }

private:
    uint64_t m_intervalMs;
    uint64_t m_lastMs = 0;
    bool m_logged = false;
    uint64_t m_held = 0;
};

} // namespace orvex
