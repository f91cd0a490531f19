// The text form of commands: frames of "|"-separated fields, value texts and
// the check field. Parsing never fails as a whole: a frame that cannot be
// read is lowered (single, group, raw) or dropped, and the next one is tried.

#include <command/cmdstr.hpp>

#include "cmd_assert.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stands for an empty device field. cmdstr_deviceFromText stores it when the field has no text and
// cmdstr_deviceText writes nothing for it, so an absent device survives a round trip.
constexpr uint32_t kNoDevice = 0xFFFFFFFFu;

// ---- numbers ----------------------------------------------------------------

// Reads a number at the start of the text (as strtof does); false when the
// text does not start with one or the number is not finite.
bool readFloat(std::string_view text, float *pOut) {
    char buf[64];
    // strtof needs a terminated string and a view has no terminator, so up to 63 characters are
    // copied. Whatever follows the number is ignored: "12abc" gives 12.
    const size_t n = std::min(text.size(), sizeof(buf) - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    char *pEnd = nullptr;
    const float v = std::strtof(buf, &pEnd);
    // strtof also accepts "inf" and "nan" and turns a huge number such as "1e999" into infinity;
    // none of these reach the callers.
    if (pEnd == buf || !std::isfinite(v)) {
        return false;
    }
    *pOut = v;
    return true;
}

// Truncates toward zero into an integer; values beyond 64 bits saturate.
int64_t truncToInt(float v) {
    // The limits lie just inside the 64-bit range because casting a float beyond it is undefined.
    // Callers multiply by 100 before this call, so even a finite input can arrive here as
    // infinity.
    if (v >= 9.2e18f) {
        return INT64_MAX;
    }
    if (v <= -9.2e18f) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(v);
}

// Decimal digits at the start of the text, as an unsigned number (no digits: 0).
uint32_t readDecimal(std::string_view text) {
    uint32_t v = 0;
    for (char c : text) {
        // Stops at the first other character without an error: "12x" gives 12 and "x" gives 0.
        // parseAddress counts from 1 and can therefore treat 0 as missing or unreadable.
        if (c < '0' || c > '9') {
            break;
        }
        v = v * 10u + static_cast<uint32_t>(c - '0');
    }
    return v;
}

// Signed decimal integer at the start of the text; false without digits.
bool readInteger(std::string_view text, int64_t *pOut) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t first = i;
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // From 10^12 on, further digits are skipped but not added, so the value cannot overflow.
        // The result is then no longer exact, but it stays large enough for a range check such as
        // the one in parseMixer to refuse it.
        if (v < 1000000000000LL) {
            v = v * 10 + (text[i] - '0');
        }
    }
    // A lone sign or a text that starts with something else has no digits; *pOut is left as it
    // was.
    if (i == first) {
        return false;
    }
    *pOut = negative ? -v : v;
    return true;
}

// Reads the whole text as hex digits of either case; one other character refuses it all. An empty
// text would give 0 and more than eight digits would lose the upper ones, so checkField tests the
// length first.
bool readHex(std::string_view text, uint32_t *pOut) {
    uint32_t v = 0;
    for (char c : text) {
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        v = (v << 4) | d;
    }
    *pOut = v;
    return true;
}

// Codes whose value text is TRUE or FALSE. parseSingle, cmdstr_textToValue and cmd_valueToText all
// ask here, so a code added to this list changes reading and writing together.
bool isBoolCode(uint16_t code) {
    return code == eCmd_code_GPO_ENABLE || code == eCmd_code_MUTE || code == eCmd_code_BT_PAIR ||
           code == eCmd_code_BT_DISCONNECT;
}

// ---- CRC tables, computed on first use ----------------------------------------

struct CrcTables {
    std::array<uint16_t, 256> crc16{};
    std::array<uint32_t, 256> crc32{};
    CrcTables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c16 = i;
            uint32_t c32 = i;
            for (int b = 0; b < 8; ++b) {
                // Both polynomials are in bit-reversed form, which is why the low bit is tested
                // and the shift goes right. For i = 1 the 16-bit value runs 0xA001, 0xF001, 0xD801
                // and so on to 0xC0C1 after eight steps.
                c16 = (c16 & 1u) ? (c16 >> 1) ^ 0xA001u : c16 >> 1;
                c32 = (c32 & 1u) ? (c32 >> 1) ^ 0xEDB88320u : c32 >> 1;
            }
            crc16[i] = static_cast<uint16_t>(c16);
            crc32[i] = c32;
        }
    }
};

const CrcTables &crcTables() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together; afterwards the tables are only read.
    static const CrcTables tables;
    return tables;
}

// ---- frame parts ----------------------------------------------------------------

// Copies a text into a fixed field; false (with the report) when it is too long.
bool copyText(std::string_view str, char *pOut, size_t outLen) {
    // One byte stays reserved for the terminator, so a 256-byte field takes at most 255
    // characters. Nothing is written when the text is refused.
    if (!CMD_REQUIRE_INPUT(str.size() <= outLen - 1, "str.size() <= outLen - 1")) {
        return false;
    }
    std::memcpy(pOut, str.data(), str.size());
    pOut[str.size()] = '\0';
    return true;
}

void copyHeader(cmdstr_msg_t *pMsg, const cmd_msg_t &header) {
    pMsg->dstType = header.dstType;
    pMsg->dstIndex = header.dstIndex;
    pMsg->srcType = header.srcType;
    pMsg->srcIndex = header.srcIndex;
    pMsg->accessLevel = header.accessLevel;
    pMsg->flags = header.flags;
}

// Reads "category>index" or "category>channel>member>memberIndex"; any other number of parts is
// refused. Numbers count from 1 in the text and from 0 in the address, so index 5 in a category
// numbered 0x20 becomes 0x20000004.
bool parseAddress(std::string_view text, prop_address_t *pAddress) {
    const std::vector<std::string_view> parts = cmdstr_split(text, ">", false);
    uint32_t found = 0;
    bool valid = false;
    if (parts.size() == 2) {
        const uint8_t group = cmdstr_categoryFromText(parts[0], &found);
        const uint16_t index = static_cast<uint16_t>(readDecimal(parts[1]));
        // An index of 0 has no counterpart in the address. The short form writes *pAddress even
        // when it is refused, so the caller must go by the result and not by the address.
        valid = found != 0 && index != 0;
        *pAddress = (static_cast<uint32_t>(group) << 24) | static_cast<uint32_t>(index - 1u);
    } else if (parts.size() == 4) {
        const uint8_t group = cmdstr_categoryFromText(parts[0], &found);
        const uint8_t channel = static_cast<uint8_t>(readDecimal(parts[1]));
        uint8_t member = 0;
        const bool memberFound = cmdstr_memberFromText(parts[2], &member);
        const uint8_t memberIndex = static_cast<uint8_t>(readDecimal(parts[3]));
        valid = found != 0 && channel != 0 && memberFound && memberIndex != 0;
        if (valid) {
            *pAddress = prop_addressMake(group, member, static_cast<uint8_t>(memberIndex - 1),
                                         static_cast<uint8_t>(channel - 1));
        }
    }
    return CMD_REQUIRE_INPUT(valid, "valid == eTrue");
}

// GET_REQ element numbers: each a number, stored minus 1.
bool parseElementNumbers(std::string_view text, cmdstr_msg_t *pMsg) {
    // An empty field gives no pieces and is accepted, leaving argsIdxLen at 0: a request without
    // element numbers.
    const std::vector<std::string_view> pieces = cmdstr_split(text, "^", false);
    if (!CMD_REQUIRE_INPUT(pieces.size() <= c_maxNumArgs, "msg.argsIdxLen <= c_maxNumArgs")) {
        return false;
    }
    for (std::string_view piece : pieces) {
        float v = 0;
        if (!readFloat(piece, &v)) {
            return false;
        }
        // The fraction is cut before the 1 is taken off, so both "3" and "3.7" are stored as 2.
        // The append relies on parseFrame having cleared argsIdxLen.
        pMsg->argsIdx[pMsg->argsIdxLen++] = static_cast<uint16_t>(static_cast<uint16_t>(truncToInt(v)) - 1u);
    }
    return true;
}

// MIXER items "element>gain" into one indexed parameter of 16-bit gains.
bool parseMixer(std::string_view text, cmdstr_msg_t *pMsg) {
    const std::vector<std::string_view> items = cmdstr_split(text, "^", false);
    if (!CMD_REQUIRE_INPUT(items.size() <= c_maxNumArgs, "msg.argsIdxLen <= c_maxNumArgs")) {
        return false;
    }
    cmd_record_t &cmd = pMsg->cmd;
    // Each item takes four bytes: the element index and the gain, both 16-bit big-endian. The
    // total is checked before anything is written to paramList.
    const uint32_t dataLen = 4u * static_cast<uint32_t>(items.size());
    if (eCmd_paramHead_len + dataLen > eCmd_paramListMax) {
        return false;
    }
    uint8_t *p = cmd.paramList;
    // The parameter head: the operation, parameter number 1 and the byte length of the data. An
    // empty field has no items and yields just this head with length 0.
    p[0] = eCmd_arrayOp_setIndexed;
    p[1] = 1;
    cmd_putBe16(p + 2, static_cast<uint16_t>(dataLen));
    p += eCmd_paramHead_len;
    for (std::string_view item : items) {
        const std::vector<std::string_view> args = cmdstr_split(item, ">", false);
        if (!CMD_REQUIRE_INPUT(args.size() == 2, "args.size() == 2")) {
            return false;
        }
        int64_t element = 0;
        float gain = 0;
        // Elements run from 1 to 65536, so that the index, one lower, fills exactly the 16-bit
        // range.
        if (!readInteger(args[0], &element) || element <= 0 || element > 0x10000 || !readFloat(args[1], &gain)) {
            return false;
        }
        const uint16_t index = static_cast<uint16_t>(element - 1);
        cmd_putBe16(p, index);
        // Gains are stored in hundredths, with negative ones in two's complement: "3>-6.5" gives
        // index 2 and -650, the bytes 00 02 FD 76.
        cmd_putBe16(p + 2, static_cast<uint16_t>(truncToInt(gain * 100.0f)));
        p += 4;
        pMsg->argsIdx[pMsg->argsIdxLen++] = index;
    }
    // Set last, so a bad item leaves the length at the 0 that parseSingle put there.
    cmd.paramListLen = static_cast<uint16_t>(eCmd_paramHead_len + dataLen);
    return true;
}

// The strictest reading of a frame: known header, numeric address and a value that fits the
// command. It may fill pMsg in part before failing; parseFrame clears the message before it tries
// the next form.
bool parseSingle(const std::vector<std::string_view> &fields, cmdstr_msg_t *pMsg) {
    cmd_msg_t header{};
    uint16_t code = 0;
    std::string_view addressText;
    // The result is kept and judged at the end. If cmdstr_parse gives up early, addressText stays
    // empty and parseAddress refuses it, so the placeholder header is not used further.
    const uint32_t headerRes = cmdstr_parse(fields, &header, &code, &addressText);
    copyHeader(pMsg, header);
    prop_address_t address = 0;
    if (!parseAddress(addressText, &address)) {
        return false;
    }
    pMsg->cmd.address = address;
    // Must be set before the value is read, because cmdstr_textToValue picks the value's type from
    // this code.
    pMsg->cmd.code = code;
    pMsg->cmd.paramListLen = 0;
    bool ok = false;
    switch (cmd_msgKind(header.flags)) {
    // A GET request carries element numbers in field 4 where a SET request carries a value.
    case eCmd_msgKind_GET_REQ:
        ok = parseElementNumbers(fields[4], pMsg);
        break;
    case eCmd_msgKind_SET_FRC:
    case eCmd_msgKind_SET_REQ:
        if (code == eCmd_code_MIXER) {
            ok = parseMixer(fields[4], pMsg);
        } else if (isBoolCode(code) || code == eCmd_code_ROUTE || code == eCmd_code_VOLUME ||
                   code == eCmd_code_APPLY_SNAPSHOT) {
            ok = cmdstr_textToValue(fields[4], &pMsg->cmd) == eErr_flag_ok;
        }
        break;
    // Other kinds, like SET commands with a code not listed above, leave ok false. Such a frame
    // can still be taken by parseGroup, which keeps address and arguments as text.
    default:
        break;
    }
    return ok && headerRes == eErr_flag_ok;
}

bool parseGroup(const std::vector<std::string_view> &fields, cmdstr_msg_t *pMsg) {
    cmd_msg_t header{};
    uint16_t code = 0;
    std::string_view addressText;
    // Unlike parseSingle this needs the whole header at once, since an unknown device, kind or
    // command leaves just the raw form.
    if (cmdstr_parse(fields, &header, &code, &addressText) != eErr_flag_ok) {
        return false;
    }
    copyHeader(pMsg, header);
    pMsg->code = code;
    if (addressText.size() > sizeof(pMsg->addressText) - 1) {
        return false;
    }
    std::memcpy(pMsg->addressText, addressText.data(), addressText.size());
    pMsg->addressText[addressText.size()] = '\0';
    // Empty arguments are kept because their position counts: "a^^b" gives three, the middle one
    // empty. An empty one at the very end is not returned by the split, so "a^" gives one.
    const std::vector<std::string_view> splitArgs = cmdstr_split(fields[4], "^", true);
    for (size_t i = 0; i < splitArgs.size(); ++i) {
        if (!CMD_REQUIRE_INPUT(splitArgs[i].size() + 1 <= sizeof(pMsg->args[0]),
                         "splitArgs[i].size() + 1 <= sizeof(msg.args[0])")) {
            return false;
        }
        // Arguments past the 64th are checked for length but not stored, and argsLen stays at 64.
        if (i < 64) {
            std::memcpy(pMsg->args[i], splitArgs[i].data(), splitArgs[i].size());
            pMsg->args[i][splitArgs[i].size()] = '\0';
            pMsg->argsLen = static_cast<uint32_t>(i + 1);
        }
    }
    return true;
}

// The last resort: devices and command stay as text, and field 4 is unescaped into bytes. It fails
// just when a text or the payload does not fit.
bool parseRaw(const std::vector<std::string_view> &fields, cmdstr_msg_t *pMsg) {
    if (!copyText(fields[1], pMsg->rawDst, sizeof(pMsg->rawDst)) ||
        !copyText(fields[2], pMsg->rawSrc, sizeof(pMsg->rawSrc)) ||
        !copyText(fields[3], pMsg->rawCommand, sizeof(pMsg->rawCommand))) {
        return false;
    }
    const std::string_view payload = fields[4];
    uint32_t len = 0;
    for (size_t i = 0; i < payload.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(payload[i]);
        // ESC (27) is dropped and the byte behind it is taken without its top bit. That lets a
        // payload carry the frame's own delimiters: 27 0xFC yields 0x7C, the "|", and 27 0xA3
        // yields 0x23, the "#".
        if (byte == 27) {
            if (i + 1 >= payload.size()) {
                break; // an ESC without a byte behind it carries nothing
            }
            byte = static_cast<uint8_t>(payload[++i]) & 0x7Fu;
        }
        // The limit applies to decoded bytes, so an escaped pair counts as one.
        if (len >= eCmd_paramListMax) {
            return false;
        }
        pMsg->payload[len++] = byte;
    }
    pMsg->payloadLen = len;
    return true;
}

// The check field against the frame's text up to and including the "|" in
// front of it.
bool checkField(std::string_view check, std::string_view covered) {
    // The length of the field selects the check: one character must be "U" and compares no sum,
    // four hex digits are a CRC-16, eight a CRC-32. Any other length, also an empty field, is
    // refused.
    if (check.size() == 1) {
        return CMD_REQUIRE_INPUT('U' == check[0], "('U' == str[0])");
    }
    uint32_t expected = 0;
    if (check.size() == 4) {
        return readHex(check, &expected) && expected == cmdstr_crc16(covered.data(), covered.size());
    }
    if (check.size() == 8) {
        return readHex(check, &expected) && expected == cmdstr_crc32(covered.data(), covered.size());
    }
    return false;
}

bool parseFrame(std::string_view frame, cmdstr_msg_t *pMsg) {
    // "#" is already gone, as it separated the frames.
    // "|dst|src|kind^address^command|value|check|\r\n" splits into seven fields: an empty one in
    // front, five with content and the line end.
    const std::vector<std::string_view> fields = cmdstr_split(frame, "|", true);
    if (fields.size() != 7 || !fields[0].empty()) {
        return false;
    }
    // Everything up to the check field: field 0 (empty) to field 4 and their "|".
    const size_t coveredLen = static_cast<size_t>(fields[5].data() - frame.data());
    // The line end shows that the frame arrived complete; a frame cut off before it is refused
    // even when the check field matches.
    if (!checkField(fields[5], frame.substr(0, coveredLen)) || fields[6].find('\n') == std::string_view::npos) {
        return false;
    }
    // Each attempt starts from zero because a failed one can leave header fields, argsIdxLen or
    // argsLen behind, and the parsers append to those counters. The type is set after success
    // alone.
    std::memset(pMsg, 0, sizeof(*pMsg));
    if (parseSingle(fields, pMsg)) {
        pMsg->type = eCmdStr_type_single;
        return true;
    }
    std::memset(pMsg, 0, sizeof(*pMsg));
    if (parseGroup(fields, pMsg)) {
        pMsg->type = eCmdStr_type_group;
        return true;
    }
    std::memset(pMsg, 0, sizeof(*pMsg));
    if (parseRaw(fields, pMsg)) {
        pMsg->type = eCmdStr_type_raw;
        return true;
    }
    std::memset(pMsg, 0, sizeof(*pMsg));
    return false;
}

} // namespace

// ---- helpers --------------------------------------------------------------------

std::vector<std::string_view> cmdstr_split(std::string_view text, std::string_view delimiters, bool keepEmpty) {
    // The pieces are views into text, not copies, so the text must outlive them. Each character of
    // delimiters separates by itself; the string is not matched as a whole.
    std::vector<std::string_view> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (delimiters.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (delimiters.find(text[i]) == std::string_view::npos) {
            continue;
        }
        // With keepEmpty "|a||b" gives "", "a", "", "b"; without it "a", "b".
        if (keepEmpty || i > start) {
            pieces.push_back(text.substr(start, i - start));
        }
        start = i + 1;
    }
    // An empty piece after the last delimiter is left out even with keepEmpty, so "a|" gives just
    // "a". The seven-field test in parseFrame depends on this.
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

// Appends like printf and advances pos by the full length of the text, whether or not it fitted.
// The final pos is thus the length needed: with cap 10 and pos 8, adding "abcd" stores "a" and the
// terminator and moves pos to 12.
size_t cmdstr_appendf(cmdstr_writer_t *pWriter, const char *pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    int n;
    if (pWriter->pos < pWriter->cap) {
        n = std::vsnprintf(pWriter->buf + pWriter->pos, pWriter->cap - pWriter->pos, pFormat, args);
    } else {
        // With the buffer used up the text is just measured. Taking this branch also keeps cap -
        // pos from wrapping below zero.
        n = std::vsnprintf(nullptr, 0, pFormat, args);
    }
    va_end(args);
    if (n > 0) {
        pWriter->pos += static_cast<size_t>(n);
    }
    return pWriter->pos;
}

// Starts at 0 and returns the remainder as it is, so empty data gives 0. The text "123456789"
// gives 0xBB3D.
uint16_t cmdstr_crc16(const void *pData, size_t len) {
    const auto &table = crcTables().crc16;
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ p[i]) & 0xFFu]);
    }
    return crc;
}

// Starts with all bits set and inverts the result, as the common CRC-32 does: "123456789" gives
// 0xCBF43926. cmdstr_writeLine and checkField must both use this same form.
uint32_t cmdstr_crc32(const void *pData, size_t len) {
    const auto &table = crcTables().crc32;
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFFu];
    }
    return ~crc;
}

// ---- parsing ------------------------------------------------------------------------

uint32_t cmdstr_deviceFromText(std::string_view text, uint16_t *pIndex, uint32_t *pDeviceType) {
    const std::vector<std::string_view> parts = cmdstr_split(text, ">", false);
    *pIndex = 0;
    *pDeviceType = kNoDevice;
    // An empty field is valid and means no device; an unknown name leaves the same two outputs but
    // returns an error.
    if (parts.empty()) {
        return eErr_flag_ok;
    }
    uint32_t type = 0;
    if (!cmdstr_deviceTypeFromText(parts[0], &type)) {
        return eErr_flag_invalid;
    }
    *pDeviceType = type;
    // The index is taken as written, not lowered by 1 as in addresses. 0 means no index, which is
    // also how cmdstr_deviceText treats it.
    if (parts.size() >= 2) {
        *pIndex = static_cast<uint16_t>(readDecimal(parts[1]));
    }
    return eErr_flag_ok;
}

// Reads fields 1 to 3 into the header, code and address text. With too few fields or parts it
// returns before writing anything; after that it fills all outputs, even when a name is unknown,
// and reports the failure in the result.
uint32_t cmdstr_parse(const std::vector<std::string_view> &fields, cmd_msg_t *pHeader, uint16_t *pCode,
                      std::string_view *pAddressText) {
    if (fields.size() < 4) {
        return eErr_flag_notFound;
    }
    // Field 3 is "kind^address^command". Empty parts are dropped, so leaving one out gives fewer
    // than three and is refused.
    const std::vector<std::string_view> parts = cmdstr_split(fields[3], "^", false);
    if (parts.size() != 3) {
        return eErr_flag_notFound;
    }
    bool ok = cmdstr_deviceFromText(fields[1], &pHeader->dstIndex, &pHeader->dstType) == eErr_flag_ok;
    // The call stands before "&& ok" so that the source is read even when the destination failed;
    // the other order would skip it.
    ok = (cmdstr_deviceFromText(fields[2], &pHeader->srcIndex, &pHeader->srcType) == eErr_flag_ok) && ok;
    uint8_t kind = eCmd_msgKind_SET_ACK;
    if (!cmdstr_msgKindFromText(parts[0], &kind)) {
        // An unknown kind is replaced by SET_ACK so that the flags hold a defined kind, while ok
        // records the failure.
        kind = eCmd_msgKind_SET_ACK;
        ok = false;
    }
    if (!cmdstr_commandFromText(parts[2], pCode)) {
        *pCode = eCmd_code_ALL;
        ok = false;
    }
    pHeader->flags = cmd_msgFlags(kind, 0);
    // The text form has no field for the access level, so the user level is always set.
    pHeader->accessLevel = eCmd_accessLevel_user;
    *pAddressText = parts[1];
    return ok ? eErr_flag_ok : eErr_flag_notFound;
}

cmdstr_msg_t *cmdstr_parseGenerated(cmdstr_msg_t *pMsg, const char *pText, size_t len) {
    std::memset(pMsg, 0, sizeof(*pMsg));
    if (pText == nullptr) {
        return pMsg;
    }
    // Frames are tried in order and the first readable one ends the search; what follows is not
    // looked at. Text in front of the first "#" is tried like a frame too.
    for (std::string_view frame : cmdstr_split(std::string_view(pText, len), "#", false)) {
        if (parseFrame(frame, pMsg)) {
            return pMsg;
        }
    }
    // With no readable frame, or with a null text above, the caller gets its own message back, all
    // zero.
    std::memset(pMsg, 0, sizeof(*pMsg));
    return pMsg;
}

// Tests just the start of the text, in capitals: "TRUE1" counts as true and "true" is not found.
// *pValue is not touched in that case.
uint32_t cmdstr_boolFromText(std::string_view text, uint32_t *pValue) {
    if (text.starts_with("TRUE")) {
        *pValue = 1;
        return eErr_flag_ok;
    }
    if (text.starts_with("FALSE")) {
        *pValue = 0;
        return eErr_flag_ok;
    }
    return eErr_flag_notFound;
}

// Turns the value text into the record's parameter list. The code in pCmd must be set beforehand,
// and the error returns here leave the record unchanged.
uint32_t cmdstr_textToValue(std::string_view text, cmd_record_t *pCmd) {
    if (text.empty()) {
        return eErr_flag_notFound;
    }
    cmd_value_t value{};
    const uint16_t code = pCmd->code;
    if (isBoolCode(code)) {
        uint32_t b = 0;
        if (cmdstr_boolFromText(text, &b) != eErr_flag_ok) {
            return eErr_flag_notFound;
        }
        value.type = eCmd_valueType_bool;
        value.u8 = static_cast<uint8_t>(b);
    } else if (code == eCmd_code_ROUTE) {
        float f = 0;
        if (!readFloat(text, &f)) {
            return eErr_flag_notFound;
        }
        value.type = eCmd_valueType_i8;
        // Stored as a signed byte after dropping the fraction: "-1" becomes 0xFF, which
        // cmd_valueToText reads back as -1.
        value.u8 = static_cast<uint8_t>(truncToInt(f));
    } else if (code == eCmd_code_VOLUME) {
        float f = 0;
        if (!readFloat(text, &f)) {
            return eErr_flag_notFound;
        }
        // Kept as signed hundredths: "-12.5" becomes -1250, stored as 0xFB1E.
        const float hundredths = f * 100.0f;
        value.type = eCmd_valueType_i16;
        value.u16 = static_cast<uint16_t>(truncToInt(hundredths));
    } else if (code == eCmd_code_APPLY_SNAPSHOT) {
        if (!copyText(text, value.str, 256)) {
            return eErr_flag_full;
        }
        value.type = eCmd_valueType_string;
    } else {
        return eErr_flag_notSupported;
    }
    return cmd_listFromValue(pCmd->paramList, &pCmd->paramListLen, &value);
}

// The reverse of cmdstr_textToValue. An empty string means that there is no plain value to show:
// parameter 1 is missing, empty or not a plain set, or the code has no text form.
std::string cmd_valueToText(const cmd_record_t *pCmd) {
    const uint8_t *pData = nullptr;
    uint16_t valueLen = 0;
    uint8_t op = 0;
    const uint16_t listLen = std::min<uint16_t>(pCmd->paramListLen, eCmd_paramListMax);
    if (cmd_listFind(pCmd->paramList, listLen, 1, &pData, &valueLen, &op) != eErr_flag_ok || op != eCmd_arrayOp_set ||
        valueLen == 0) {
        return {};
    }
    char buf[32];
    const uint16_t code = pCmd->code;
    if (isBoolCode(code)) {
        return pData[0] != 0 ? "TRUE" : "FALSE";
    }
    if (code == eCmd_code_ROUTE) {
        // The cast to a signed byte is needed to get negative values back; without it 0xFF would
        // print as 255.
        std::snprintf(buf, sizeof(buf), "%.*f", 0, static_cast<double>(static_cast<int8_t>(pData[0])));
        return buf;
    }
    if (code == eCmd_code_VOLUME) {
        if (!CMD_REQUIRE_INPUT(valueLen % 2 == 0, "valueLen % 2 == 0")) {
            return {};
        }
        // Shows the first 16-bit value in the data. -1250 prints as "-12.50", always with two
        // decimals.
        const int16_t v = static_cast<int16_t>(cmd_getBe16(pData));
        std::snprintf(buf, sizeof(buf), "%.*f", 2, v / 100.0);
        return buf;
    }
    if (code == eCmd_code_APPLY_SNAPSHOT) {
        // The stored text may lack a terminator, so the search for one stops at the value's length
        // or at 255.
        const size_t n = strnlen(reinterpret_cast<const char *>(pData), std::min<size_t>(valueLen, 255));
        return std::string(reinterpret_cast<const char *>(pData), n);
    }
    return {};
}

// ---- writing ------------------------------------------------------------------------

size_t cmdstr_addressText(cmdstr_writer_t *pWriter, prop_address_t address) {
    // Member 0 selects the short form. Adding 1 undoes the subtraction in parseAddress, so a
    // stored index 4 is written as 5.
    if (prop_addressMember(address) != 0) {
        return cmdstr_appendf(pWriter, "%s>%u>%s>%u", cmdstr_categoryName(prop_addressGroup(address)),
                              prop_addressChannel(address) + 1u, cmdstr_memberName(prop_addressMember(address)),
                              prop_addressMemberIndex(address) + 1u);
    }
    return cmdstr_appendf(pWriter, "%s>%u", cmdstr_categoryName(prop_addressGroup(address)),
                          prop_addressIndex16(address) + 1u);
}

size_t cmdstr_deviceText(cmdstr_writer_t *pWriter, uint32_t deviceType, uint16_t index) {
    // Writing nothing leaves the field between the two "|" empty, which reads back as no device.
    if (deviceType == kNoDevice) {
        return pWriter->pos;
    }
    cmdstr_appendf(pWriter, "%s", cmdstr_deviceName(deviceType));
    if (index != 0) {
        cmdstr_appendf(pWriter, ">%u", index);
    }
    return pWriter->pos;
}

// A readable form with the command name padded to 16 characters. The numbers are the stored ones,
// counted from 0, so they are one lower than in cmdstr_addressText.
size_t cmdstr_recordText(char *pBuf, size_t size, prop_address_t address, uint16_t code) {
    const char *pGroup = cmdstr_categoryName(prop_addressGroup(address));
    int n;
    if (prop_addressMember(address) == 0) {
        n = std::snprintf(pBuf, size, "%-*s[%s(%u)]", 16, cmdstr_commandName(code), pGroup,
                          static_cast<unsigned>(prop_addressIndex16(address)));
    } else {
        n = std::snprintf(pBuf, size, "%-*s[%s(%u), %s(%u)]", 16, cmdstr_commandName(code), pGroup,
                          static_cast<unsigned>(prop_addressChannel(address)),
                          cmdstr_memberName(prop_addressMember(address)),
                          static_cast<unsigned>(prop_addressMemberIndex(address)));
    }
    // As with snprintf the result is the full length, which can exceed size when the text was cut.
    return n < 0 ? 0 : static_cast<size_t>(n);
}

// Writes one complete frame in the layout that parseFrame reads. A result of cap or more means
// that the line did not fit and must not be sent as it stands.
size_t cmdstr_writeLine(char *pBuf, size_t cap, const cmd_msg_t *pHeader, std::string_view addressText, uint16_t code,
                        std::string_view valueText) {
    cmdstr_writer_t w{pBuf, cap, 0};
    cmdstr_appendf(&w, "#|");
    cmdstr_deviceText(&w, pHeader->dstType, pHeader->dstIndex);
    cmdstr_appendf(&w, "|");
    cmdstr_deviceText(&w, pHeader->srcType, pHeader->srcIndex);
    // The views have no terminator, so their lengths are passed along with the text.
    cmdstr_appendf(&w, "|%s^%.*s^%s|%.*s|", cmdstr_msgKindName(cmd_msgKind(pHeader->flags)),
                   static_cast<int>(addressText.size()), addressText.data(), cmdstr_commandName(code),
                   static_cast<int>(valueText.size()), valueText.data());
    // The sum is computed from the buffer itself, so the text so far must be there in full, with
    // room for eight digits and the terminator. It skips the "#" and includes the last "|", the
    // same range that parseFrame checks.
    if (w.pos + 8 < w.cap) {
        cmdstr_appendf(&w, "%08X", cmdstr_crc32(pBuf + 1, w.pos - 1));
    } else {
        // Counts the eight digits without writing them, so the returned length is still the one
        // needed for the complete line.
        w.pos += 8;
    }
    cmdstr_appendf(&w, "|\r\n");
    return w.pos;
}
