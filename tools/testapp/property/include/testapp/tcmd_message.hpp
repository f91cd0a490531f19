#pragma once
// The test applications' message handling: the receive callback of the IPC
// link, which answers every SET_REQ record at once (SET_ACK or SET_NAK), sends
// a GET_NAK at once and joins the GET_RSP answers of one frame into as few
// messages as fit, and the senders the request handlers use. The request
// dispatcher and the GET answers are the application's, behind tcmd::Host.

#include "testapp/tcmd_codec.hpp"
#include "testapp/tipc.hpp"
#include "testapp/tprop_mutex.hpp"

#include <command/cmd_types.hpp>

#include <cstdint>
#include <mutex>

using tcmd_msg_t = cmd_msg_t;

// Records of a joined GET_RSP stay below this many bytes.
inline constexpr uint32_t tcmd_replyRecordsMax = 1368;
// Attempts, 10 ms apart, to place a message into a full out-ring.
inline constexpr int tcmd_queueAttempts = 50;

struct tcmd_context_t;

namespace tcmd {

// What the message handling needs from the application.
class Host {
public:
    virtual ~Host() = default;
    // The own device type and index (read at each use).
    virtual void ownAddress(uint32_t *type, uint16_t *index) = 0;
    // While false every sender sends nothing.
    virtual bool ready() = 0;
    // Guards the settings image; held around each received frame.
    virtual tprop_mutex_t &imageMutex() = 0;
    // The request dispatcher of one SET_REQ record (it may re-encode the record
    // and broadcast it with tcmd_sendUpdate); a result flag word.
    virtual uint32_t dispatch(tcmd_context_t *ctx, tcmd_record_t *record, uint16_t flags, uint16_t level,
                              const ipc_msg_t *request) = 0;
    // The GET answer of one record: builds a GET_RSP with tcmd_buildGetResponse
    // and returns 0, or sends a GET_NAK and returns non-zero, or returns 32
    // when there is nothing to answer. handled = false: no answer exists for
    // the code (answered with GET_NAK 148).
    virtual uint32_t answerGet(tcmd_context_t *ctx, const tcmd_msg_t *header, tcmd_record_t *record,
                               const ipc_msg_t *request, bool *handled) = 0;
};

} // namespace tcmd

struct tcmd_context_t {
    tipc_link_t *link = nullptr;
    tcmd::Host *host = nullptr;
    // The GET_RSP the last GET answer built.
    tcmd_msg_t answer{};
};

// The link's receive callback (arg: the tcmd_context_t).
void tcmd_handleMessage(const ipc_msg_t *frame, void *arg);
// Posts the message into the link's out-ring: back to the request's sender,
// or as a broadcast without one. 0, 512 (too long), or 4 (the ring stayed
// full for 50 attempts; on the IPC thread the ring is moved to the send
// queue between attempts).
uint32_t tcmd_queueOut(tcmd_context_t *ctx, const tcmd_msg_t *msg, const ipc_msg_t *request);
// The GET_RSP of the record into ctx->answer. 0, or 512 for a list that does not fit.
uint32_t tcmd_buildGetResponse(tcmd_context_t *ctx, const tcmd_record_t *record, const tcmd_msg_t *header);
// A GET_NAK (status 148) sent at once; 1.
uint32_t tcmd_sendGetNak(tcmd_context_t *ctx, const tcmd_msg_t *header, const tcmd_record_t *record,
                         const ipc_msg_t *request);
// A GET_NAK with the status of result sent at once; returns result.
uint32_t tcmd_sendGetNakStatus(tcmd_context_t *ctx, const tcmd_msg_t *header, const tcmd_record_t *record,
                               uint32_t result, const ipc_msg_t *request);
// The record broadcast as SET_UPD with the sequence of flags; 0 (also while
// not ready, when nothing is sent).
uint32_t tcmd_sendUpdate(tcmd_context_t *ctx, const tcmd_record_t *record, uint16_t flags);
