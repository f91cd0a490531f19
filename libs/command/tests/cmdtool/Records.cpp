// The record notation of `cmdtool send` and `cmdtool records`, and the
// description of the messages that come back.
//
//   ADDRESS CODE [PARAM ...] [; ADDRESS CODE ...]
//   PARAM = [OP@]TAG:TYPE=VALUE
//   TYPE  = u8 u16 u32 i8 i16 i32 (one value), u8[] ... i32[] (comma-separated),
//           text, hex (bytes as they are), ref (ADDRESS/CODE), ref[]
//
// ADDRESS and numbers are decimal or 0x-hexadecimal; CODE is a command name
// or number; OP is the array-operation byte (default 0).

#include "CmdTool.hpp"

#include <command/command.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cmdtool {
namespace {

// Succeeds only if the whole text is one number within lo..hi, and leaves *out untouched
// otherwise. The callers pass their own range, so a value that passes can be narrowed to the
// field's type without losing bits.
bool parseNumber(const std::string &text, int64_t lo, int64_t hi, int64_t *out) {
    if (text.empty()) {
        return false;
    }
    // strtoll and strtoull report overflow only by setting errno and never clear it, so a stale
    // value from an earlier call would refuse a good number.
    errno = 0;
    char *end = nullptr;
    const bool negative = text[0] == '-';
    // Base 0 picks the radix from the prefix: 0x10 is 16, 16 is 16, and a leading zero means
    // octal, so 010 is 8.
    const long long v =
        negative ? std::strtoll(text.c_str(), &end, 0) : static_cast<long long>(std::strtoull(text.c_str(), &end, 0));
    // With no digits at all, end stays at the start of the text, so the *end test refuses "abc" as
    // well as trailing characters such as "12x".
    if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

// Tries a number first and a command name second. A number above 0xFFFF also falls through to the
// name lookup.
bool parseCode(const std::string &text, uint16_t *code) {
    int64_t v = 0;
    if (parseNumber(text, 0, 0xFFFF, &v)) {
        *code = static_cast<uint16_t>(v);
        return true;
    }
    return cmdstr_commandFromText(text, code);
}

// Keeps empty pieces: "1,,2" gives "1", "" and "2", and an empty text gives one empty piece.
// parseNumber then refuses the empty piece, so a stray comma is an error and is not skipped.
std::vector<std::string> splitOn(const std::string &text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(sep, start);
        // On the last piece pos is npos; the count is then huge and substr cuts it at the end of
        // the text.
        out.push_back(text.substr(start, pos - start));
        if (pos == std::string::npos) {
            return out;
        }
        start = pos + 1;
    }
}

struct ScalarType {
    const char *name;
    uint8_t width;
    int64_t lo;
    int64_t hi;
};

// The bounds match each width, which is what lets putBe drop the upper bytes of the 64-bit value
// without changing its meaning.
constexpr ScalarType kScalars[] = {
    {"u8", 1, 0, 0xFF},   {"u16", 2, 0, 0xFFFF},     {"u32", 4, 0, 0xFFFFFFFFLL},
    {"i8", 1, -128, 127}, {"i16", 2, -32768, 32767}, {"i32", 4, INT32_MIN, INT32_MAX},
};

// Appends the low width bytes of v, highest first. A negative number arrives sign-extended, so -2
// as i16 becomes FF FE. The counter must be signed, because the loop ends when s drops to -8.
void putBe(Bytes &out, uint64_t v, uint8_t width) {
    for (int s = (width - 1) * 8; s >= 0; s -= 8) {
        out.push_back(static_cast<uint8_t>(v >> s));
    }
}

// Six bytes per reference: a 4-byte address, then a 2-byte code. "0x10/5" becomes 00 00 00 10 00
// 05. Both halves are parsed before anything is appended.
bool parseRef(const std::string &text, Bytes *out) {
    const auto parts = splitOn(text, '/');
    int64_t address = 0;
    uint16_t code = 0;
    if (parts.size() != 2 || !parseNumber(parts[0], 0, 0xFFFFFFFFLL, &address) || !parseCode(parts[1], &code)) {
        return false;
    }
    putBe(*out, static_cast<uint64_t>(address), 4);
    putBe(*out, code, 2);
    return true;
}

// The data bytes of one parameter.
bool parseValue(const std::string &type, const std::string &value, Bytes *out, std::string *error) {
    // The size test requires a name in front of the brackets, so a bare "[]" is no array and ends
    // as an unknown type.
    const bool array = type.size() > 2 && type.compare(type.size() - 2, 2, "[]") == 0;
    const std::string base = array ? type.substr(0, type.size() - 2) : type;
    // An array with an empty value has no items and yields a parameter without data, whereas a
    // scalar with an empty value is one empty item and is refused. "u16[]" with "1,258" gives 00
    // 01 01 02.
    const std::vector<std::string> items =
        array ? (value.empty() ? std::vector<std::string>{} : splitOn(value, ',')) : std::vector<std::string>{value};
    // The terminating zero is part of the data and counts in its length: "ab" takes three bytes.
    // "text[]" and "hex[]" match neither branch and end as unknown types.
    if (base == "text" && !array) {
        out->assign(value.begin(), value.end());
        out->push_back(0);
        return true;
    }
    if (base == "hex" && !array) {
        if (!fromHex(value, out)) {
            *error = "not hex: " + value;
            return false;
        }
        return true;
    }
    if (base == "ref") {
        for (const std::string &item : items) {
            if (!parseRef(item, out)) {
                *error = "not a reference (ADDRESS/CODE): " + item;
                return false;
            }
        }
        return true;
    }
    for (const ScalarType &s : kScalars) {
        if (base != s.name) {
            continue;
        }
        for (const std::string &item : items) {
            int64_t v = 0;
            if (!parseNumber(item, s.lo, s.hi, &v)) {
                *error = "not a " + base + ": " + item;
                return false;
            }
            putBe(*out, static_cast<uint64_t>(v), s.width);
        }
        return true;
    }
    *error = "unknown type " + type;
    return false;
}

// Appends one parameter to the record's list: operation byte, tag byte, big-endian 16-bit data
// length, data. For example "2@7:u16=258" adds 02 07 00 02 01 02 and paramListLen grows by 6.
bool parseParam(const std::string &word, cmd_record_t *rec, std::string *error) {
    std::string rest = word;
    int64_t op = 0;
    const size_t at = rest.find('@');
    const size_t colon = rest.find(':');
    // An @ counts as the operation mark only before the first colon, so the one in "5:text=a@b"
    // stays in the value.
    if (at != std::string::npos && (colon == std::string::npos || at < colon)) {
        if (!parseNumber(rest.substr(0, at), 0, 255, &op)) {
            *error = "bad array operation in " + word;
            return false;
        }
        rest = rest.substr(at + 1);
    }
    const size_t c = rest.find(':');
    // The first = ends the type, so the value itself may contain further = signs.
    const size_t eq = rest.find('=');
    int64_t tag = 0;
    // Tag 0 is refused because formatRecord takes it as the end of the list.
    if (c == std::string::npos || eq == std::string::npos || eq < c || !parseNumber(rest.substr(0, c), 1, 255, &tag)) {
        *error = "parameter is not [OP@]TAG:TYPE=VALUE: " + word;
        return false;
    }
    Bytes data;
    if (!parseValue(rest.substr(c + 1, eq - c - 1), rest.substr(eq + 1), &data, error)) {
        return false;
    }
    // Must come before the writes below, which go straight into the record's fixed-size paramList.
    if (rec->paramListLen + eCmd_paramHead_len + data.size() > eCmd_paramListMax) {
        *error = "parameters do not fit one record";
        return false;
    }
    uint8_t *p = rec->paramList + rec->paramListLen;
    p[0] = static_cast<uint8_t>(op);
    p[1] = static_cast<uint8_t>(tag);
    cmd_putBe16(p + 2, static_cast<uint16_t>(data.size()));
    // data() of an empty vector may be null, which memcpy does not accept even for zero bytes.
    if (!data.empty()) {
        std::memcpy(p + 4, data.data(), data.size());
    }
    rec->paramListLen = static_cast<uint16_t>(rec->paramListLen + 4 + data.size());
    return true;
}

std::string hexOf(const uint8_t *p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

} // namespace

// Reads the words left to right. On failure, *out may still hold the records completed before the
// bad one, so callers must go by the return value.
bool parseRecords(const std::vector<std::string> &words, std::vector<cmd_record_t> *out, std::string *error) {
    out->clear();
    size_t i = 0;
    while (i < words.size()) {
        // Leading, doubled and trailing separators are skipped here. Words consisting only of ";"
        // therefore reach the "no records" error below.
        if (words[i] == ";") {
            ++i;
            continue;
        }
        if (i + 1 >= words.size()) {
            *error = "a record needs an address and a code";
            return false;
        }
        // Zeroed for each record, since parseParam appends at paramListLen and relies on it
        // starting at 0.
        cmd_record_t rec{};
        int64_t address = 0;
        if (!parseNumber(words[i], 0, 0xFFFFFFFFLL, &address)) {
            *error = "not an address: " + words[i];
            return false;
        }
        rec.address = static_cast<uint32_t>(address);
        if (!parseCode(words[i + 1], &rec.code)) {
            *error = "unknown command: " + words[i + 1];
            return false;
        }
        i += 2;
        // Stops on the separator without consuming it; the outer loop steps over it.
        while (i < words.size() && words[i] != ";") {
            if (!parseParam(words[i], &rec, error)) {
                return false;
            }
            ++i;
        }
        out->push_back(rec);
    }
    if (out->empty()) {
        *error = "no records";
        return false;
    }
    return true;
}

std::string formatRecord(const cmd_record_t &rec) {
    char head[64];
    std::snprintf(head, sizeof head, "0x%08X %s", rec.address, cmdstr_commandName(rec.code));
    std::string out = head;
    // A code without a name is printed as a decimal number, which parseCode can read back.
    if (std::strcmp(cmdstr_commandName(rec.code), "UNKNOWN") == 0) {
        out = (std::snprintf(head, sizeof head, "0x%08X %u", rec.address, rec.code), head);
    }
    uint32_t pos = 0;
    while (pos + eCmd_paramHead_len <= rec.paramListLen) {
        const uint8_t *p = rec.paramList + pos;
        // A zero tag ends the list even if paramListLen covers more bytes.
        if (p[1] == 0) {
            break;
        }
        const uint16_t len = cmd_getBe16(p + 2);
        // The length comes from the record's own bytes, so it is checked before hexOf reads that
        // far. With paramListLen 10, a first parameter claiming 8 data bytes would need 12 and is
        // marked as cut.
        if (pos + eCmd_paramHead_len + len > rec.paramListLen) {
            out += " <cut parameter>";
            return out;
        }
        char param[32];
        // The operation is shown only when it is not 0, the value parseParam assumes when none is
        // given.
        if (p[0] != 0) {
            std::snprintf(param, sizeof param, " %u@%u:hex=", p[0], p[1]);
        } else {
            std::snprintf(param, sizeof param, " %u:hex=", p[1]);
        }
        out += param + hexOf(p + 4, len);
        pos += eCmd_paramHead_len + len;
    }
    return out;
}

bool buildRequest(uint8_t kind, uint16_t level, uint32_t dstType, uint16_t dstIndex, uint32_t srcType,
                  uint16_t srcIndex, const std::vector<cmd_record_t> &records, Bytes *out, std::string *error) {
    cmd_msg_t msg{};
    msg.dstType = dstType;
    msg.dstIndex = dstIndex;
    msg.srcType = srcType;
    msg.srcIndex = srcIndex;
    msg.accessLevel = level;
    msg.flags = cmd_msgFlags(kind, 0);
    for (const cmd_record_t &rec : records) {
        if (cmd_msgAppendRecord(&msg, &rec, 0) != 0) {
            *error = "records do not fit one message";
            return false;
        }
    }
    // The buffer starts at the largest message size. len goes in as that capacity and comes back
    // as the bytes used, to which the buffer is then cut.
    out->resize(eCmd_msgMax);
    uint32_t len = static_cast<uint32_t>(out->size());
    if (cmd_msgSerialise(&msg, out->data(), &len) != 0) {
        *error = "message does not fit";
        return false;
    }
    out->resize(len);
    return true;
}

Bytes recordsToBytes(const std::vector<cmd_record_t> &records) {
    Bytes out;
    uint8_t buf[eCmd_cmdOffset_max + eCmd_paramListMax];
    for (const cmd_record_t &rec : records) {
        // Set anew in each round, because cmd_serialise replaces the capacity with the length it
        // wrote.
        uint32_t len = sizeof buf;
        if (cmd_serialise(&rec, buf, &len) == 0) {
            out.insert(out.end(), buf, buf + len);
        }
    }
    return out;
}

std::string describeMessage(const uint8_t *data, size_t length) {
    // The header is read without a length of its own, so this test has to come first; it also
    // keeps the subtraction for remaining from wrapping.
    if (length < eCmd_msgOffset_max) {
        return "short message (" + std::to_string(length) + " bytes)\n";
    }
    cmd_msg_t header{};
    cmd_msgHeaderFromWire(&header, data);
    char line[160];
    std::snprintf(line, sizeof line, "%s from %s>%u to %s>%u level %u ref %u\n",
                  cmdstr_msgKindName(cmd_msgKind(header.flags)), cmdstr_deviceName(header.srcType), header.srcIndex,
                  cmdstr_deviceName(header.dstType), header.dstIndex, header.accessLevel, cmd_msgNumber(header.flags));
    std::string out = line;
    const uint8_t *cursor = data + eCmd_msgOffset_max;
    uint32_t remaining = static_cast<uint32_t>(length - eCmd_msgOffset_max);
    cmd_record_t rec;
    while (true) {
        // Moves cursor and remaining past the record it reads. eErr_flag_notFound is the normal
        // end; after another error the start of the next record is unknown, so the listing stops
        // with a mark.
        const uint32_t r = cmd_readRecord(&cursor, &remaining, &rec);
        if (r == eErr_flag_notFound) {
            break;
        }
        if (r != 0) {
            out += "  <malformed record>\n";
            break;
        }
        out += "  " + formatRecord(rec) + "\n";
    }
    return out;
}

} // namespace cmdtool
