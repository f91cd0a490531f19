/*
 * Turns one received block into a filled IPC message, keeping no state of its own between calls.
 * comm_buildForward looks at the first byte: '#' marks text, anything else must be a binary block
 * that names its destination in its header. For text, comm_textDestination cuts the block at '#'
 * and hands the pieces to comm_checkTextPiece, which tries the strict parse, falls back on size
 * limits and then demands a valid check field and a line end. The parsed values serve only the
 * choice of destination; the client's own bytes are forwarded.
 */
#include "Dispatcher.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/cmdstr.hpp"
#include "log/Log.hpp"

namespace comm {

namespace {

constexpr size_t kMaxDeviceText = 8;
constexpr size_t kMaxCommandText = 10;
constexpr size_t kMaxArgumentChars = 2519;
constexpr uint8_t kEscape = 0x1B;

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
uint16_t be16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Reports a failed check of a client's input through the assertion report; always false.
bool report(const char *condition) {
    lib_assertInputFailed(condition, __FILE__, __LINE__);
    return false;
}

// Splits on '|' keeping empty fields, without an empty field after a final '|'.
std::vector<std::string_view> splitFields(std::string_view piece) {
    // The views point into piece, and checksumMatches relies on that. "|a||b|" gives "", "a", "",
    // "b"; an empty piece gives no field.
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < piece.size()) {
        size_t bar = piece.find('|', start);
        if (bar == std::string_view::npos) {
            fields.push_back(piece.substr(start));
            return fields;
        }
        fields.push_back(piece.substr(start, bar - start));
        start = bar + 1;
    }
    return fields;
}

std::string text(std::string_view v) {
    return std::string(v);
}

// Only the beginning has to be a number: "1.5dB" passes, an empty text does not.
bool readsAsFloat(std::string_view v) {
    float f;
    return std::sscanf(text(v).c_str(), "%f", &f) == 1;
}

bool readsAsInt(std::string_view v, int &out) {
    return std::sscanf(text(v).c_str(), "%d", &out) == 1;
}

// A decimal index that is not 0 in the width it is kept in.
bool nonZeroIndex(std::string_view v, unsigned long mask) {
    // With mask 0xFFFF the text "65536" keeps no bits and fails, while "65537" counts as 1. Text
    // without a leading number converts to 0 and fails too.
    unsigned long n = std::strtoul(text(v).c_str(), nullptr, 10);
    return (n & mask) != 0;
}

bool parseDevice(std::string_view v, uint32_t &type, uint16_t &index) {
    return cmdstr_deviceFromText(v, &index, &type) == 0;
}

// Accepts a category with one 16-bit index, or category, 8-bit index, member and 8-bit index. Only
// validity counts, so no value is handed back.
bool parseAddress(std::string_view v) {
    auto parts = cmdstr_split(v, ">", false);
    if (parts.size() != 2 && parts.size() != 4)
        return false;
    uint32_t found = 0;
    cmdstr_categoryFromText(parts[0], &found);
    if (found == 0)
        return report("valid == eTrue");
    if (parts.size() == 2)
        return nonZeroIndex(parts[1], 0xFFFF);
    if (!nonZeroIndex(parts[1], 0xFF) || !nonZeroIndex(parts[3], 0xFF))
        return false;
    uint8_t member = 0;
    if (parts[2] == "MAX")
        return true;
    return cmdstr_memberFromText(parts[2], &member) || report("valid == eTrue");
}

// The command decides the form: for a mixer set, "3>1.5^4>0" is two pairs of a non-zero integer
// and a number. A command not listed fails here, which leaves the piece to the size checks of
// freeFormFits.
bool parseSetArguments(uint16_t code, std::string_view args) {
    switch (code) {
    case eCmd_code_ROUTE:
    case eCmd_code_VOLUME:
        return readsAsFloat(args);
    case eCmd_code_MUTE:
        return args.substr(0, 4) == "TRUE" || args.substr(0, 5) == "FALSE";
    case eCmd_code_MIXER: {
        auto pairs = cmdstr_split(args, "^", false);
        if (pairs.size() > c_maxNumArgs)
            return false;
        for (auto pair : pairs) {
            auto parts = cmdstr_split(pair, ">", false);
            if (parts.size() != 2)
                return report("args.size() == 2");
            int index = 0;
            if (!readsAsFloat(parts[1]) || !readsAsInt(parts[0], index) || index == 0)
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// Fields 1 to 4 in the command library's text form.
bool parseRoutable(const std::vector<std::string_view> &f, IpcAddress &destination) {
    // Needs at least five fields, which comm_checkTextPiece makes sure of. The source device must
    // parse but is not kept.
    uint32_t dstType = 0, srcType = 0;
    uint16_t dstIndex = 0, srcIndex = 0;
    if (!parseDevice(f[1], dstType, dstIndex) || !parseDevice(f[2], srcType, srcIndex))
        return false;
    auto parts = cmdstr_split(f[3], "^", false);
    if (parts.size() != 3)
        return false;
    uint8_t kind = 0;
    uint16_t code = 0;
    if (!cmdstr_msgKindFromText(parts[0], &kind))
        return false;
    if (!cmdstr_commandFromText(parts[2], &code))
        return false;
    if (!parseAddress(parts[1]))
        return false;
    switch (kind) {
    case eCmd_msgKind_GET_REQ: {
        auto args = cmdstr_split(f[4], "^", false);
        if (args.size() > c_maxNumArgs)
            return report("msg.argsIdxLen <= c_maxNumArgs");
        for (auto a : args) {
            if (!readsAsFloat(a))
                return false;
        }
        break;
    }
    case eCmd_msgKind_SET_REQ:
    case eCmd_msgKind_SET_FRC:
        if (!parseSetArguments(code, f[4]))
            return false;
        break;
    default:
        return false;
    }
    // Type 2 with index 5 gives 0x20005. Written last, so a failed parse leaves destination
    // untouched.
    destination = (static_cast<IpcAddress>(dstType) << 16) + dstIndex;
    return true;
}

// Counts an escape byte and the byte behind it as one character: 1B 41 42 has length 2. An escape
// at the very end counts by itself.
size_t escapedLength(std::string_view v) {
    size_t n = 0;
    for (size_t i = 0; i < v.size(); ++i, ++n) {
        if (static_cast<uint8_t>(v[i]) == kEscape && i + 1 < v.size())
            ++i;
    }
    return n;
}

bool freeFormFits(const std::vector<std::string_view> &f) {
    return f[1].size() <= kMaxDeviceText && f[2].size() <= kMaxDeviceText && f[3].size() <= kMaxCommandText &&
           escapedLength(f[4]) <= kMaxArgumentChars;
}

// Callers pass 4 or 8 digits; a ninth would push the first out of the 32 bits.
bool readHex(std::string_view v, uint32_t &out) {
    out = 0;
    for (char c : v) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

bool checksumMatches(std::string_view piece, const std::vector<std::string_view> &f) {
    // A view into piece itself, so the pointer difference below is the field's offset. Fields
    // copied into strings would break it.
    std::string_view check = f[5];
    // The checksum covers the piece up to and including the '|' in front of field 5.
    size_t covered = static_cast<size_t>(check.data() - piece.data());
    uint32_t value = 0;
    // The field's length picks the form: one character must be 'U', four hex digits are compared
    // with the 16-bit CRC, eight with the 32-bit one.
    switch (check.size()) {
    case 1:
        return check[0] == 'U' || report("('U' == str[0])");
    case 4:
        return readHex(check, value) && value == cmdstr_crc16(piece.data(), covered);
    case 8:
        return readHex(check, value) && value == cmdstr_crc32(piece.data(), covered);
    default:
        return false;
    }
}

} // namespace

TextCheck comm_checkTextPiece(std::string_view piece, IpcAddress &destination) {
    auto f = splitFields(piece);
    // Six '|' must stand in front of the line end: the first leaves field 0 empty, the last opens
    // field 6. A piece that stops right after the sixth has only six fields and fails.
    if (f.size() != 7 || !f[0].empty())
        return TextCheck::rejected;
    IpcAddress dst = 0;
    bool routable = parseRoutable(f, dst);
    if (!routable && !freeFormFits(f))
        return TextCheck::rejected;
    if (!checksumMatches(piece, f))
        return TextCheck::rejected;
    if (f[6].empty() || f[6].find('\n') == std::string_view::npos)
        return TextCheck::rejected;
    if (!routable)
        return TextCheck::freeForm;
    destination = dst;
    return TextCheck::routable;
}

// Bytes in front of the first '#' and empty pieces from "##" are skipped. After a rejected piece
// the next one may still decide, but a free-form piece ends the search with 0 even when a routable
// one follows. 0 is also the result when nothing passes.
IpcAddress comm_textDestination(std::string_view block) {
    size_t pos = 0;
    while (pos < block.size()) {
        size_t hash = block.find('#', pos);
        if (hash == std::string_view::npos)
            break;
        size_t next = block.find('#', hash + 1);
        std::string_view piece =
            block.substr(hash + 1, next == std::string_view::npos ? std::string_view::npos : next - hash - 1);
        // Left on the next '#', not behind it, so the following round finds it as its start.
        pos = next == std::string_view::npos ? block.size() : next;
        if (piece.empty())
            continue;
        IpcAddress dst = 0;
        switch (comm_checkTextPiece(piece, dst)) {
        case TextCheck::routable:
            return dst;
        case TextCheck::freeForm:
            return 0;
        case TextCheck::rejected:
            break;
        }
    }
    return 0;
}

uint32_t comm_buildForward(const client_ref_t &ref, const uint8_t *data, size_t length, ipc_msg_t &msg) {
    std::memset(&msg, 0, sizeof(msg));
    if (data == nullptr || length == 0)
        return eErr_flag_invalid;
    IpcAddress destination = 0;
    const uint8_t *payload = data;
    size_t payloadLen = length;
    uint32_t type = eIpcMsg_text;
    if (data[0] != '#') {
        if (length < 2 || data[1] != 0) {
            log_critical("unkown message type: 0x%02X", length < 2 ? 0xFFu : data[1]);
            log_error("invalid message");
            return eErr_flag_invalid;
        }
        // The destination and the access level sit in the command message
        // header: a block without the whole header is refused.
        if (length <= kIdcPayloadOffset || length < kMinBinaryBlock) {
            report(length <= kIdcPayloadOffset ? "dataLen > idc_getPayloadOffset(type)"
                                               : "dataLen >= idc_getPayloadOffset(type) + eCmd_msgOffset_max");
            log_error("invalid message");
            return eErr_flag_invalid;
        }
        destination = (static_cast<IpcAddress>(be32(data + 4)) << 16) + be16(data + 8);
        payload = data + kIdcPayloadOffset;
        payloadLen = length - kIdcPayloadOffset;
        type = eIpcMsg_data;
    } else {
        destination = comm_textDestination(std::string_view(reinterpret_cast<const char *>(data), length));
    }
    // Bounds the copy below: a block longer than IPC_PAYLOAD_MAX is cut, and msg.length holds the
    // cut size.
    payloadLen = std::min<size_t>(payloadLen, IPC_PAYLOAD_MAX);
    msg.length = static_cast<uint32_t>(payloadLen);
    msg.type = type;
    msg.source = kOwnAddress;
    msg.destination = destination;
    std::memcpy(msg.context, &ref, sizeof(ref));
    std::memcpy(msg.payload, payload, payloadLen);
    if (type == eIpcMsg_data) {
        // No remote client may act at the device's internal level: the
        // header's access level word (bytes 12-13) is capped for everything
        // that comes from outside.
        uint16_t level = be16(msg.payload + 12);
        // The level is big-endian: 100 arrives as 00 64 and leaves as 00 31, which is 49. Lower
        // levels pass unchanged, and only the forwarded copy is altered, not the caller's data.
        if (level > kMaxRemoteAccessLevel) {
            msg.payload[12] = 0;
            msg.payload[13] = kMaxRemoteAccessLevel;
        }
    }
    return 0;
}

} // namespace comm
