// The request processor: one received message in, GET and SET calls of a
// property set and their answers out.
//
// Order of what leaves for a binary request: the update (SET_UPD), then the
// positive answer (GET_RSP through the requester's collection, SET_ACK sent at
// once), then the negative answer. A text request is answered by one text line.
#include <command/cmd_processor.hpp>

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>

#include "cmd_assert.hpp"

#include <log/Log.hpp>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// cmd_msgAddResult checks for this much room before it builds an entry, so the 6 has to stay equal
// to the size of the list it writes there.
constexpr uint32_t kResultEntryLen = eCmd_cmdOffset_max + 6; // header and one 16-bit status parameter

// Result flags with their own status; anything else answers 400.
struct StatusRow {
    // Compared for equality, not as a bit mask.
    uint32_t result;
    uint16_t status;
    const char *reason; // for the log line of a refused text SET
};
constexpr StatusRow kStatusTable[] = {
    {eErr_flag_error, 404, "no such property"},     {eErr_flag_notSupported, 501, "not supported"},
    {eErr_flag_invalid, 416, "invalid value"},      {eErr_flag_access, 401, "access level"},
    {eErr_flag_length, 460, "malformed parameter"},
};

// Finds a row by exact match. A combination such as invalid together with length matches no row,
// and null is returned, for which the callers substitute 400.
const StatusRow *statusRow(uint32_t result) {
    for (const StatusRow &row : kStatusTable) {
        if (result == row.result)
            return &row;
    }
    return nullptr;
}

// A text client gets no answer to a refused SET: the log says which property
// and why, once per refused record.
void logTextSetRefused(const cmd_record_t &cmd, uint32_t result) {
    // A result of notFound is passed over silently, as the binary handlers do too.
    if (result == eErr_flag_ok || result == eErr_flag_notFound)
        return;
    char text[100];
    cmdstr_recordText(text, sizeof(text), cmd.address, cmd.code);
    const StatusRow *row = statusRow(result);
    log_warning("text set Request refused: %s: %u %s", text, unsigned(row != nullptr ? row->status : 400),
                row != nullptr ? row->reason : "refused");
}

// Gives the bytes a message list can still take while reserve stays free. With 100 bytes used and
// a reserve of 50, the room is eCmd_cmdListMax - 150. The sum is made in 64 bits so that a large
// reserve cannot wrap, and an overdrawn list gives 0 instead of a huge unsigned number.
uint32_t listRoom(const cmd_msg_t &msg, uint32_t reserve) {
    const uint64_t used = static_cast<uint64_t>(msg.cmdListLen) + reserve;
    return used < eCmd_cmdListMax ? static_cast<uint32_t>(eCmd_cmdListMax - used) : 0;
}

// Resets the head and the length but leaves old parameter bytes in place. The zero length is what
// marks them as stale when answerGroup reuses one record for many addresses.
void recordInit(cmd_record_t &cmd, prop_address_t address, uint16_t code) {
    cmd.address = address;
    cmd.code = code;
    cmd.paramListLen = 0;
}

// Writes 8 bytes: address at 0, code at 4, list length at 6, the same layout that cmd_parseSetList
// reads. Text requests have no such head on the wire, so theirs is built with this before
// handleSet runs.
void putWireHead(uint8_t *out, const cmd_record_t &cmd) {
    cmd_putBe32(out, cmd.address);
    cmd_putBe16(out + 4, cmd.code);
    cmd_putBe16(out + 6, cmd.paramListLen);
}

// Sends an answer while the application runs; before that it is dropped.
void sendIfRunning(cmd::RequestHooks &hooks, const cmd_msg_t &msg, const cmd_sendData_t &sendData) {
    // Callers that reuse the message clear its list afterwards in either case, so a dropped answer
    // is not retried.
    if (hooks.appRunning())
        hooks.send(msg, sendData);
}

void logInternalLevel(const cmd_record_t &cmd) {
    log_error("%s (0x%08X) access level internal set on message coming from outside the device",
              cmdstr_commandName(cmd.code), cmd.address);
}

void startContext(cmd::RequestHooks &hooks, cmd_sendData_t &sendData, const cmd_sendCfg_t *pSendCfg,
                  uint16_t msgNumber) {
    // The zeroed nesting count is what makes cmd_updateBegin take its initialising path. The
    // binary context is an uninitialised stack object, so without this the count and the list
    // lengths would be random.
    std::memset(&sendData, 0, sizeof(sendData));
    // With no configuration withUpdate stays zero, and the record handlers then collect no
    // answers.
    if (pSendCfg != nullptr)
        sendData.updData.cfg = *pSendCfg;
    cmd_updateBegin(&sendData, hooks.ownType(), hooks.ownIndex());
    // Must follow cmd_updateBegin, which writes the flags with message number 0. This puts in the
    // number of the request.
    sendData.updData.msg.flags = cmd_msgFlags(eCmd_msgKind_SET_UPD, msgNumber);
}

// ---- binary -------------------------------------------------------------------

void handleGetRecord(cmd::RequestHooks &hooks, cmd_sendData_t &sd, cmd_record_t &cmd) {
    // The record is both input and output: on success the hook has left the value in it, and that
    // same record is appended to the answer. A notFound gives no answer at all, while other
    // failures go to the negative answer.
    const uint32_t result = hooks.handleGet(&sd, &cmd);
    if (result == eErr_flag_notFound)
        return;
    if (result != eErr_flag_ok) {
        cmd_msgAddResult(hooks, &sd, &cmd, result);
        return;
    }
    if (!sd.updData.cfg.withUpdate)
        return;
    const uint32_t need = eCmd_cmdOffset_max + static_cast<uint32_t>(cmd.paramListLen);
    // When the record does not fit, the collected part is queued and the list restarted. The
    // header in sd.rsp is kept, so the next part goes out with the same destination and message
    // number.
    if (listRoom(sd.rsp, sd.updData.cfg.reserve) < need) {
        hooks.queueReply(sd.rsp, sd);
        sd.rsp.cmdListLen = 0;
    }
    cmd_msgAppendRecord(&sd.rsp, &cmd, sd.updData.cfg.reserve);
}

void handleSetRecord(cmd::RequestHooks &hooks, cmd_sendData_t &sd, cmd_record_t &cmd, uint8_t kind,
                     uint16_t accessLevel) {
    uint32_t result;
    // A level of internal or above never reaches handleSet. The access result then takes the
    // normal failure path below, so the sender gets status 401 for this record.
    if (accessLevel >= eCmd_accessLevel_internal) {
        logInternalLevel(cmd);
        result = eErr_flag_access;
    } else {
        result = hooks.handleSet(&cmd, kind == eCmd_msgKind_SET_FRC, accessLevel, &sd);
    }
    if (result == eErr_flag_notFound)
        return;
    if (result == eErr_flag_ok) {
        if (!sd.updData.cfg.withUpdate)
            return;
        // An acknowledgement carries no parameters, so room for a record head is enough.
        if (listRoom(sd.rsp, sd.updData.cfg.reserve) < eCmd_cmdOffset_max) {
            sendIfRunning(hooks, sd.rsp, sd);
            sd.rsp.cmdListLen = 0;
        }
        // Just the address and code are returned. The fields are set one by one, which leaves the
        // parameter area unwritten; the zero length keeps it from being used.
        cmd_record_t ack;
        ack.address = cmd.address;
        ack.code = cmd.code;
        ack.paramListLen = 0;
        cmd_msgAppendRecord(&sd.rsp, &ack, sd.updData.cfg.reserve);
        return;
    }
    char text[100];
    cmdstr_recordText(text, sizeof(text), cmd.address, cmd.code);
    log_warning("set Request failed: %s", text);
    cmd_msgAddResult(hooks, &sd, &cmd, result);
}

void handleUpdateRecord(cmd::RequestHooks &hooks, cmd_sendData_t &sd, const cmd_msg_t &header,
                        const cmd_record_t &cmd) {
    // Updates are accepted when both destination fields are zero. One addressed to this device by
    // type or index is dropped here, although it passed the destination check in handleBinary.
    if (!hooks.settingsValid() || header.dstType != 0 || header.dstIndex != 0)
        return;
    if (header.accessLevel > eCmd_accessLevel_external) {
        logInternalLevel(cmd);
        return;
    }
    hooks.onUpdate(header, cmd, sd);
}

uint32_t handleBinary(cmd::RequestHooks &hooks, const uint8_t *pBuffer, size_t bufLen, const cmd_sendCfg_t *pSendCfg) {
    if (!CMD_REQUIRE_INPUT(bufLen >= eCmd_msgOffset_max, "bufLen >= eCmd_msgOffset_max"))
        return eErr_flag_length;
    cmd_msg_t header{};
    cmd_msgHeaderFromWire(&header, pBuffer);
    // Zero in either field matches any device, and the two are checked separately: type 0 with
    // index 3 is taken by a device of any type whose index is 3. A message for someone else is not
    // an error, so it returns ok without creating a context.
    if ((header.dstType != 0 && header.dstType != hooks.ownType()) ||
        (header.dstIndex != 0 && header.dstIndex != hooks.ownIndex()))
        return eErr_flag_ok;

    // The context with its three messages and the record copy live on the
    // stack: a binary request allocates nothing.
    cmd_sendData_t sd;
    const uint8_t kind = cmd_msgKind(header.flags);
    startContext(hooks, sd, pSendCfg, cmd_msgNumber(header.flags));
    // Just the request kinds get reply headers. For other kinds both replies keep the zeroes from
    // startContext.
    switch (kind) {
    case eCmd_msgKind_GET_REQ:
        cmd_msgInitReply(&sd.nak, &header, hooks.ownType(), hooks.ownIndex(), eCmd_msgKind_GET_NAK);
        cmd_msgInitReply(&sd.rsp, &header, hooks.ownType(), hooks.ownIndex(), eCmd_msgKind_GET_RSP);
        break;
    case eCmd_msgKind_SET_FRC:
    case eCmd_msgKind_SET_REQ:
        cmd_msgInitReply(&sd.nak, &header, hooks.ownType(), hooks.ownIndex(), eCmd_msgKind_SET_NAK);
        cmd_msgInitReply(&sd.rsp, &header, hooks.ownType(), hooks.ownIndex(), eCmd_msgKind_SET_ACK);
        break;
    default:
        break;
    }

    const uint8_t *cursor = pBuffer + eCmd_msgOffset_max;
    // The length check at the top keeps this subtraction from wrapping.
    uint32_t remaining = static_cast<uint32_t>(bufLen - eCmd_msgOffset_max);
    cmd_record_t cmd;
    // A tail shorter than a record head is ignored. Leaving the loop early does not undo earlier
    // records, and their answers are still sent below.
    while (remaining >= eCmd_cmdOffset_max) {
        const uint8_t *head = cursor;
        if (cmd_readRecord(&cursor, &remaining, &cmd) != eErr_flag_ok)
            break; // the list runs past the message (or past the record's capacity)
        // Uses the saved head because cmd_readRecord has moved the cursor. It is refreshed for
        // each record before any hook runs, so the context describes the record being handled.
        std::memcpy(sd.updData.requestHead, head, eCmd_cmdOffset_max);
        // onReport sees these kinds first, and returning true ends the handling of this record. On
        // false the switch decides: an update goes on to handleUpdateRecord, a GET_NAK is ignored,
        // and a GET_RSP is logged.
        if ((kind == eCmd_msgKind_GET_RSP || kind == eCmd_msgKind_SET_UPD || kind == eCmd_msgKind_GET_NAK) &&
            hooks.onReport(header, kind, cmd, sd))
            continue;
        switch (kind) {
        case eCmd_msgKind_GET_NAK:
            break;
        case eCmd_msgKind_GET_RSP:
        case eCmd_msgKind_SET_NAK:
        case eCmd_msgKind_SET_ACK:
            log_warning("unhandled flow: %s", cmdstr_msgKindName(kind));
            break;
        case eCmd_msgKind_SET_UPD:
            handleUpdateRecord(hooks, sd, header, cmd);
            break;
        case eCmd_msgKind_GET_REQ:
            handleGetRecord(hooks, sd, cmd);
            break;
        default: // SET_FRC, SET_REQ
            handleSetRecord(hooks, sd, cmd, kind, header.accessLevel);
            break;
        }
    }

    // startContext opened one level, so the count must be back at 1 here. Any other value means a
    // hook began an update without ending it, or ended one too many.
    CMD_REQUIRE(sd.updData.nesting == 1, "pData->updData.nesting == 1");
    // Ending the update ahead of the two blocks below is what puts the update before the answers.
    hooks.endUpdate(&sd);
    if (sd.rsp.cmdListLen > 0) {
        if (kind == eCmd_msgKind_GET_REQ)
            hooks.queueReply(sd.rsp, sd);
        else
            sendIfRunning(hooks, sd.rsp, sd);
    }
    if (sd.nak.cmdListLen > 0)
        sendIfRunning(hooks, sd.nak, sd);
    return eErr_flag_ok;
}

// ---- text ---------------------------------------------------------------------

bool forOtherDevice(const cmd::RequestHooks &hooks, const cmdstr_msg_t &parsed) {
    // Applies the same rule as handleBinary: zero matches any device, and type and index are
    // checked separately.
    return (parsed.dstType != 0 && parsed.dstType != hooks.ownType()) ||
           (parsed.dstIndex != 0 && parsed.dstIndex != hooks.ownIndex());
}

bool answersNothing(uint8_t kind) {
    return kind != eCmd_msgKind_GET_REQ && kind != eCmd_msgKind_SET_FRC && kind != eCmd_msgKind_SET_REQ;
}

// Value text of a single command's answer.
std::string singleValueText(const cmdstr_msg_t &parsed) {
    const cmd_record_t &cmd = parsed.cmd;
    switch (cmd.code) {
    case eCmd_code_GPO_ENABLE:
    case eCmd_code_ROUTE:
    case eCmd_code_VOLUME:
    case eCmd_code_MUTE:
    case eCmd_code_BT_PAIR:
    case eCmd_code_BT_DISCONNECT:
    case eCmd_code_APPLY_SNAPSHOT:
        return cmd_valueToText(&cmd);
    case eCmd_code_MIXER: {
        const uint8_t *data = nullptr;
        uint16_t dataLen = 0;
        uint8_t op = 0;
        if (cmd_listFind(cmd.paramList, cmd.paramListLen, 1, &data, &dataLen, &op) != eErr_flag_ok)
            return {};
        std::string text;
        // Prints just the elements the request named. The stored indices count from 0 and the
        // printed ones from 1.
        for (uint32_t i = 0; i < parsed.argsIdxLen && i < c_maxNumArgs; ++i) {
            const uint32_t k = parsed.argsIdx[i];
            // Element k occupies bytes 2k and 2k+1, so index 3 needs at least 8 bytes of data. One
            // index beyond the data empties the whole text instead of leaving a gap.
            if (data == nullptr || (k + 1u) * 2u > dataLen)
                return {};
            const int16_t element = static_cast<int16_t>(cmd_getBe16(data + k * 2u));
            char item[32];
            // Elements are signed hundredths: -1250 at index 2 prints as "3>-12.50". Several items
            // are joined with '^'.
            std::snprintf(item, sizeof(item), "%u>%.*f", k + 1u, 2, element / 100.0);
            if (!text.empty())
                text += '^';
            text += item;
        }
        return text;
    }
    default:
        return {};
    }
}

// Swaps the parties of the request: its source becomes the destination and this device the source.
// The kind is GET_RSP even after a SET, with message number 0.
void sendTextAnswer(cmd::RequestHooks &hooks, const cmd_sendData_t &sd, const cmdstr_msg_t &parsed,
                    std::string_view addressText, uint16_t code, std::string_view valueText) {
    cmd_msg_t header{};
    header.dstType = parsed.srcType;
    header.dstIndex = parsed.srcIndex;
    header.srcType = hooks.ownType();
    header.srcIndex = hooks.ownIndex();
    header.accessLevel = 0;
    header.flags = cmd_msgFlags(eCmd_msgKind_GET_RSP, 0);
    // The writer is told 1400 bytes for a buffer of 1401, which leaves one zeroed byte behind the
    // longest line that is sent.
    std::array<char, 1401> line{};
    const size_t len = cmdstr_writeLine(line.data(), 1400, &header, addressText, code, valueText);
    if (len > 1400)
        return; // an overlong line is not sent
    hooks.sendText(line.data(), len, sd);
}

void answerSingle(cmd::RequestHooks &hooks, cmd_sendData_t &sd, cmdstr_msg_t &parsed) {
    char address[64];
    cmdstr_writer_t w{address, sizeof(address), 0};
    cmdstr_addressText(&w, parsed.cmd.address);
    // The position is capped at 63, so the view cannot run past the buffer whatever length the
    // writer reports.
    const std::string_view addressText(address, std::min(w.pos, sizeof(address) - 1));
    // A text for another device is answered with the value parsed from the text itself. Neither
    // handleSet nor handleGet runs, so local properties stay untouched.
    if (forOtherDevice(hooks, parsed)) {
        sendTextAnswer(hooks, sd, parsed, addressText, parsed.cmd.code, singleValueText(parsed));
        return;
    }
    const uint8_t kind = cmd_msgKind(parsed.flags);
    if (answersNothing(kind))
        return;
    if (kind != eCmd_msgKind_GET_REQ) {
        putWireHead(sd.updData.requestHead, parsed.cmd);
        const uint32_t result = hooks.handleSet(&parsed.cmd, kind == eCmd_msgKind_SET_FRC, parsed.accessLevel, &sd);
        if (result != eErr_flag_ok) {
            logTextSetRefused(parsed.cmd, result);
            return;
        }
    }
    // A SET is followed by a read, which replaces the parsed value. The answer thus shows what the
    // property holds now, which may differ from what was asked for. If the read fails, nothing is
    // sent.
    if (hooks.handleGet(&sd, &parsed.cmd) != eErr_flag_ok)
        return;
    sendTextAnswer(hooks, sd, parsed, addressText, parsed.cmd.code, singleValueText(parsed));
}

// Works in three steps on parsed.args: the texts are applied as SET values, then overwritten with
// the values read back, then joined into one line. For another device the first two steps are
// skipped, so the request's own texts are joined.
void answerGroup(cmd::RequestHooks &hooks, cmd_sendData_t &sd, cmdstr_msg_t &parsed) {
    // strnlen bounds the view in case the keyword fills its array without a terminator.
    const std::string_view keyword(parsed.addressText, strnlen(parsed.addressText, sizeof(parsed.addressText)));
    // The capacity of 64 matches the limit handleText puts on argsLen.
    std::array<prop_address_t, 64> addresses{};
    const size_t count = hooks.groupAddresses(parsed.code, keyword, addresses.data(), addresses.size());
    if (count == 0)
        return;
    const uint8_t kind = cmd_msgKind(parsed.flags);
    const bool other = forOtherDevice(hooks, parsed);
    if (!other && answersNothing(kind))
        return;
    // One record on the heap serves all addresses of the group, which is why recordInit runs
    // before each use.
    auto cmdHolder = std::make_unique<cmd_record_t>();
    cmd_record_t &cmd = *cmdHolder;
    if (!other) {
        if (kind != eCmd_msgKind_GET_REQ) {
            // Values pair with addresses by position. With 3 values for 24 addresses the first 3
            // are set and the rest keep their value; surplus values are ignored.
            for (uint32_t n = 0; n < parsed.argsLen && n < count; ++n) {
                recordInit(cmd, addresses[n], parsed.code);
                // A value that cannot be parsed skips its own address and the loop goes on, just
                // as a refused SET does not stop those after it.
                if (cmdstr_textToValue(parsed.args[n], &cmd) != eErr_flag_ok)
                    continue;
                putWireHead(sd.updData.requestHead, cmd);
                logTextSetRefused(cmd, hooks.handleSet(&cmd, kind == eCmd_msgKind_SET_FRC, parsed.accessLevel, &sd));
            }
        }
        // Reads the whole group, including addresses that got no new value. Where the read fails,
        // args[n] keeps the text it had.
        for (size_t n = 0; n < count; ++n) {
            recordInit(cmd, addresses[n], parsed.code);
            if (hooks.handleGet(&sd, &cmd) != eErr_flag_ok)
                continue;
            const std::string text = cmd_valueToText(&cmd);
            // The strict comparison leaves room for the terminator that the copy below includes.
            if (!CMD_REQUIRE_INPUT(text.size() < sizeof(parsed.args[n]), "argsLen >= str.size()"))
                continue;
            std::memcpy(parsed.args[n], text.c_str(), text.size() + 1);
        }
    }
    std::string value;
    // The place in the line identifies the address, so an empty text still gets its separator:
    // "1", "" and "0" give "1^^0".
    for (size_t n = 0; n < count; ++n) {
        if (n != 0)
            value += '^';
        value += std::string_view(parsed.args[n], strnlen(parsed.args[n], sizeof(parsed.args[n])));
    }
    sendTextAnswer(hooks, sd, parsed, keyword, parsed.code, value);
}

uint32_t handleText(cmd::RequestHooks &hooks, const uint8_t *pBuffer, size_t bufLen, const cmd_sendCfg_t *pSendCfg) {
    auto sdHolder = std::make_unique<cmd_sendData_t>();
    cmd_sendData_t &sd = *sdHolder;
    // Message number 0 is used for text requests. This opens the update, so each return below has
    // to pass through endUpdate.
    startContext(hooks, sd, pSendCfg, 0);
    auto parsedHolder = std::make_unique<cmdstr_msg_t>();
    cmdstr_msg_t &parsed = *parsedHolder;
    cmdstr_parseGenerated(&parsed, reinterpret_cast<const char *>(pBuffer), bufLen);
    // Keeps the argument count within the 64 addresses answerGroup can hold.
    if (parsed.argsLen > 64)
        parsed.argsLen = 64;
    if (!hooks.answersText()) {
        hooks.endUpdate(&sd);
        return eErr_flag_ok;
    }
    switch (parsed.type) {
    case eCmdStr_type_single:
        answerSingle(hooks, sd, parsed);
        break;
    case eCmdStr_type_group:
        answerGroup(hooks, sd, parsed);
        break;
    default: // invalid and raw texts get no answer
        break;
    }
    hooks.endUpdate(&sd);
    return eErr_flag_ok;
}

} // namespace

// ---- public -----------------------------------------------------------------------

uint32_t cmd_updateBegin(cmd_sendData_t *pSendData, uint32_t ownType, uint16_t ownIndex) {
    if (!CMD_REQUIRE(pSendData != nullptr, "pSendData != PNULL"))
        return eErr_flag_unavailable;
    cmd_updData_t &upd = pSendData->updData;
    // A nested call just counts and leaves the header alone, so the outermost call decides it. The
    // context must have been zeroed before its first use, since a stray count would skip the
    // set-up below.
    if (upd.nesting > 0) {
        ++upd.nesting;
        return eErr_flag_ok;
    }
    // Destination 0/0 addresses any device, which is also what handleUpdateRecord requires of an
    // incoming update.
    upd.msg.dstType = 0;
    upd.msg.dstIndex = 0;
    upd.msg.srcType = ownType;
    upd.msg.srcIndex = ownIndex;
    upd.msg.accessLevel = 0;
    upd.msg.flags = cmd_msgFlags(eCmd_msgKind_SET_UPD, 0);
    upd.nesting = 1;
    return eErr_flag_ok;
}

uint16_t cmd_resultStatus(uint32_t result) {
    // A lone eErr_flag_invalid gives 416; combined with another flag it finds no row and gives
    // 400.
    const StatusRow *row = statusRow(result);
    return row != nullptr ? row->status : 400;
}

// Fills in the header but leaves the list and its length alone, so the caller must have cleared
// them. pMsg may be null, which gives message number 0 and destination 0/0.
void cmd_msgInitReply(cmd_msg_t *pOut, const cmd_msg_t *pMsg, uint32_t ownType, uint16_t ownIndex, uint8_t kind) {
    const uint16_t number = pMsg != nullptr ? cmd_msgNumber(pMsg->flags) : 0;
    pOut->srcType = ownType;
    pOut->srcIndex = ownIndex;
    if (kind == eCmd_msgKind_SET_UPD || pMsg == nullptr) {
        pOut->dstType = 0;
        pOut->dstIndex = 0;
        pOut->accessLevel = 0;
    } else {
        pOut->dstType = pMsg->srcType;
        pOut->dstIndex = pMsg->srcIndex;
        // A GET_RSP goes out with level 0, while acknowledgements and negative answers repeat the
        // level of the request.
        pOut->accessLevel = kind == eCmd_msgKind_GET_RSP ? 0 : pMsg->accessLevel;
    }
    pOut->flags = cmd_msgFlags(kind, number);
}

// Appends one status entry to the negative answer and returns the result it was given, whether or
// not an entry was written. An open update is required, so cmd_updateBegin has to come first.
uint32_t cmd_msgAddResult(cmd::RequestHooks &hooks, cmd_sendData_t *pSendData, const cmd_record_t *pCmd,
                          uint32_t result) {
    if (!CMD_REQUIRE(pSendData != nullptr && pCmd != nullptr, "pSendData != PNULL"))
        return result;
    cmd_sendData_t &sd = *pSendData;
    if (!CMD_REQUIRE(sd.updData.nesting != 0, "pSendData->nesting != 0"))
        return result;
    if (!sd.updData.cfg.withUpdate)
        return result;
    // A full list is sent and restarted under the same header, so one request can produce several
    // negative answers.
    if (listRoom(sd.nak, sd.updData.cfg.reserve) < kResultEntryLen) {
        sendIfRunning(hooks, sd.nak, sd);
        sd.nak.cmdListLen = 0;
    }
    cmd_record_t entry;
    entry.address = pCmd->address;
    entry.code = pCmd->code;
    const uint16_t status = cmd_resultStatus(result);
    // Four fixed bytes come before the status, which goes high byte first: 404 is 0x0194 and is
    // written as 01 94.
    const uint8_t list[6] = {0, 1, 0, 2, static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status)};
    std::memcpy(entry.paramList, list, sizeof(list));
    entry.paramListLen = sizeof(list);
    cmd_msgAppendRecord(&sd.nak, &entry, sd.updData.cfg.reserve);
    return result;
}

uint32_t cmd_handleMessage(cmd::RequestHooks &hooks, bool isText, const uint8_t *pBuffer, size_t bufLen,
                           const cmd_sendCfg_t *pSendCfg) {
    // A configuration that is passed in must ask for updates; passing none is allowed.
    if (!CMD_REQUIRE(pSendCfg == nullptr || pSendCfg->withUpdate, "pSendCfg->withUpdate == eTrue"))
        return eErr_flag_invalid;
    // A null buffer with length 0 gets past this check. As a binary message it is then refused by
    // handleBinary with eErr_flag_length.
    if (pBuffer == nullptr && bufLen != 0)
        return eErr_flag_invalid;
    return isText ? handleText(hooks, pBuffer, bufLen, pSendCfg) : handleBinary(hooks, pBuffer, bufLen, pSendCfg);
}

// Applies a bare run of records, without a message header, through handleSet. The caller owns the
// context. Flags from the records are gathered in the result, and one failed record does not stop
// the ones after it.
uint32_t cmd_parseSetList(cmd::RequestHooks &hooks, const uint8_t *pBuf, size_t bufLen, cmd_sendData_t *pSendData,
                          uint16_t accessLevel, bool clamp) {
    if (!CMD_REQUIRE(pSendData != nullptr, "pSettings != PNULL"))
        return eErr_flag_unavailable;
    if (!CMD_REQUIRE(pBuf != nullptr || bufLen == 0, "pBuf != PNULL"))
        return eErr_flag_unavailable;
    // Paired with the endUpdate at the bottom. Errors inside the loop leave it by break, not
    // return, so that the pair stays balanced.
    hooks.beginUpdate(pSendData);
    uint32_t result = eErr_flag_ok;
    const uint8_t *cursor = pBuf;
    size_t remaining = bufLen;
    auto cmdHolder = std::make_unique<cmd_record_t>();
    cmd_record_t &cmd = *cmdHolder;
    while (remaining > 0) {
        if (remaining < eCmd_cmdOffset_max) {
            result = eErr_flag_notFound;
            break;
        }
        const uint16_t listLen = cmd_getBe16(cursor + 6);
        // The head check above guarantees that this subtraction cannot wrap. A length beyond the
        // end stops the run, because the start of the next record is then unknown.
        if (listLen > remaining - eCmd_cmdOffset_max) {
            result = eErr_flag_invalid;
            break;
        }
        const size_t step = eCmd_cmdOffset_max + listLen;
        // The record lies fully inside the buffer but exceeds the array in cmd. Its length is
        // still valid, so it can be stepped over and the following records are handled.
        if (listLen > eCmd_paramListMax) {
            result |= eErr_flag_length; // a record this build cannot hold
            cursor += step;
            remaining -= step;
            continue;
        }
        cmd.address = cmd_getBe32(cursor);
        cmd.code = cmd_getBe16(cursor + 4);
        cmd.paramListLen = listLen;
        std::memcpy(cmd.paramList, cursor + eCmd_cmdOffset_max, listLen);
        std::memcpy(pSendData->updData.requestHead, cursor, eCmd_cmdOffset_max);
        // clamp takes the place that the message paths fill with the test for SET_FRC.
        const uint32_t r = hooks.handleSet(&cmd, clamp, accessLevel, pSendData);
        // A vanished property or a refused access is logged but kept out of the result, so a list
        // with such records can still report success.
        if (r == eErr_flag_error) {
            log_info("%s (0x%08X) not executed ==> property does not exist (anymore)", cmdstr_commandName(cmd.code),
                     cmd.address);
        } else if (r == eErr_flag_access) {
            log_info("%s (0x%08X) not executed ==> static access", cmdstr_commandName(cmd.code), cmd.address);
        } else {
            result |= r;
        }
        cursor += step;
        remaining -= step;
    }
    hooks.endUpdate(pSendData);
    return result;
}

// ---- default group addresses ---------------------------------------------------

size_t cmd::RequestHooks::groupAddresses(uint16_t code, std::string_view keyword, prop_address_t *out,
                                         size_t cap) const {
    // Writes consecutive addresses by putting the index into the low bits, which works because the
    // bases below are made with zeroes there. The count is cut to cap and the number written is
    // returned: 24 addresses with a cap of 10 give 10.
    auto range = [&](prop_address_t base, size_t count) {
        const size_t n = count < cap ? count : cap;
        for (size_t i = 0; i < n; ++i)
            out[i] = base | static_cast<prop_address_t>(i);
        return n;
    };
    switch (code) {
    case eCmd_code_GPO_ENABLE:
        return keyword == "ALL_GPIO" ? range(prop_addressMake(eCmd_channelType_GPIO, 0x97, 0, 0), 24) : 0;
    case eCmd_code_ROUTE:
        return keyword == "ALL_ZONES" ? range(prop_addressMake(eCmd_channelType_ZONE, 0x20, 0, 0), 32) : 0;
    case eCmd_code_VOLUME:
    case eCmd_code_MUTE: {
        // For these codes the keyword table supplies the addresses, and an unknown keyword gives
        // 0, which makes answerGroup send nothing.
        cmd_addressList_t list{};
        if (cmdstr_groupFromKeyword(&list, keyword) != eErr_flag_ok)
            return 0;
        const size_t n = list.count < cap ? list.count : cap;
        for (size_t i = 0; i < n; ++i)
            out[i] = list.addr[i];
        return n;
    }
    default:
        return 0;
    }
}
