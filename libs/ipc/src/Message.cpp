/*
 * Builds control messages and reads them back, checks the size of what a queue delivered, and
 * decides whether an address matches. Integers travel in the sender's byte order, copied with
 * memcpy so that alignment doesn't matter. The payload readers trust the length field, so
 * ipc_checkReceived has to pass on a received message first.
 */
#include "ipc/Message.hpp"

#include <cstring>

ipc_msg_t ipc_controlMsg(uint32_t type) {
    ipc_msg_t msg;
    // Only the header is zeroed here; payload bytes count only as far as length, which the callers
    // below set to what they copy.
    std::memset(&msg, 0, IPC_HEADER_SIZE);
    msg.type = type;
    return msg;
}

ipc_msg_t ipc_controlMsg32(uint32_t type, uint32_t value) {
    ipc_msg_t msg = ipc_controlMsg(type);
    msg.length = sizeof value;
    std::memcpy(msg.payload, &value, sizeof value);
    return msg;
}

ipc_msg_t ipc_controlMsg64(uint32_t type, uint64_t value) {
    ipc_msg_t msg = ipc_controlMsg(type);
    msg.length = sizeof value;
    std::memcpy(msg.payload, &value, sizeof value);
    return msg;
}

void ipc_setSender(ipc_msg_t &msg, uint32_t pid) {
    std::memcpy(msg.context, &pid, sizeof pid);
}

uint32_t ipc_senderPid(const ipc_msg_t &msg) {
    uint32_t pid = 0;
    std::memcpy(&pid, msg.context, sizeof pid);
    return pid;
}

ipc_answer_e ipc_readAnswer(const ipc_msg_t &msg, uint32_t openHandle, uint32_t ownPid, uint32_t &handle) {
    handle = 0;
    if (!ipc_payloadU32(msg, handle) || handle >= IPC_PAIR_COUNT)
        return ipc_answer_e::invalid;
    // On pair 0 any non-zero handle is taken, whoever's pid the context carries; on an own pair
    // only 0 is valid, and the pid tells whose refusal it is.
    if (openHandle == 0)
        return handle != 0 ? ipc_answer_e::take : ipc_answer_e::askAgain;
    if (handle != 0)
        return ipc_answer_e::invalid;
    return ipc_senderPid(msg) == ownPid ? ipc_answer_e::refused : ipc_answer_e::notMine;
}

bool ipc_payloadU32(const ipc_msg_t &msg, uint32_t &value) {
    if (msg.length < sizeof value)
        return false;
    std::memcpy(&value, msg.payload, sizeof value);
    return true;
}

bool ipc_payloadU64(const ipc_msg_t &msg, uint64_t &value) {
    if (msg.length < sizeof value)
        return false;
    std::memcpy(&value, msg.payload, sizeof value);
    return true;
}

const char *ipc_checkReceived(const ipc_msg_t &msg, long received) {
    if (received < long(IPC_HEADER_SIZE))
        return "header incomplete";
    if (msg.length > IPC_PAYLOAD_MAX)
        return "payload length above 1400";
    // The cap was checked first, so this sum can't wrap: a length of 1400 needs 1528 bytes
    // received.
    if (long(IPC_HEADER_SIZE + msg.length) > received)
        return "payload length beyond the bytes received";
    return nullptr;
}

bool ipc_matchAddress(IpcAddress destination, IpcAddress address) {
    // Compared as signed numbers, so values with bit 63 set never count as
    // fitting in 48 bits.
    const int64_t d = int64_t(destination);
    const int64_t a = int64_t(address);
    if (d == 0 || a == 0 || d == a)
        return true;
    constexpr int64_t max48 = 0xFFFFFFFFFFFFLL;
    if (d > max48 || a > max48 || d < 0 || a < 0)
        return false;
    const uint32_t dType = uint32_t(d >> 16), aType = uint32_t(a >> 16);
    const uint32_t dIndex = uint32_t(d & 0xFFFF), aIndex = uint32_t(a & 0xFFFF);
    // Zero is a wildcard in each part separately: 0x20000 (type 2, index 0) matches 0x20005 but
    // not 0x30005.
    return (dType == aType || dType == 0 || aType == 0) && (dIndex == aIndex || dIndex == 0 || aIndex == 0);
}
