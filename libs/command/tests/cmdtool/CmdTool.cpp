/*
 * Converts command lines to binary messages and back, prints binary data for reading, and puts the
 * frame and check around a line body. Encoding parses one line, serialises its record and puts a
 * message header in front if wanted. Decoding and dumping take the header first and then walk the
 * records with a cursor and a remaining count that cmd_readRecord moves on. No state is kept
 * between calls. The conversions return false on failure and, apart from the hex reader, describe
 * the error in a string.
 */
#include "CmdTool.hpp"

#include <command/command.hpp>

#include <cctype>
#include <cstdio>
#include <memory>

namespace cmdtool {

namespace {

// The attribute makes the compiler check the arguments against the format string, as it does for
// printf. It stands on a separate declaration because GCC does not accept it on a function
// definition.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    // Longer results are cut to 511 characters without notice, so long output has to be put
    // together from several calls, as dumpRecord does for its bytes.
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

std::string addressText(uint32_t address) {
    char buf[64];
    cmdstr_writer_t w{buf, sizeof(buf), 0};
    cmdstr_addressText(&w, address);
    return buf;
}

std::string deviceText(uint32_t type, uint16_t index) {
    // Starts as an empty string, so the return value is valid text even if nothing is appended.
    char buf[64] = "";
    cmdstr_writer_t w{buf, sizeof(buf), 0};
    cmdstr_deviceText(&w, type, index);
    return buf;
}

// Value text of a record for a line: the text form's value, or for MIXER the
// "element>gain" items of an indexed or whole-array parameter.
std::string valueText(const cmd_record_t &rec) {
    if (rec.code != eCmd_code_MIXER) {
        return cmd_valueToText(&rec);
    }
    const uint8_t *pData = nullptr;
    uint16_t len = 0;
    uint8_t op = 0;
    if (cmd_listFind(rec.paramList, rec.paramListLen, 1, &pData, &len, &op) != 0) {
        return {};
    }
    std::string out;
    // An indexed item is a 16-bit element number followed by a 16-bit gain; a whole array holds
    // gains alone, and the position gives the element. In both layouts the gain is the last two
    // bytes of the item. The indexed bytes 00 00 FE A2 give "1>-3.50", as element numbers count
    // from 1 in text.
    const uint32_t step = op == eCmd_arrayOp_setIndexed ? 4 : 2;
    for (uint32_t pos = 0; pos + step <= len; pos += step) {
        const uint32_t element = op == eCmd_arrayOp_setIndexed ? cmd_getBe16(pData + pos) : pos / 2;
        const int16_t gain = static_cast<int16_t>(cmd_getBe16(pData + pos + step - 2));
        out += format("%s%u>%.2f", out.empty() ? "" : "^", element + 1, gain / 100.0);
    }
    return out;
}

// Prints each parameter as operation, tag, length and bytes. It goes through the raw list itself
// and not through cmd_listFind, so a damaged list is still shown up to the point where it breaks.
std::string dumpRecord(const cmd_record_t &rec) {
    std::string out = format("0x%08X %s %s(%u) len %u\n", rec.address, addressText(rec.address).c_str(),
                             cmdstr_commandName(rec.code), rec.code, rec.paramListLen);
    uint32_t pos = 0;
    while (pos + eCmd_paramHead_len <= rec.paramListLen) {
        const uint8_t *p = rec.paramList + pos;
        if (p[1] == 0) {
            out += "  [end]\n";
            return out;
        }
        const uint16_t len = cmd_getBe16(p + 2);
        out += format("  op %u tag %u len %u:", p[0], p[1], len);
        // Must come before the bytes are read, because the length is taken from the data and may
        // point past the end of the list.
        if (pos + eCmd_paramHead_len + len > rec.paramListLen) {
            out += " (runs past the list)\n";
            return out;
        }
        // Data counts as text if it ends in a zero byte and all bytes before it are printable.
        // That final zero is what lets %s below stop inside the parameter. The data 61 62 63 00 is
        // also shown as "abc".
        bool text = len > 1 && p[eCmd_paramHead_len + len - 1] == 0;
        for (uint16_t i = 0; i < len; ++i) {
            const uint8_t b = p[eCmd_paramHead_len + i];
            out += format(" %02X", b);
            if (i + 1 < len && !std::isprint(b)) {
                text = false;
            }
        }
        if (text) {
            out += format(" \"%s\"", reinterpret_cast<const char *>(p + eCmd_paramHead_len));
        }
        out += "\n";
        pos += eCmd_paramHead_len + len;
    }
    // The loop ends when fewer bytes are left than a parameter head needs; anything left over at
    // this point is such a piece.
    if (pos != rec.paramListLen) {
        out += "  (cut parameter head)\n";
    }
    return out;
}

} // namespace

std::string toHex(const Bytes &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Whitespace is skipped anywhere, even between the two digits of a byte. An odd number of digits
// fails, and empty text succeeds with no bytes. After a failure pOut holds the bytes read so far.
bool fromHex(std::string_view text, Bytes *pOut) {
    pOut->clear();
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting. "C1"
    // gives 12 << 4 | 1 = 0xC1.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            pOut->push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return high < 0;
}

// Group and raw lines are refused, because just a single command carries a finished record in
// msg->cmd. On failure pOut keeps its old content.
bool encodeLine(std::string_view line, bool recordOnly, Bytes *pOut, std::string *pError) {
    auto msg = std::make_unique<cmdstr_msg_t>();
    cmdstr_parseGenerated(msg.get(), line.data(), line.size());
    if (msg->type != eCmdStr_type_single) {
        *pError = format("not a single command (type %u)", msg->type);
        return false;
    }
    // Sized exactly to the fixed part plus the parameter list, since the whole vector is appended
    // to the output below and not just len bytes.
    Bytes rec(eCmd_cmdOffset_max + msg->cmd.paramListLen);
    uint32_t len = static_cast<uint32_t>(rec.size());
    if (cmd_serialise(&msg->cmd, rec.data(), &len) != 0) {
        *pError = "record does not serialise";
        return false;
    }
    pOut->clear();
    if (!recordOnly) {
        cmd_msg_t header{};
        // A type 0xFFFFFFFF means "no device named": on the wire that is any device.
        header.dstType = msg->dstType == 0xFFFFFFFFu ? 0 : msg->dstType;
        header.dstIndex = msg->dstIndex;
        header.srcType = msg->srcType == 0xFFFFFFFFu ? 0 : msg->srcType;
        header.srcIndex = msg->srcIndex;
        header.accessLevel = msg->accessLevel;
        header.flags = msg->flags;
        pOut->resize(eCmd_msgOffset_max);
        cmd_msgHeaderToWire(&header, pOut->data());
    }
    pOut->insert(pOut->end(), rec.begin(), rec.end());
    return true;
}

bool decodeToLines(const Bytes &bytes, bool recordsOnly, std::string *pOut, std::string *pError) {
    auto msg = std::make_unique<cmd_msg_t>();
    const uint8_t *cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    if (!recordsOnly) {
        if (bytes.size() < eCmd_msgOffset_max) {
            *pError = "message shorter than its header";
            return false;
        }
        cmd_msgHeaderFromWire(msg.get(), bytes.data());
        cursor += eCmd_msgOffset_max;
        remaining -= eCmd_msgOffset_max;
    } else {
        // Bare records have no header to take devices and kind from, so the lines name no device
        // and are written as SET_REQ with number 0.
        msg->dstType = 0xFFFFFFFFu;
        msg->srcType = 0xFFFFFFFFu;
        msg->flags = cmd_msgFlags(eCmd_msgKind_SET_REQ, 0);
    }
    pOut->clear();
    auto rec = std::make_unique<cmd_record_t>();
    char line[eCmd_msgMax];
    while (remaining != 0) {
        // Taken before the read, which moves the cursor, so an error names the start of the bad
        // record. The offset counts from the start of the input, header included.
        const uint32_t offset = static_cast<uint32_t>(cursor - bytes.data());
        if (cmd_readRecord(&cursor, &remaining, rec.get()) != 0) {
            *pError = format("malformed record at offset %u", offset);
            return false;
        }
        const size_t len =
            cmdstr_writeLine(line, sizeof(line), msg.get(), addressText(rec->address), rec->code, valueText(*rec));
        // cmdstr_writeLine returns the length the line needs, which can be more than the buffer
        // holds. Appending without this check would read past the end of line. Lines of earlier
        // records stay in pOut on failure.
        if (len >= sizeof(line)) {
            *pError = format("line of record at offset %u too long", offset);
            return false;
        }
        pOut->append(line, len);
    }
    return true;
}

// Unlike decodeToLines, this also shows records whose value has no text form, because it prints
// the parameter bytes themselves.
bool dump(const Bytes &bytes, bool withHeader, std::string *pOut, std::string *pError) {
    const uint8_t *cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    pOut->clear();
    if (withHeader) {
        if (bytes.size() < eCmd_msgOffset_max) {
            *pError = "message shorter than its header";
            return false;
        }
        cmd_msg_t header{};
        cmd_msgHeaderFromWire(&header, bytes.data());
        *pOut += format("message dst %s src %s level %u kind %s number %u\n",
                        deviceText(header.dstType, header.dstIndex).c_str(),
                        deviceText(header.srcType, header.srcIndex).c_str(), header.accessLevel,
                        cmdstr_msgKindName(cmd_msgKind(header.flags)), cmd_msgNumber(header.flags));
        cursor += eCmd_msgOffset_max;
        remaining -= eCmd_msgOffset_max;
    }
    auto rec = std::make_unique<cmd_record_t>();
    while (remaining != 0) {
        const uint32_t offset = static_cast<uint32_t>(cursor - bytes.data());
        if (cmd_readRecord(&cursor, &remaining, rec.get()) != 0) {
            *pError = format("malformed record at offset %u", offset);
            return false;
        }
        *pOut += dumpRecord(*rec);
    }
    return true;
}

// Adds the outer bars if they are missing, so "A|B" and "|A|B|" give the same frame. The fields
// themselves are not checked. The CRC is calculated after the bars are added, because it covers
// them but not the "#". An unknown check name leaves pOut unchanged.
bool frameLine(std::string_view body, std::string_view check, std::string *pOut, std::string *pError) {
    std::string b(body);
    if (b.empty() || b.front() != '|') {
        b.insert(b.begin(), '|');
    }
    if (b.back() != '|') {
        b += '|';
    }
    std::string field;
    if (check == "U") {
        field = "U";
    } else if (check == "crc16") {
        field = format("%04X", cmdstr_crc16(b.data(), b.size()));
    } else if (check == "crc32") {
        field = format("%08X", cmdstr_crc32(b.data(), b.size()));
    } else {
        *pError = "check must be U, crc16 or crc32";
        return false;
    }
    *pOut = "#" + b + field + "|\r\n";
    return true;
}

} // namespace cmdtool
