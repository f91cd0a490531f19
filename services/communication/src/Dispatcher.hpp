#pragma once
// comm_dispatch: every block a remote client sends ends here. The block is
// not translated: text goes to IPC as text (type 2), a binary idc block as
// the command message it carries (type 1). The dispatcher reads only what it
// needs to choose the destination and stamps the client reference into the
// IPC header so that the answer finds its way back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ClientRef.hpp"
#include "ipc/Message.hpp"

namespace comm {

// The service's own IPC address: bit 48 lies above the type and index parts,
// so only replies addressed to it exactly and messages to 0 reach it.
constexpr IpcAddress kOwnAddress = 0x0001000000000000ULL;
constexpr uint64_t kSendTimeoutNs = 1000000000ULL;

// Highest access level a message from outside the device may carry.
constexpr uint16_t kMaxRemoteAccessLevel = 49;

constexpr uint32_t kIdcPayloadOffset = 4;
// A binary block must hold the idc head and the whole command message header.
constexpr size_t kMinBinaryBlock = kIdcPayloadOffset + 16;

// Result of checking one text command (one piece between two '#').
enum class TextCheck {
    rejected, // fails the checks: does not decide the destination
    routable, // parsed: its destination device addresses the block
    freeForm, // passes only the size checks: the block goes to everybody (0)
};

// Checks one piece (the text after a '#', up to the next '#' or the end).
// For a routable piece, destination receives the device address.
TextCheck comm_checkTextPiece(std::string_view piece, IpcAddress &destination);

// Destination of a whole text block: the first piece that passes decides.
IpcAddress comm_textDestination(std::string_view block);

// Builds the forwarded message for one block. 0, or 16 when a binary block
// is refused (nothing to forward).
uint32_t comm_buildForward(const client_ref_t &ref, const uint8_t *data, size_t length, ipc_msg_t &msg);

} // namespace comm

// Forwards one received block: 16 a refused binary block, 256 no IPC client,
// otherwise the result of the IPC send (0 sent, 4 the queue stayed full).
uint32_t comm_dispatch(const client_ref_t &ref, const uint8_t *data, size_t length);
