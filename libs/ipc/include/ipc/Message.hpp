#pragma once
// The message that travels on every IPC queue, its type codes and the
// address rule by which the hub routes data messages.
#include <cstddef>
#include <cstdint>

// Address of a process: device-type code in bits 47..16, index in bits 15..0.
typedef uint64_t IpcAddress;

enum IpcMsgType : uint32_t {
    eIpcMsg_data = 1,                // binary command message
    eIpcMsg_text = 2,                // one command line in text form
    eIpcMsg_addressRequest = 0x8000, // server asks for the client's address
    eIpcMsg_address = 0x8001,        // client's address (64-bit payload)
    eIpcMsg_close = 0x8002,          // client closes its pair
    eIpcMsg_deprecated = 0x8003,     // client marks its pair deprecated
    eIpcMsg_handleRequest = 0x8004,  // on pair 0 only
    eIpcMsg_handle = 0x8005,         // handle assignment (32-bit payload, 0 = none free)
    eIpcMsg_serverStopped = 0x8006,
    eIpcMsg_pid = 0x8007,     // client's process id (32-bit payload)
    eIpcMsg_invalid = 0x8008, // never valid
};

constexpr uint32_t IPC_HEADER_SIZE = 128;
constexpr uint32_t IPC_PAYLOAD_MAX = 1400;
constexpr uint32_t IPC_MSG_MAX = IPC_HEADER_SIZE + IPC_PAYLOAD_MAX; // 1528
constexpr long IPC_QUEUE_DEPTH = 20;                                // messages per queue
constexpr uint32_t IPC_PAIR_COUNT = 11;                             // pair 0 (requests) and handles 1..10
constexpr uint32_t IPC_RING_SIZE = 65536;                           // bytes of one send ring
// Held by a pair whose client announced no address: above 48 bits, so only
// destination 0 or this exact value reaches it.
constexpr IpcAddress IPC_ADDRESS_NONE = 0x0001000000000001ULL;

struct ipc_msg_t {
    uint32_t length;        // payload bytes, 0..1400
    uint32_t type;          // IpcMsgType
    IpcAddress source;      // sender of a data message, 0 in control messages
    IpcAddress destination; // routing target of a data message (0 = everybody else)
    uint8_t reserved[40];   // zero
    uint8_t context[64];    // requester context, copied from a request into its answer
    uint8_t payload[IPC_PAYLOAD_MAX];
};
static_assert(sizeof(ipc_msg_t) == IPC_MSG_MAX);
static_assert(offsetof(ipc_msg_t, destination) == 16);
static_assert(offsetof(ipc_msg_t, context) == 64);
static_assert(offsetof(ipc_msg_t, payload) == IPC_HEADER_SIZE);

// Bytes of msg on a queue: header plus payload. The length must be bounded
// (ipc_checkReceived) before this is trusted.
inline size_t ipc_msgSize(const ipc_msg_t &msg) {
    return IPC_HEADER_SIZE + msg.length;
}

// A zeroed control message of the given type with an optional 32- or 64-bit value.
ipc_msg_t ipc_controlMsg(uint32_t type);
ipc_msg_t ipc_controlMsg32(uint32_t type, uint32_t value);
ipc_msg_t ipc_controlMsg64(uint32_t type, uint64_t value);

// The sender of a control message: a client writes its process id at the
// start of the header's context (bytes 64..67). The hub tells from it who
// asked for a pair and who names itself on one, takes an announcement or a
// close on a pair only from the process the pair belongs to, and names the
// process it refuses. 0: the sender did not say (a client of the older
// handshake).
void ipc_setSender(ipc_msg_t &msg, uint32_t pid);
uint32_t ipc_senderPid(const ipc_msg_t &msg);

// What a handle assignment (0x8005) tells the client that read it on the
// pair it has open (openHandle; 0 is the request pair). Every client of the
// hub reads its answers through this one rule:
// - on the request pair, answers are interchangeable: any answer with a
//   handle hands that pair to the client that read it (take); one of 0 says
//   no pair is free (askAgain);
// - on a client's own pair, an assignment of no handle that names the
//   client says that another live process holds the pair (refused); one that
//   names another process was meant for a client that announced itself there
//   wrongly, and is dropped (notMine);
// - anything else is invalid (a handle out of range, or a handle on a pair
//   already given).
enum class ipc_answer_e { take, askAgain, refused, notMine, invalid };
ipc_answer_e ipc_readAnswer(const ipc_msg_t &msg, uint32_t openHandle, uint32_t ownPid, uint32_t &handle);

// Reads the 32- or 64-bit value at the start of the payload; false when the
// message is shorter than that.
bool ipc_payloadU32(const ipc_msg_t &msg, uint32_t &value);
bool ipc_payloadU64(const ipc_msg_t &msg, uint64_t &value);

// Why a received message cannot be used, or nullptr when it is sound: the
// header must be complete and the payload length at most 1400 and within
// the bytes actually received.
const char *ipc_checkReceived(const ipc_msg_t &msg, long received);

// The routing rule: destination d reaches address a when either is 0 or both
// are equal; otherwise, when both fit in 48 bits, the type parts must be
// equal or one of them 0, and likewise the index parts.
bool ipc_matchAddress(IpcAddress destination, IpcAddress address);

// Address from its two 32-bit words, as some callers hold it.
inline IpcAddress ipc_address(uint32_t low, uint32_t high) {
    return (uint64_t(high) << 32) | low;
}
