#pragma once
// The bounded send queue of one network connection. The IPC listener thread
// only appends to it; the connection's own writer drains it. A client that
// stops reading fills it: once it holds more than kMaxBytes, or its oldest
// block has waited longer than kMaxDelayMs, the connection is to be closed,
// so one slow client costs the others nothing and memory stays bounded.
// Not thread-safe: its owner guards it with the connection's send mutex.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace comm {

class SendQueue {
public:
    static constexpr size_t kMaxBytes = 256 * 1024;
    static constexpr uint64_t kMaxDelayMs = 2000;

    // Appends a copy of the block taken at nowMs; false (nothing appended)
    // when it would hold more than kMaxBytes.
    bool push(const uint8_t *data, size_t length, uint64_t nowMs);

    bool empty() const { return m_blocks.empty(); }
    size_t bytes() const { return m_bytes; }
    size_t blocks() const { return m_blocks.size(); }

    // The part of the oldest block not yet written.
    const uint8_t *frontData() const { return m_blocks.front().data.data() + m_written; }
    size_t frontLeft() const { return m_blocks.front().data.size() - m_written; }
    // Marks n more bytes of the oldest block written; drops it once whole.
    void written(size_t n);
    // Drops the oldest block (a failed send).
    void dropFront();

    // Whether the oldest block has waited longer than kMaxDelayMs at nowMs.
    bool behind(uint64_t nowMs) const;

    void clear();

private:
    struct Block {
        std::vector<uint8_t> data;
        uint64_t queuedMs;
    };
    std::deque<Block> m_blocks;
    size_t m_bytes = 0;
    size_t m_written = 0; // of the front block
};

} // namespace comm
