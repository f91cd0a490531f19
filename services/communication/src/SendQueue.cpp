/*
 * Keeps blocks in arrival order with a byte total and an offset into the front one, so partial
 * sends resume where they stopped.
 */
#include "SendQueue.hpp"

namespace comm {

bool SendQueue::push(const uint8_t *data, size_t length, uint64_t nowMs) {
    if (m_bytes + length > kMaxBytes)
        return false;
    m_blocks.push_back(Block{std::vector<uint8_t>(data, data + length), nowMs});
    m_bytes += length;
    return true;
}

void SendQueue::written(size_t n) {
    m_written += n;
    if (m_written >= m_blocks.front().data.size())
        dropFront();
}

void SendQueue::dropFront() {
    // A block counts in full until it leaves: with 300 of 1000 bytes written, m_bytes still
    // includes 1000.
    m_bytes -= m_blocks.front().data.size();
    m_blocks.pop_front();
    m_written = 0;
}

bool SendQueue::behind(uint64_t nowMs) const {
    return !m_blocks.empty() && nowMs - m_blocks.front().queuedMs > kMaxDelayMs;
}

void SendQueue::clear() {
    m_blocks.clear();
    m_bytes = 0;
    m_written = 0;
}

} // namespace comm
