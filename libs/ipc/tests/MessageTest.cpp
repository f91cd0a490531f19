/*
 * Checks the routing match, the length check on received messages, the control payload helpers and
 * the ring buffer, purely in memory with no queue or process involved. The first tests run tables
 * or single values through free functions. The ring tests push messages built by numbered(), whose
 * number is readable again from the destination and the payload, so a lost, reordered or damaged
 * entry shows up on pop.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "ipc/Message.hpp"
#include "ipc/MessageRing.hpp"

namespace {

// The type half of an address: shifted left by 16 it leaves the low 16 bits for the index, so
// index 5 gives 0x11604010005, which needs more than 32 bits.
constexpr IpcAddress VORN_F = 0x1160401;

TEST(IpcAddressMatch, RoutingRule) {
    struct Case {
        IpcAddress destination, address;
        bool match;
    } cases[] = {
        {0, IPC_ADDRESS_NONE, true},                // 0 reaches everybody
        {VORN_F << 16 | 5, 0, true},                // address 0 takes everything
        {IPC_ADDRESS_NONE, IPC_ADDRESS_NONE, true}, // equal
        {VORN_F << 16, VORN_F << 16 | 1, true},     // type with index 0: every index
        {VORN_F << 16, VORN_F << 16 | 2, true},
        {2, VORN_F << 16 | 2, true}, // type 0 with index 2: index 2 of any type
        {2, VORN_F << 16 | 1, false},
        {VORN_F << 16 | 1, VORN_F << 16 | 2, false},       // other index
        {VORN_F << 16 | 1, 0x1160402ULL << 16 | 1, false}, // other type
        {VORN_F << 16, IPC_ADDRESS_NONE, false},           // unannounced: only 0 or the exact value
        {1, IPC_ADDRESS_NONE, false},
        {0x0001000000000000ULL, 0x0001000000000000ULL, true}, // above 48 bits: exact only
        {0x0001000000000000ULL, 0, true},
        {0x0001000000000000ULL, 1, false},
        {1ULL << 63 | 0x10001, 0x10001, false}, // high bits are not ignored
    };
    for (const Case &c : cases)
        EXPECT_EQ(ipc_matchAddress(c.destination, c.address), c.match)
            << std::hex << c.destination << " -> " << c.address;
}

TEST(IpcMessage, ReceivedLengthIsBounded) {
    ipc_msg_t msg = ipc_controlMsg(eIpcMsg_data);
    // The header takes 128 bytes, so length 10 needs 138: 140 received bytes pass, 137 do not.
    // Length 0xFFFFFFFF plus 128 would wrap to 127 in 32 bits and must still be refused.
    struct Case {
        uint32_t length;
        long received;
        bool sound;
    } cases[] = {
        {0, 128, true},      {1400, 1528, true},        {10, 140, true}, {10, 137, false},
        {1401, 1528, false}, {0xFFFFFFFF, 1528, false}, {0, 127, false}, {0, 0, false},
    };
    for (const Case &c : cases) {
        msg.length = c.length;
        EXPECT_EQ(ipc_checkReceived(msg, c.received) == nullptr, c.sound) << c.length << "/" << c.received;
    }
}

TEST(IpcMessage, ControlPayloads) {
    const ipc_msg_t handle = ipc_controlMsg32(eIpcMsg_handle, 7);
    uint32_t value32 = 0;
    uint64_t value64 = 0;
    EXPECT_EQ(ipc_msgSize(handle), 132u);
    EXPECT_TRUE(ipc_payloadU32(handle, value32));
    EXPECT_EQ(value32, 7u);
    EXPECT_FALSE(ipc_payloadU64(handle, value64)); // 4 bytes are not an address

    const ipc_msg_t address = ipc_controlMsg64(eIpcMsg_address, 0x116040100002ULL);
    EXPECT_EQ(ipc_msgSize(address), 136u);
    EXPECT_TRUE(ipc_payloadU64(address, value64));
    EXPECT_EQ(value64, 0x116040100002ULL);
    // The low half comes first: 0x1160 goes above bit 32, 0x04010002 below it.
    EXPECT_EQ(ipc_address(0x04010002, 0x1160), 0x116004010002ULL);
}

// Length must fit the payload, as memset fills that many bytes unchecked. The payload repeats only
// the low byte of n; the destination holds all of it.
ipc_msg_t numbered(uint32_t n, uint32_t length) {
    ipc_msg_t msg = ipc_controlMsg(eIpcMsg_data);
    msg.length = length;
    msg.destination = n;
    std::memset(msg.payload, int(n & 0xFF), length);
    return msg;
}

TEST(MessageRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    ipc::MessageRing ring;
    ipc_msg_t out;
    uint32_t next = 0, expect = 0;
    // Odd sizes make entries straddle the end of the buffer many times.
    for (int round = 0; round < 200; ++round) {
        // A refused message leaves next unchanged, so the same number is offered again in the
        // following round.
        while (ring.push(numbered(next, (next * 37) % 1401)))
            ++next;
        EXPECT_LT(ring.free(), IPC_MSG_MAX);
        // Taking only seven keeps the ring partly filled, so later pushes start at shifting
        // offsets.
        for (int i = 0; i < 7 && ring.pop(out); ++i, ++expect) {
            ASSERT_EQ(out.destination, expect);
            ASSERT_EQ(out.length, (expect * 37) % 1401);
            for (uint32_t b = 0; b < out.length; ++b)
                ASSERT_EQ(out.payload[b], uint8_t(expect & 0xFF));
        }
    }
    while (ring.pop(out))
        ASSERT_EQ(out.destination, expect++);
    // Equal counts show that every accepted message came out again.
    EXPECT_EQ(expect, next);
    EXPECT_TRUE(ring.empty());
}

TEST(MessageRing, HoldsFortyTwoFullMessagesAndClears) {
    ipc::MessageRing ring;
    int stored = 0;
    while (ring.push(numbered(stored, IPC_PAYLOAD_MAX)))
        ++stored;
    EXPECT_EQ(stored, 42);
    ipc_msg_t tooLong = numbered(0, 0);
    // Raised only after numbered() has filled the payload, so that no byte is written beyond the
    // maximum.
    tooLong.length = IPC_PAYLOAD_MAX + 1;
    // Emptied first, so that the refusal below comes from the length and not from lack of room.
    ring.clear();
    EXPECT_FALSE(ring.push(tooLong));
    EXPECT_TRUE(ring.empty());
    ipc_msg_t out;
    EXPECT_FALSE(ring.pop(out));
}

} // namespace
