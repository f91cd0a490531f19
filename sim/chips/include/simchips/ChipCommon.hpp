#pragma once
// Helpers shared by the simulated chips on the board buses: control-text
// parsing, a time-stamped log of what the firmware sent, and injected faults.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace simchips {

// A decimal or 0x-prefixed hexadecimal integer within [min, max].
std::optional<int64_t> number(const std::string &text, int64_t min, int64_t max);
// The i-th argument as a number, nullopt when absent or malformed.
std::optional<int64_t> arg(const std::vector<std::string> &args, size_t i, int64_t min, int64_t max);

// Bytes as lower-case hexadecimal without separators.
std::string hex(const std::vector<uint8_t> &bytes);
std::string hex(const uint8_t *bytes, size_t length);

// Microseconds since the simulator started (one clock for every chip log).
uint64_t nowUs();

// The last entries of what a chip received, each with its arrival time.
class ChipLog {
public:
    explicit ChipLog(size_t depth = 4096) : m_depth(depth) {}
    void add(std::string text);
    // One line: "ok" and the entries as "<us> <text>", separated by "; ".
    std::string dump() const;
    std::vector<std::string> entries() const;
    void clear() { m_entries.clear(); }
    size_t size() const { return m_entries.size(); }

private:
    size_t m_depth;
    std::deque<std::string> m_entries;
};

// Injected faults: the next `fail` messages fail the transfer, the next
// `garbage` answers are scrambled.
struct Faults {
    int fail = 0;
    int garbage = 0;
    // Consumes one pending fault of the kind; true when there was one.
    static bool take(int &pending) {
        if (pending <= 0)
            return false;
        --pending;
        return true;
    }
    // Handles "fault none|fail|garbage [count]"; the answer text.
    std::string control(const std::vector<std::string> &args, size_t first);
};

} // namespace simchips
