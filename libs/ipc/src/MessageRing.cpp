/*
 * Stores messages back to back as bytes, with no separators: pop finds the payload's end from the
 * length in the header it has just copied out. The read and write positions are equal both when
 * empty and when full, so m_count alone tells these apart.
 */
#include "ipc/MessageRing.hpp"

#include <algorithm>
#include <cstring>

#include "log/Assert.hpp"

namespace ipc {

bool MessageRing::push(const ipc_msg_t &msg) {
    const uint32_t dataLen = uint32_t(ipc_msgSize(msg));
    if (msg.length > IPC_PAYLOAD_MAX || dataLen > free())
        return false;
    copyIn(&msg, dataLen);
    // copyIn moves only the write position, so the count is raised here; copyOut lowers it itself.
    m_count += dataLen;
    return true;
}

bool MessageRing::pop(ipc_msg_t &msg) {
    if (m_count == 0)
        return false;
    uint32_t len = IPC_HEADER_SIZE;
    if (!LIB_ASSERT(len <= size())) {
        clear();
        return false;
    }
    copyOut(&msg, len);
    len = msg.length;
    // The header has already left the count, so size() covers only what follows it. On failure msg
    // keeps that header.
    if (!LIB_ASSERT(len <= size()) || !LIB_ASSERT(len <= IPC_PAYLOAD_MAX)) {
        clear();
        return false;
    }
    copyOut(msg.payload, len);
    return true;
}

void MessageRing::clear() {
    m_read = m_write = m_count = 0;
    m_data.fill(0);
}

void MessageRing::copyIn(const void *src, uint32_t len) {
    const auto *bytes = static_cast<const uint8_t *>(src);
    // With m_write at 65500, a 128-byte copy puts 36 bytes at the end and 92 at the start.
    const uint32_t first = std::min(len, IPC_RING_SIZE - m_write);
    std::memcpy(&m_data[m_write], bytes, first);
    std::memcpy(&m_data[0], bytes + first, len - first);
    m_write = (m_write + len) % IPC_RING_SIZE;
}

void MessageRing::copyOut(void *dst, uint32_t len) {
    auto *bytes = static_cast<uint8_t *>(dst);
    const uint32_t first = std::min(len, IPC_RING_SIZE - m_read);
    std::memcpy(bytes, &m_data[m_read], first);
    std::memcpy(bytes + first, &m_data[0], len - first);
    m_read = (m_read + len) % IPC_RING_SIZE;
    m_count -= len;
}

} // namespace ipc
