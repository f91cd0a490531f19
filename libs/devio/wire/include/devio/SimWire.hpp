#pragma once
// The wire format between the device-I/O layer and vorn-sim.
//
// Every device node of the simulator is a Unix SOCK_SEQPACKET socket. One
// request is one packet: a Request, then argLen bytes of the ioctl's
// argument structure, then dataLen bytes of data the structure points at
// (transmit buffers, written bytes). The answer is one packet: a Reply, the
// argument structure as the ioctl leaves it, then the data to copy back
// (receive buffers, read bytes). New descriptors (GPIO line handles and
// edge-event lines) travel as SCM_RIGHTS.
//
// The firmware may be built for another architecture than the simulator (a
// 32-bit ARM program under emulation beside a 64-bit simulator), so nothing
// on the wire depends on the caller's word size: every field has a fixed
// width, and no address travels. An argument structure goes as the kernel
// defines it where that is the same on every architecture (GPIO, spidev
// settings, the kernel's termios, int); SPI_IOC_MESSAGE's transfers are such
// a structure, their buffer fields set to 1 (a buffer) or 0 (none) in place
// of addresses. Structures that hold a pointer or a long travel in a form of
// their own (I2cMessage, SmbusRequest, 64-bit values).
//
// Line values are also published in a page of shared memory (LinePage
// below), so a value read costs a memory read, as on the board, and no round
// trip: a granted line request (handle or edge-event line) carries a
// LineGrant as its answer's data, naming the page's generation and the
// request's owner number. An answer without one (an older simulator) leaves
// the client on the socket.
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// One received packet split into its parts (pointers into the packet).
template <typename Head> struct Packet {
    Head head{};
    const uint8_t *arg = nullptr;
    const uint8_t *data = nullptr;
};

// Splits a request or an answer; false when the packet is shorter than its
// head, longer than kMaxPacket, or its lengths do not add up to its size.
template <typename Head> bool split(const uint8_t *packet, size_t size, Packet<Head> &out) {
    if (packet == nullptr || size < sizeof(Head) || size > kMaxPacket)
        return false;
    std::memcpy(&out.head, packet, sizeof(Head));
    if (sizeof(Head) + size_t(out.head.argLen) + size_t(out.head.dataLen) != size)
        return false;
    out.arg = packet + sizeof(Head);
    out.data = out.arg + out.head.argLen;
    return true;
}

// ---- combined I2C transactions (I2C_RDWR) ----

// One message of an I2C_RDWR request on the wire, in order, one after the
// other as the request's argument. The kernel's struct i2c_msg ends with a
// pointer to the message's buffer, so its size is the caller's (12 bytes for
// a 32-bit program, 16 for a 64-bit one); this form carries no pointer. The
// bytes of the written messages follow, in order, as the request's data; the
// bytes of the read messages come back, in order, as the answer's data.
struct I2cMessage {
    uint16_t address;  // 7-bit address
    uint16_t flags;    // I2C_M_RD, ...
    uint16_t length;   // bytes to write or read
    uint16_t reserved; // 0
};

// ---- SMBus transfers (I2C_SMBUS) ----

// The argument of an I2C_SMBUS request on the wire (the kernel's structure
// holds a pointer to the data block instead): the data block, the kernel's
// union i2c_smbus_data, follows as the request's data when writing and as the
// answer's data when reading.
struct SmbusRequest {
    uint8_t readWrite; // I2C_SMBUS_READ 1, I2C_SMBUS_WRITE 0
    uint8_t command;   // the register pointer
    uint16_t reserved;
    uint32_t size; // I2C_SMBUS_BYTE, _BYTE_DATA, _WORD_DATA ...
};
constexpr uint32_t kSmbusBlockSize = 34; // union i2c_smbus_data

// ---- serial ports ----

// The kernel's struct termios as TCGETS and TCSETS* carry it (four 32-bit
// flag words, the line discipline, 19 control characters); the C library's
// struct termios begins with the same fields.
constexpr uint32_t kKernelTermiosSize = 36;

// ---- the line page ----

// Where the simulator publishes its line values, below the root.
constexpr const char *kLinePagePath = "/var/run/vorn-sim-lines";
constexpr uint32_t kLinePageMagic = 0x4C50534Eu; // "NSPL"
constexpr uint32_t kLinePageVersion = 1;
constexpr size_t kLinePageSize = 4096;

// The page starts with this header, written once before any device node
// exists; `generation` is a random non-zero number of one simulator run, set
// to 0 when that simulator stops. One 64-bit word per line follows at
// `wordsOffset`, chip after chip (`lines` words per chip).
struct LinePageHeader {
    uint32_t magic;
    uint32_t version;
    uint64_t generation;
    uint32_t chips;
    uint32_t lines;
    uint32_t wordsOffset;
    uint32_t reserved;
};

// A line's word, always stored and loaded whole (one 64-bit atomic access,
// by the simulator's one writer): bit 0 the value as the holding request
// reads it (active-low applied), bit 1 the electrical level, bits 8-63 the
// owner number of the request holding the line (0: free).
constexpr uint64_t kLineValueBit = 1;
constexpr uint64_t kLineLevelBit = 2;
constexpr unsigned kLineOwnerShift = 8;

constexpr uint64_t lineWord(bool value, bool level, uint64_t owner) {
    return (value ? kLineValueBit : 0) | (level ? kLineLevelBit : 0) | (owner << kLineOwnerShift);
}
constexpr uint64_t lineOwner(uint64_t word) {
    return word >> kLineOwnerShift;
}

// The data part of a granted line request's answer.
struct LineGrant {
    uint64_t generation; // the page's generation at the time of the grant
    uint64_t owner;      // the request's owner number in the line words
    uint32_t chip;       // the chip of the line(s)
    uint32_t reserved;
};

// The layout is the same for every caller: fixed sizes, no padding that
// depends on the architecture.
static_assert(sizeof(Request) == 24 && offsetof(Request, request) == 8 && offsetof(Request, dataLen) == 16);
static_assert(sizeof(Reply) == 16);
static_assert(sizeof(I2cMessage) == 8);
static_assert(sizeof(SmbusRequest) == 8 && offsetof(SmbusRequest, size) == 4);
static_assert(sizeof(LinePageHeader) == 32 && offsetof(LinePageHeader, generation) == 8);
static_assert(sizeof(LineGrant) == 24);

} // namespace devio::wire
