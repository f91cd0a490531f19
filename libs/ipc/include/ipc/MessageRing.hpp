#pragma once
// lib_cir_buffer: a 64 KiB ring of whole messages waiting for room in a
// queue. Each entry is the 128-byte header followed by the payload of the
// length the header gives; entries wrap at the end of the buffer. Both the
// client and the hub keep one per queue, so messages leave in the order
// they were placed.
#include <array>
#include <cstdint>

#include "ipc/Message.hpp"

namespace ipc {

class MessageRing {
public:
    MessageRing() = default;

    uint32_t size() const { return m_count; }                 // bytes in use
    uint32_t free() const { return IPC_RING_SIZE - m_count; } // bytes left
    bool empty() const { return m_count == 0; }

    // Appends msg (payload length already bounded by 1400); false when the
    // ring lacks room for the whole entry.
    bool push(const ipc_msg_t &msg);

    // Takes the oldest entry out into msg; false when the ring is empty or
    // its contents are inconsistent (then it is emptied).
    bool pop(ipc_msg_t &msg);

    // Forgets every entry.
    void clear();

private:
    void copyIn(const void *src, uint32_t len);
    void copyOut(void *dst, uint32_t len);

    std::array<uint8_t, IPC_RING_SIZE> m_data{};
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint32_t m_count = 0;
};

} // namespace ipc
