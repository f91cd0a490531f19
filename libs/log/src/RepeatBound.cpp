/*
 * Bounds how often a repeated log text is written: the first few lines of a text pass, later ones
 * are only counted, and the count comes out as one summary line. Texts count as the same when they
 * come from the same call site and differ only in their numbers. The methods put lines into a
 * caller's vector under the mutex and write nothing themselves, as flushRepeats shows by logging
 * after the lock is released. Windows are ended by admit and expire, while flush says what is
 * still held and empties the table.
 */
#include "log/RepeatBound.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>

#include "Line.hpp"
#include "log/Logger.hpp"

namespace orvex::log {

namespace {

// The counts of texts whose second is over are looked for at most this often.
constexpr uint64_t kSweepMs = 50;

// The signed difference keeps this right when the counter wraps, as long as the two times lie less
// than 2^63 apart: now 5 and a deadline of 2^64 - 10 give 15, so it is reached.
bool reached(uint64_t now, uint64_t deadline) {
    return static_cast<int64_t>(now - deadline) >= 0;
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::atomic<ClockSource> g_clock{nullptr};

} // namespace

// "fd 12 at 0x7f3a" becomes "fd # at 0x#". Looking ahead stays inside the text, since the
// terminating null fails a test before the next byte is read.
std::string RepeatBound::shape(const char *text) {
    std::string out;
    const size_t n = std::strlen(text);
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && isHex(text[i + 2])) {
            out += "0x#";
            for (i += 2; i < n && isHex(text[i]); ++i) {
            }
        } else if (isDigit(text[i])) {
            out += '#';
            for (; i < n && isDigit(text[i]); ++i) {
            }
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string RepeatBound::summary(const std::string &text, size_t repeated) {
    return text + " \u2026 repeated " + std::to_string(repeated) + " times";
}

void RepeatBound::admit(const void *site, int level, const char *text, uint64_t nowMs, std::vector<Line> &out) {
    std::string key(sizeof site, '\0');
    std::memcpy(key.data(), &site, sizeof site);
    key += shape(text);

    std::lock_guard lock(m_mutex);
    forgetIfForked();
    expireLocked(nowMs, out);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        if (m_entries.size() >= kMaxTexts) {
            // Ages are compared, not start times, so a wrapped clock does not matter. A restarted
            // window counts from its restart.
            auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [nowMs](const auto &a, const auto &b) {
                return nowMs - a.second.windowMs > nowMs - b.second.windowMs;
            });
            if (oldest->second.held > 0)
                out.push_back(Line{oldest->second.level, summary(oldest->second.text, oldest->second.held)});
            m_entries.erase(oldest);
        }
        if (m_entries.empty())
            m_nextExpiryMs = nowMs + kWindowMs;
        m_entries.emplace(std::move(key), Entry{level, text, nowMs, 1, 0});
        out.push_back(Line{level, text});
        return;
    }
    Entry &e = it->second;
    // The summary shows the latest text and level, not the first.
    e.level = level;
    e.text = text;
    if (e.written < kBurst) {
        ++e.written;
        out.push_back(Line{level, text});
        return;
    }
    ++e.held;
}

void RepeatBound::expire(uint64_t nowMs, std::vector<Line> &out) {
    std::lock_guard lock(m_mutex);
    forgetIfForked();
    expireLocked(nowMs, out);
}

// Needs m_mutex, and runs before the entries are used: their held counts go unsaid.
void RepeatBound::forgetIfForked() {
    if (!m_forget)
        return;
    m_forget = false;
    m_entries.clear();
    m_nextExpiryMs = 0;
}

void RepeatBound::expireLocked(uint64_t nowMs, std::vector<Line> &out) {
    if (m_entries.empty() || !reached(nowMs, m_nextExpiryMs))
        return;
    uint64_t next = nowMs + kWindowMs;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry &e = it->second;
        if (reached(nowMs, e.windowMs + kWindowMs)) {
            if (e.held == 0) {
                it = m_entries.erase(it); // quiet for a second: forgotten
                continue;
            }
            // Still repeating (or just stopped): its count, and a second in
            // which it is only counted.
            out.push_back(Line{e.level, summary(e.text, e.held)});
            e.windowMs = nowMs;
            // The burst counts as used up, so a text that keeps repeating yields one summary a
            // window. Only a window with nothing held forgets it and allows a new burst.
            e.written = kBurst;
            e.held = 0;
        }
        if (!reached(e.windowMs + kWindowMs, next))
            next = e.windowMs + kWindowMs;
        ++it;
    }
    // The later of the two: if the earliest window ends in 10 ms, the next sweep still waits 50.
    m_nextExpiryMs = reached(next, nowMs + kSweepMs) ? next : nowMs + kSweepMs;
}

void RepeatBound::flush(std::vector<Line> &out) {
    std::lock_guard lock(m_mutex);
    forgetIfForked();
    for (const auto &[key, e] : m_entries) {
        if (e.held > 0)
            out.push_back(Line{e.level, summary(e.text, e.held)});
    }
    m_entries.clear();
}

void setClockSource(ClockSource source) {
    g_clock.store(source);
}

uint64_t clockMs() {
    if (ClockSource source = g_clock.load())
        return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

RepeatBound &processBound() {
    // Never destroyed: threads may log while the process exits.
    static auto *bound = new RepeatBound();
    return *bound;
}

void flushRepeats() {
    if (InsideLog::here())
        return;
    const InsideLog inside;
    std::vector<RepeatBound::Line> out;
    processBound().flush(out);
    // Without a logger the counts are lost, as flush has already cleared them.
    if (const LineRef logger; logger) {
        for (const auto &line : out)
            logger->log(line.level, line.text.c_str());
    }
}

} // namespace orvex::log
