// Handling one received command frame record by record, and posting command
// messages into the link's out-ring.
#include "testapp/tcmd_message.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_processor.hpp>
#include <log/Log.hpp>

#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Length of the fixed message header on the wire. An incoming frame has to be longer than this to
// be looked at, and tcmd_queueOut adds it to the record bytes when it checks the payload limit.
constexpr uint32_t kHeaderLen = eCmd_msgOffset_max;
// Bytes of a record ahead of its parameter list; handleFrame finds the address at offset 0, the
// code at 4 and the list length at 6, all big-endian.
constexpr uint32_t kRecordHeadLen = eCmd_cmdOffset_max;

struct Own {
    uint32_t type = 0;
    uint16_t index = 0;
};

Own ownOf(tcmd_context_t *ctx) {
    Own own;
    ctx->host->ownAddress(&own.type, &own.index);
    return own;
}

// Type and index are tested separately and 0 matches any value, so destination type 0 with index 5
// reaches every application with index 5, whatever its type.
bool forUs(const tcmd_msg_t &header, const Own &own) {
    return (header.dstType == 0 || header.dstType == own.type) &&
           (header.dstIndex == 0 || header.dstIndex == own.index);
}

// One-record answer to a request: header from the request, the record's
// address and code with the given list.
uint32_t sendAnswer(tcmd_context_t *ctx, const tcmd_msg_t *header, const tcmd_record_t *record, uint8_t kind,
                    const uint8_t *list, uint16_t listLen, const ipc_msg_t *request) {
    // Until the host is ready the answer is dropped, and the caller still gets ok.
    if (!ctx->host->ready()) {
        return eErr_flag_ok;
    }
    const Own own = ownOf(ctx);
    tcmd_msg_t out{};
    cmd_msgInitReply(&out, header, own.type, own.index, kind);
    tcmd_record_t entry;
    entry.address = record->address;
    entry.code = record->code;
    entry.paramListLen = listLen;
    // An ACK passes a null list with length 0, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (listLen != 0) {
        std::memcpy(entry.paramList, list, listLen);
    }
    // In: the room in cmdList. Out: the bytes the record took, which become the message's list
    // length.
    uint32_t len = sizeof out.cmdList;
    if (tcmd_copyRecord(&entry, out.cmdList, &len) != eErr_flag_ok) {
        return eErr_flag_full;
    }
    out.cmdListLen = len;
    return tcmd_queueOut(ctx, &out, request);
}

uint32_t sendNak(tcmd_context_t *ctx, const tcmd_msg_t *header, const tcmd_record_t *record, uint8_t kind,
                 uint32_t result, const ipc_msg_t *request) {
    const uint16_t status = tcmd_nakStatus(result);
    // The status goes into the last two bytes, high byte first: status 204 ends the list with 0x00
    // 0xCC.
    const uint8_t list[6] = {0, 1, 0, 2, uint8_t(status >> 8), uint8_t(status)};
    return sendAnswer(ctx, header, record, kind, list, sizeof list, request);
}

void handleSet(tcmd_context_t *ctx, const tcmd_msg_t &header, tcmd_record_t *record, const ipc_msg_t *request) {
    // The level is the sender's own header word; the communication service
    // caps what comes from outside at 49.
    if (header.accessLevel >= eCmd_accessLevel_internal) {
        (void)sendNak(ctx, &header, record, eCmd_msgKind_SET_NAK, eErr_flag_access, request);
        // Returns before dispatch, so the host never sees a record refused for its level.
        return;
    }
    const uint32_t result = ctx->host->dispatch(ctx, record, header.flags, header.accessLevel, request);
    // The notFound flag and the top eight bits alone are no reason for a NAK. A result made up
    // only of those leaves 0 here but is not ok either, so the SET gets no answer at all. Any
    // other flag sends a NAK whose status comes from the full result.
    const uint32_t remains = result & ~uint32_t(eErr_flag_notFound) & 0x00FFFFFFu;
    if (remains != 0) {
        (void)sendNak(ctx, &header, record, eCmd_msgKind_SET_NAK, result, request);
    } else if (result == eErr_flag_ok) {
        (void)sendAnswer(ctx, &header, record, eCmd_msgKind_SET_ACK, nullptr, 0, request);
    }
}

// The joined GET_RSP of one frame.
struct Reply {
    tcmd_msg_t msg{};
    // False means msg holds nothing to send; its content counts only while this is true.
    bool any = false;
};

void flushReply(tcmd_context_t *ctx, Reply &reply, const ipc_msg_t *request) {
    if (reply.any && ctx->host->ready()) {
        (void)tcmd_queueOut(ctx, &reply.msg, request);
    }
    // Cleared even if the host was not ready or queueing failed: the joined answers are then
    // dropped and not tried again with the next one.
    reply.any = false;
}

void handleGet(tcmd_context_t *ctx, const tcmd_msg_t &header, tcmd_record_t *record, const ipc_msg_t *request,
               Reply &reply) {
    // Starts true, so the host has to clear it to say that nothing answers this record.
    bool handled = true;
    const uint32_t result = ctx->host->answerGet(ctx, &header, record, request, &handled);
    if (!handled) {
        (void)tcmd_sendGetNak(ctx, &header, record, request);
        return;
    }
    if (result != eErr_flag_ok) {
        return; // answered with a GET_NAK already, or nothing to answer
    }
    // The one answer buffer of the context, which tcmd_buildGetResponse overwrites each time. It
    // has to be copied into the reply before the next record is handled.
    const tcmd_msg_t &answer = ctx->answer;
    if (!reply.any) {
        // The first answer gives the joined frame its header; later ones add only their records.
        reply.msg = answer;
        reply.any = true;
    } else if (reply.msg.cmdListLen + answer.cmdListLen < tcmd_replyRecordsMax) {
        // The limit is exclusive: a sum that just equals tcmd_replyRecordsMax already starts a new
        // frame. It governs joining only, as a single answer is taken at its own length.
        std::memcpy(reply.msg.cmdList + reply.msg.cmdListLen, answer.cmdList, answer.cmdListLen);
        reply.msg.cmdListLen += answer.cmdListLen;
    } else {
        flushReply(ctx, reply, request);
        reply.msg = answer;
        reply.any = true;
    }
}

void handleFrame(tcmd_context_t *ctx, const ipc_msg_t *frame) {
    // A frame of exactly the header's length carries no record and is dropped too.
    if (frame->length <= kHeaderLen || frame->length > IPC_PAYLOAD_MAX) {
        return;
    }
    tcmd_msg_t header{};
    cmd_msgHeaderFromWire(&header, frame->payload);
    const uint8_t kind = cmd_msgKind(header.flags);
    if (kind != eCmd_msgKind_SET_REQ && kind != eCmd_msgKind_GET_REQ) {
        return; // answers, updates and SET_FRC are not for this application
    }
    const Own own = ownOf(ctx);
    // Lives for this frame only. NAKs are queued at once while GET answers collect here, so a NAK
    // for a later record can leave before the answer to an earlier one.
    Reply reply;
    const uint8_t *cursor = frame->payload + kHeaderLen;
    uint32_t remaining = frame->length - kHeaderLen;
    tcmd_record_t record;
    while (remaining >= kRecordHeadLen) {
        const uint32_t listLen = cmd_getBe16(cursor + 6);
        // The loop condition keeps this unsigned subtraction from wrapping below zero.
        if (listLen > remaining - kRecordHeadLen) {
            break; // a truncated record ends the frame
        }
        // A successful read moves cursor and remaining past the record. After a failed one the
        // branch below reads the head at cursor again and steps over it itself, so it relies on
        // both being unmoved.
        const uint32_t read = cmd_readRecord(&cursor, &remaining, &record);
        if (read != eErr_flag_ok) {
            // A list longer than this application's record: answered 204,
            // stepped over, and the frame goes on.
            record.address = cmd_getBe32(cursor);
            record.code = cmd_getBe16(cursor + 4);
            record.paramListLen = 0;
            cursor += kRecordHeadLen + listLen;
            remaining -= kRecordHeadLen + listLen;
            if (forUs(header, own)) {
                (void)sendNak(ctx, &header, &record,
                              kind == eCmd_msgKind_SET_REQ ? eCmd_msgKind_SET_NAK : eCmd_msgKind_GET_NAK,
                              eErr_flag_length, frame);
            }
            continue;
        }
        // Tested after the read, since the cursor has to move on for foreign records as well.
        if (!forUs(header, own)) {
            continue;
        }
        if (kind == eCmd_msgKind_SET_REQ) {
            handleSet(ctx, header, &record, frame);
        } else {
            handleGet(ctx, header, &record, frame, reply);
        }
    }
    // Also reached after a truncated record, so the GETs before it still get their answers.
    flushReply(ctx, reply, frame);
}

// Waits up to 10 ms: on the IPC thread for room in the send queue, elsewhere
// for the IPC thread to empty the ring.
void waitForRoom(tipc_link_t *link, bool ipcThread) {
    if (ipcThread && link->client.queue.txFd() >= 0) {
        pollfd fd{link->client.queue.txFd(), POLLOUT, 0};
        (void)poll(&fd, 1, 10);
        return;
    }
    usleep(10 * 1000);
}

} // namespace

void tcmd_handleMessage(const ipc_msg_t *frame, void *arg) {
    auto *ctx = static_cast<tcmd_context_t *>(arg);
    // tipc_receive hands handle requests to its callback as well as data frames; they end here.
    if (frame->type != eIpcMsg_data) {
        return;
    }
    // Held for the whole frame, including the queueing of its answers, so another holder of this
    // mutex cannot come in between two records.
    std::lock_guard<tprop_mutex_t> lock(ctx->host->imageMutex());
    handleFrame(ctx, frame);
}

uint32_t tcmd_queueOut(tcmd_context_t *ctx, const tcmd_msg_t *msg, const ipc_msg_t *request) {
    if (msg->cmdListLen + kHeaderLen > IPC_PAYLOAD_MAX) {
        return eErr_flag_full;
    }
    tipc_link_t *link = ctx->link;
    if (link == nullptr) {
        return eErr_flag_unavailable;
    }
    ipc_msg_t frame;
    // Clears the header only; the payload is written by cmd_msgSerialise and counts up to
    // frame.length.
    std::memset(&frame, 0, IPC_HEADER_SIZE);
    frame.type = eIpcMsg_data;
    frame.source = link->client.address;
    // An answer goes back to the asker with the asker's context. An update has no request and
    // keeps the cleared fields.
    if (request != nullptr) {
        frame.destination = request->source;
        std::memcpy(frame.context, request->context, sizeof frame.context);
    }
    uint32_t len = IPC_PAYLOAD_MAX;
    if (cmd_msgSerialise(msg, frame.payload, &len) != eErr_flag_ok) {
        return eErr_flag_full;
    }
    frame.length = len;
    // The IPC thread is the ring's only reader: waiting there without moving
    // the ring would only wait out the attempts.
    const bool ipcThread = tipc_onIpcThread(link);
    for (int attempt = 0; attempt < tcmd_queueAttempts; ++attempt) {
        const uint32_t placed = tipc_ringSend(&link->client, &frame, link);
        // Unavailable means the link was started by another process, such as the parent before a
        // fork, which no retry changes. Only a full ring is worth another attempt.
        if (placed == eErr_flag_ok || placed == eErr_flag_unavailable) {
            return placed;
        }
        // Frames moved, so the next attempt follows without a wait; it still uses up one of the
        // attempts.
        if (ipcThread && tipc_flushRing(link)) {
            continue;
        }
        waitForRoom(link, ipcThread);
    }
    log_warning("tcmd: out-ring full, message dropped");
    return eErr_flag_timeout;
}

uint32_t tcmd_buildGetResponse(tcmd_context_t *ctx, const tcmd_record_t *record, const tcmd_msg_t *header) {
    const Own own = ownOf(ctx);
    tcmd_msg_t &answer = ctx->answer;
    cmd_msgInitReply(&answer, header, own.type, own.index, eCmd_msgKind_GET_RSP);
    uint32_t len = sizeof answer.cmdList;
    const uint32_t result = tcmd_copyRecord(record, answer.cmdList, &len);
    // A failed copy leaves an empty list, so no length of an earlier answer remains in the shared
    // buffer.
    answer.cmdListLen = result == eErr_flag_ok ? len : 0;
    return result;
}

// Returns an error even when the NAK was queued: passed on by the host's answerGet, it keeps
// handleGet from joining ctx->answer to the reply.
uint32_t tcmd_sendGetNak(tcmd_context_t *ctx, const tcmd_msg_t *header, const tcmd_record_t *record,
                         const ipc_msg_t *request) {
    (void)sendNak(ctx, header, record, eCmd_msgKind_GET_NAK, eErr_flag_error, request);
    return eErr_flag_error;
}

// The result is both the source of the NAK's status and the return value. It must not be
// eErr_flag_ok, which handleGet takes as an answer waiting in ctx->answer.
uint32_t tcmd_sendGetNakStatus(tcmd_context_t *ctx, const tcmd_msg_t *header, const tcmd_record_t *record,
                               uint32_t result, const ipc_msg_t *request) {
    (void)sendNak(ctx, header, record, eCmd_msgKind_GET_NAK, result, request);
    return result;
}

uint32_t tcmd_sendUpdate(tcmd_context_t *ctx, const tcmd_record_t *record, uint16_t flags) {
    if (!ctx->host->ready()) {
        return eErr_flag_ok;
    }
    const Own own = ownOf(ctx);
    // There is no request to reply to, so an otherwise zero header carries the caller's flags into
    // cmd_msgInitReply.
    tcmd_msg_t sequence{};
    sequence.flags = flags;
    tcmd_msg_t out{};
    cmd_msgInitReply(&out, &sequence, own.type, own.index, eCmd_msgKind_SET_UPD);
    uint32_t len = sizeof out.cmdList;
    // A record that cannot be copied is dropped silently. Every path returns ok, so the caller
    // cannot tell whether the update went out.
    if (tcmd_copyRecord(record, out.cmdList, &len) != eErr_flag_ok) {
        return eErr_flag_ok;
    }
    out.cmdListLen = len;
    (void)tcmd_queueOut(ctx, &out, nullptr);
    return eErr_flag_ok;
}
