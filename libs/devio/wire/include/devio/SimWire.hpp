#pragma once
// The wire format between the device-I/O layer and vorn-sim.
//
// Every device node of the simulator is a Unix SOCK_SEQPACKET socket. One
// request is one packet: a WireRequest, then argLen bytes of the ioctl's
// argument structure exactly as the kernel defines it, then dataLen bytes of
// data the structure points at (transmit buffers, written bytes). The answer
// is one packet: a WireReply, the argument structure as the ioctl leaves it,
// then the data to copy back (receive buffers, read bytes). New descriptors
// (GPIO line handles and edge-event lines) travel as SCM_RIGHTS.
#include <cstdint>

namespace devio::wire {

enum class Op : uint32_t { Ioctl = 1, Read = 2, Write = 3 };

struct Request {
    uint32_t op;       // Op
    uint32_t argLen;   // bytes of the argument structure that follow
    uint64_t request;  // ioctl request number (Ioctl), byte count (Read)
    uint32_t dataLen;  // bytes of data after the argument structure
    uint32_t reserved; // 0
};

struct Reply {
    int32_t result;   // what the call returns
    int32_t error;    // errno when result < 0
    uint32_t argLen;  // bytes of the argument structure that follow
    uint32_t dataLen; // bytes of data after it
};

// Largest packet either side sends (argument structure and data included).
constexpr uint32_t kMaxPacket = 72 * 1024;
// Largest data part of one request or answer.
constexpr uint32_t kMaxData = 64 * 1024;

} // namespace devio::wire
