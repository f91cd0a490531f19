#include "StreamAssembler.hpp"

#include <algorithm>

#include "command/cmdstr.hpp"
#include "log/Log.hpp"

namespace comm {

namespace {

// Whether the bytes at p (at least StreamAssembler::kRecordHead of them) are
// the head of a new binary block rather than a record: a start byte that is
// not '#', idc type 0, reserved bytes 0, and a destination device type that
// the name table knows.
bool startsBlock(const uint8_t *p) {
    if (p[0] == '#' || p[1] != 0 || p[2] != 0 || p[3] != 0)
        return false;
    uint32_t type =
        static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 | static_cast<uint32_t>(p[6]) << 8 | p[7];
    return std::string_view(cmdstr_deviceName(type)) != "UNKNOWN";
}

} // namespace

void StreamAssembler::feed(const uint8_t *data, size_t length, const Sink &sink) {
    size_t pos = 0;
    while (pos < length) {
        if (m_skip != Skip::none) {
            // Drop the rest of an overlong line (a line feed ends it) or of
            // bytes that start no block; a '#' starts a new line.
            const bool lineFeedEnds = m_skip == Skip::overlongText;
            const uint8_t *end = data + length;
            const uint8_t *stop =
                std::find_if(data + pos, end, [&](uint8_t c) { return c == '#' || (lineFeedEnds && c == '\n'); });
            if (stop == end)
                return;
            pos = static_cast<size_t>(stop - data);
            if (*stop == '\n')
                ++pos;
            m_skip = Skip::none;
            continue;
        }
        // Never hold more than one block's worth: append at most what can still complete a block.
        size_t room = kMaxBinary + 1 - std::min(m_buf.size(), kMaxBinary + 1);
        size_t n = std::min(room, length - pos);
        m_buf.insert(m_buf.end(), data + pos, data + pos + n);
        pos += n;
        while (!m_buf.empty() && takeOne(sink)) {
        }
        if (m_buf.size() > kMaxBinary) {
            // Only reachable when takeOne could neither complete nor refuse a block.
            dropUntilHash(1);
        }
    }
}

bool StreamAssembler::takeOne(const Sink &sink) {
    if (m_skip != Skip::none)
        return false;
    return m_buf.front() == '#' ? takeText(sink) : takeBinary(sink);
}

bool StreamAssembler::takeText(const Sink &sink) {
    auto begin = m_buf.begin() + static_cast<std::ptrdiff_t>(m_scanned);
    auto lf = std::find(begin, m_buf.end(), static_cast<uint8_t>('\n'));
    if (lf == m_buf.end()) {
        m_scanned = m_buf.size();
        if (m_buf.size() > kMaxText) {
            log_warning("tcp line longer than %zu bytes dropped", kMaxText);
            ++m_dropped;
            m_buf.clear();
            m_scanned = 0;
            m_skip = Skip::overlongText;
        }
        return false;
    }
    size_t len = static_cast<size_t>(lf - m_buf.begin()) + 1;
    if (len > kMaxText) {
        log_warning("tcp line longer than %zu bytes dropped", kMaxText);
        ++m_dropped;
        consume(len);
        return true;
    }
    sink(m_buf.data(), len);
    consume(len);
    return true;
}

bool StreamAssembler::takeBinary(const Sink &sink) {
    if (m_buf.size() < 2)
        return false;
    if (m_buf[1] != 0) {
        // Not a command message: let the dispatcher refuse it, then resynchronise on the next '#'.
        auto hash = std::find(m_buf.begin() + 1, m_buf.end(), static_cast<uint8_t>('#'));
        size_t len = static_cast<size_t>(hash - m_buf.begin());
        sink(m_buf.data(), len);
        if (hash == m_buf.end()) {
            // The rest of it may follow in later segments: skip that too.
            m_buf.clear();
            m_scanned = 0;
            m_skip = Skip::untilHash;
            return false;
        }
        consume(len);
        return true;
    }
    size_t pos = kIdcHead + kMsgHead;
    if (m_buf.size() < pos)
        return false;
    bool wholeRecord = false;
    while (pos < m_buf.size()) {
        if (pos + kRecordHead > kMaxBinary)
            break; // no further record fits: the message is whole
        if (m_buf.size() - pos < kRecordHead)
            return false;
        if (startsBlock(m_buf.data() + pos))
            break; // the next block follows in the same segment
        size_t listLen = static_cast<size_t>(m_buf[pos + 6]) << 8 | m_buf[pos + 7];
        size_t next = pos + kRecordHead + listLen;
        if (next > kMaxBinary) {
            log_error("binary message longer than %zu bytes dropped", kMaxBinary);
            ++m_dropped;
            dropUntilHash(1);
            return true;
        }
        if (next > m_buf.size())
            return false;
        pos = next;
        wholeRecord = true;
    }
    // The received bytes end here. After at least one whole record that ends
    // the message; a header alone waits for its first record (or for the
    // head of the next block).
    if (pos == m_buf.size() && !wholeRecord)
        return false;
    sink(m_buf.data(), pos);
    consume(pos);
    return true;
}

void StreamAssembler::dropUntilHash(size_t from) {
    auto hash = std::find(m_buf.begin() + static_cast<std::ptrdiff_t>(std::min(from, m_buf.size())), m_buf.end(),
                          static_cast<uint8_t>('#'));
    if (hash == m_buf.end()) {
        m_buf.clear();
        m_scanned = 0;
        m_skip = Skip::untilHash;
        return;
    }
    consume(static_cast<size_t>(hash - m_buf.begin()));
}

void StreamAssembler::consume(size_t n) {
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(n));
    m_scanned = 0;
}

} // namespace comm
