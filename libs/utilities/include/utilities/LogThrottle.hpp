#pragma once
// Lets a repeating failure be logged once and then at most once per interval:
// the first call after a quiet spell is allowed, later ones only when the
// interval has passed since the last allowed one. The caller passes the time,
// so tests step it. The lines held back are counted, so the next line said
// can tell how many there were.
#include <cstdint>
#include <optional>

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

// A failure that comes and goes, told as spells: a spell is said when it
// begins, again at most once per reminder interval while it lasts, and once
// more when it is over. It is over after a quiet time without a failure, not
// at the first try that works: a failure that comes every other try is one
// spell, not a line for each time. Each line after the first gives the count
// of failures since the line before. The caller passes the time.
class FailureSpell {
public:
    enum class say_e { nothing, begins, goesOn, ended };

    FailureSpell(uint64_t reminderMs, uint64_t quietMs) : m_reminderMs(reminderMs), m_quietMs(quietMs) {}

    // A failure at nowMs: begins (a new spell), goesOn (the reminder is due) or nothing.
    say_e failed(uint64_t nowMs) {
        ++m_unsaid;
        m_lastFailureMs = nowMs;
        if (!m_open) {
            m_open = true;
            return said(nowMs, say_e::begins);
        }
        return nowMs - m_saidMs >= m_reminderMs ? said(nowMs, say_e::goesOn) : say_e::nothing;
    }
    // A try that worked at nowMs: ended once the quiet time has passed since
    // the spell's last failure, else nothing.
    say_e worked(uint64_t nowMs) {
        if (!m_open || nowMs - m_lastFailureMs < m_quietMs)
            return say_e::nothing;
        m_open = false;
        return said(nowMs, say_e::ended);
    }
    // The failures told by the line now due: those since the line before.
    uint64_t count() const { return m_told; }
    // How long the open spell lasts from nowMs if no failure comes; nothing
    // when none is open. A caller that waits passes this to say its end in time.
    std::optional<uint64_t> leftMs(uint64_t nowMs) const {
        if (!m_open)
            return std::nullopt;
        const uint64_t quiet = nowMs - m_lastFailureMs;
        return quiet >= m_quietMs ? 0 : m_quietMs - quiet;
    }

private:
    say_e said(uint64_t nowMs, say_e what) {
        m_saidMs = nowMs;
        m_told = m_unsaid;
        m_unsaid = 0;
        return what;
    }

    uint64_t m_reminderMs;
    uint64_t m_quietMs;
    bool m_open = false;
    uint64_t m_saidMs = 0;
    uint64_t m_lastFailureMs = 0;
    uint64_t m_unsaid = 0; // failures since the last line
    uint64_t m_told = 0;
};

} // namespace orvex
