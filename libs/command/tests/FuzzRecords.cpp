// Fuzz target: a received command message (header and run of records).
// Every record the iterator hands out must serialise back to the same bytes.

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>

#include <cstdlib>
#include <cstring>

// Reads a wire message, walks its records and writes both the records and the message back,
// aborting on any difference in length or bytes. Input that the header reader refuses ends the run
// quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static cmd_msg_t msg;
    // The size is tested first, so the cast and the header reader only see lengths up to the
    // message maximum.
    if (size > eCmd_msgMax || cmd_msgFromWire(&msg, data, static_cast<uint32_t>(size)) != 0) {
        return 0;
    }
    const uint8_t *cursor = msg.cmdList;
    uint32_t remaining = msg.cmdListLen;
    static cmd_record_t rec;
    while (true) {
        const uint8_t *start = cursor;
        // The end of the run and a malformed record both stop the walk.
        if (cmd_readRecord(&cursor, &remaining, &rec) != 0) {
            break;
        }
        uint8_t out[eCmd_cmdOffset_max + eCmd_paramListMax];
        uint32_t len = sizeof(out);
        if (cmd_serialise(&rec, out, &len) != 0 || len != static_cast<uint32_t>(cursor - start) ||
            std::memcmp(out, start, len) != 0) {
            std::abort();
        }
        (void)cmd_valueToText(&rec);
        uint16_t u16 = 0, count = 1;
        (void)cmd_getU16Tag1(rec.paramList, rec.paramListLen, &u16);
        (void)cmd_listGetU16(rec.paramList, rec.paramListLen, 2, &u16, &count);
    }
    uint8_t wire[eCmd_msgMax];
    uint32_t wireLen = sizeof(wire);
    // The message must match in full, even when the walk stopped early.
    if (cmd_msgSerialise(&msg, wire, &wireLen) != 0 || wireLen != size || std::memcmp(wire, data, size) != 0) {
        std::abort();
    }
    return 0;
}
