#pragma once
// Builds '#' command lines from the bytes of a serial port. Lines may arrive
// in pieces over several reads; a partial line is kept until its line feed.
//   - outside a line every byte but '#' is dropped;
//   - '#' (re)starts a line, carriage returns are ignored;
//   - a byte outside printable ASCII discards the line;
//   - a line that reaches 1399 characters without a line feed is discarded;
//   - a line feed completes the line: its characters, the line feed and a
//     terminating NUL go to the sink (length = characters + 2).
#include <cstddef>
#include <cstdint>
#include <functional>

namespace comm {

class SerialLineAssembler {
public:
    static constexpr size_t kLineBuffer = 1400;
    static constexpr size_t kMaxLine = kLineBuffer - 1;
    using Sink = std::function<void(const char *line, size_t length)>;

    void feed(const uint8_t *data, size_t length, const Sink &sink);
    void reset() { m_len = 0; }

private:
    char m_line[kLineBuffer + 1] = {};
    size_t m_len = 0; // 0: no line open
};

} // namespace comm
