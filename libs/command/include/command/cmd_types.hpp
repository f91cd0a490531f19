#pragma once
// Wire-level types of the command protocol: messages, records, parameter
// heads, property addresses and the enumerations every service shares.

#include <command/cmd_names.hpp>
#include <command/cmd_result.hpp>

#include <cstddef>
#include <cstdint>

// Capacity of one record's parameter list. It is a build parameter: each
// service links its own build of the library (1116 in the device application,
// 389 in the voice file player). Targets made by orvex_add_command_library()
// publish the value to their users, so layouts always agree.
#ifndef ORVEX_CMD_LIST_CAPACITY
#define ORVEX_CMD_LIST_CAPACITY 1116
#endif

// The array rule of a build. The device's: an indexed entry (mode 1) may name
// the element just past the count (an append), and each member of a
// multi-field decode reads with a count of its own. The test applications'
// (INDEX_WITHIN_COUNT): an indexed entry only replaces an element below the
// count, and the members of one decode share one count that starts at 0.
#ifndef ORVEX_CMD_INDEX_WITHIN_COUNT
#define ORVEX_CMD_INDEX_WITHIN_COUNT 0
#endif
inline constexpr bool cmd_indexWithinCount = ORVEX_CMD_INDEX_WITHIN_COUNT != 0;

// The element count a member of a multi-field decode starts from: the shared
// one of the decode under the test rule, a fresh count of 1 otherwise.
inline uint16_t *cmd_memberCount(uint16_t *pShared, uint16_t *pOwn) {
    *pOwn = 1;
    return cmd_indexWithinCount ? pShared : pOwn;
}

enum : uint32_t {
    eCmd_msgOffset_max = 16, // bytes of a message header on the wire
    eCmd_cmdOffset_max = 8,  // bytes of a record header on the wire
    eCmd_paramHead_len = 4,  // bytes of one parameter head
    eCmd_cmdListMax = 1384,  // bytes of records in one message
    eCmd_msgMax = eCmd_msgOffset_max + eCmd_cmdListMax,
    eCmd_paramListMax = ORVEX_CMD_LIST_CAPACITY,
};

// Message kinds, bits 15-13 of a message's flags.
enum cmd_msgKind_e : uint8_t {
    eCmd_msgKind_GET_REQ = 0,
    eCmd_msgKind_GET_NAK = 1,
    eCmd_msgKind_GET_RSP = 2,
    eCmd_msgKind_SET_FRC = 3,
    eCmd_msgKind_SET_REQ = 4,
    eCmd_msgKind_SET_NAK = 5,
    eCmd_msgKind_SET_UPD = 6,
    eCmd_msgKind_SET_ACK = 7,
};

// Array operation byte of a parameter head.
enum cmd_arrayOp_e : uint8_t {
    eCmd_arrayOp_set = 0,
    eCmd_arrayOp_setIndexed = 1,
    eCmd_arrayOp_append = 4,
    eCmd_arrayOp_appendUnique = 5,
    eCmd_arrayOp_removeFirst = 8,
    eCmd_arrayOp_removeAll = 9,
};

// Level a caller needs to change a property; also the level a message carries.
enum cmd_accessLevel_e : uint16_t {
    eCmd_accessLevel_any = 0,
    eCmd_accessLevel_user = 10, // text commands carry this level
    eCmd_accessLevel_service = 40,
    eCmd_accessLevel_external = 49, // highest level a message from outside may carry
    eCmd_accessLevel_internal = 50,
    eCmd_accessLevel_static = 0xFFFF,
};

// Enumerations generated from the name tables (one entry per name).
enum cmd_code_e : uint16_t {
#define CMD_X(name, value) eCmd_code_##name = value,
    CMD_CODE_TABLE(CMD_X)
#undef CMD_X
};

enum cmd_channelType_e : uint8_t {
#define CMD_X(name, value) eCmd_channelType_##name = value,
    CMD_CHANNEL_TYPE_TABLE(CMD_X)
#undef CMD_X
};

enum cmd_memberType_e : uint8_t {
#define CMD_X(name, value) eCmd_memberType_##name = value,
    CMD_MEMBER_TYPE_TABLE(CMD_X)
#undef CMD_X
};

enum cmd_deviceType_e : uint32_t {
#define CMD_X(name, value) eCmd_deviceType_##name = value,
    CMD_DEVICE_TYPE_TABLE(CMD_X)
#undef CMD_X
};

// One command message in memory: the header fields as host integers, then the
// serialised records. On the wire the header is 16 big-endian bytes.
struct cmd_msg_t {
    uint32_t dstType;
    uint16_t dstIndex;
    uint32_t srcType;
    uint16_t srcIndex;
    uint16_t accessLevel;
    uint16_t flags; // kind in bits 15-13, bit 12 zero, msgNumber in bits 11-0
    uint8_t cmdList[eCmd_cmdListMax];
    uint32_t cmdListLen;
};

// One command record in memory. On the wire: 32-bit address, 16-bit code,
// 16-bit list length (big-endian), then the list.
struct cmd_record_t {
    uint32_t address;
    uint16_t code;
    uint8_t paramList[eCmd_paramListMax];
    uint16_t paramListLen;
};

// Head of one parameter inside a list; data follows, big-endian.
struct cmd_paramHead {
    uint8_t op;     // cmd_arrayOp_e
    uint8_t tag;    // field number from 1; 0 ends a list
    uint8_t len[2]; // big-endian data length
};
static_assert(sizeof(cmd_paramHead) == eCmd_paramHead_len);

// Flags word helpers.
constexpr uint16_t cmd_msgFlags(uint8_t kind, uint16_t msgNumber) {
    return static_cast<uint16_t>(((kind & 0x7u) << 13) | (msgNumber & 0x0FFFu));
}
constexpr uint8_t cmd_msgKind(uint16_t flags) {
    return static_cast<uint8_t>((flags >> 13) & 0x7u);
}
constexpr uint16_t cmd_msgNumber(uint16_t flags) {
    return static_cast<uint16_t>(flags & 0x0FFFu);
}

// A property address: group (channel type) in bits 31-24, member in 23-16,
// member index in 15-8, 0-based channel index in 7-0. Device-level properties
// with several instances use bits 15-0 as one 16-bit index.
using prop_address_t = uint32_t;

constexpr prop_address_t prop_addressMake(uint8_t group, uint8_t member, uint8_t memberIndex, uint8_t channel) {
    return (static_cast<uint32_t>(group) << 24) | (static_cast<uint32_t>(member) << 16) |
           (static_cast<uint32_t>(memberIndex) << 8) | channel;
}
constexpr prop_address_t prop_addressMakeIndexed(uint8_t group, uint8_t member, uint16_t index) {
    return (static_cast<uint32_t>(group) << 24) | (static_cast<uint32_t>(member) << 16) | index;
}
constexpr uint8_t prop_addressGroup(prop_address_t a) {
    return static_cast<uint8_t>(a >> 24);
}
constexpr uint8_t prop_addressMember(prop_address_t a) {
    return static_cast<uint8_t>(a >> 16);
}
constexpr uint8_t prop_addressMemberIndex(prop_address_t a) {
    return static_cast<uint8_t>(a >> 8);
}
constexpr uint8_t prop_addressChannel(prop_address_t a) {
    return static_cast<uint8_t>(a);
}
constexpr uint16_t prop_addressIndex16(prop_address_t a) {
    return static_cast<uint16_t>(a);
}

// A list of addresses named by one group keyword.
struct cmd_addressList_t {
    prop_address_t addr[64];
    uint32_t count;
};

// Big-endian access used by every reader and writer.
inline uint16_t cmd_getBe16(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t cmd_getBe32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void cmd_putBe16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void cmd_putBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
