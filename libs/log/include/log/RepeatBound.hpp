#pragma once
// Bounds the lines that repeat. Any client on the network can make a process
// log the same complaint as fast as it sends bad input, from as many
// connections as it likes; on the device the log lives on flash. A text is
// known by its call site and its words: the numbers in it do not count, since
// the input chooses those (a message type, a length). The first kBurst lines of
// a text in a second are written in full; further ones are counted, and at
// most one line a second, "<text> … repeated N times", says how many were held
// back. A text that stops repeating ends with its count once its second is
// over. The bound is process-wide, so a new connection or a new sender of the
// same bad input does not start the count afresh.
//
// The caller passes the time, so tests step it; the process's front-ends
// (log/Log.hpp) take it from the clock set with setClockSource.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvex::log {

class RepeatBound {
public:
    static constexpr uint64_t kWindowMs = 1000;
    static constexpr unsigned kBurst = 10;
    // Texts followed at once; a text beyond them pushes out the one that
    // began its second longest ago (its count is written first).
    static constexpr size_t kMaxTexts = 256;

    struct Line {
        int level;
        std::string text;
    };

    // One line of `site` at nowMs. Appends to out what is to be written now:
    // the counts of texts whose second is over, then this line unless it is
    // held back.
    void admit(const void *site, int level, const char *text, uint64_t nowMs, std::vector<Line> &out);
    // Appends the counts of the texts whose second is over at nowMs.
    void expire(uint64_t nowMs, std::vector<Line> &out);
    // Appends every count still held back and forgets all texts.
    void flush(std::vector<Line> &out);

    // For the log's fork handlers: the bound's lock, held across a fork by
    // the forking thread and let go in the parent and in the child. It is
    // never held while a line is written.
    void holdForFork() { m_mutex.lock(); }
    void releaseAfterFork() { m_mutex.unlock(); }
    // The same in a forked child, which starts with no text of its parent's:
    // the parent's held lines are the parent's to count and say. They are
    // forgotten at the child's next use of the bound, not in the fork handler
    // (no memory is freed there).
    void releaseInChild() {
        m_forget = true;
        m_mutex.unlock();
    }

    // The text with every number taken out ("0x1F", "134", "-3" count as one).
    static std::string shape(const char *text);
    static std::string summary(const std::string &text, size_t repeated);

private:
    struct Entry {
        int level = 0;
        std::string text;      // the last line counted: the summary shows it
        uint64_t windowMs = 0; // start of the current second
        unsigned written = 0;  // lines written in full in it
        size_t held = 0;       // lines counted in it
    };
    void expireLocked(uint64_t nowMs, std::vector<Line> &out);
    void forgetIfForked();

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    uint64_t m_nextExpiryMs = 0; // no second ends before it
    bool m_forget = false;       // a forked child's texts are still its parent's
};

// The clock of the bound: milliseconds of CLOCK_MONOTONIC unless a source
// is set (the process's one monotonic clock sets it; nullptr restores it).
using ClockSource = uint64_t (*)();
void setClockSource(ClockSource source);
uint64_t clockMs();

// The bound of the process's front-ends; flushRepeats writes its held counts
// through the current logger (at the end of a process or of a test).
RepeatBound &processBound();
void flushRepeats();

} // namespace orvex::log
