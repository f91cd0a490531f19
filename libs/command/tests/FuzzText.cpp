// Fuzz target: one text line through the parser, then the parsed command
// back out as an answer line.

#include <command/cmdstr.hpp>

#include <cstdlib>
#include <string>

// Parses the bytes as one text line, checks the bounds that belong to the parsed type, then builds
// an answer line from the result. An invalid line ends the run, since there is nothing to answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static cmdstr_msg_t msg;
    cmdstr_parseGenerated(&msg, reinterpret_cast<const char *>(data), size);
    if (msg.type == eCmdStr_type_invalid) {
        return 0;
    }
    cmd_msg_t header{};
    // Source and destination change places, as an answer goes back to the sender.
    header.dstType = msg.srcType;
    header.dstIndex = msg.srcIndex;
    header.srcType = msg.dstType;
    header.flags = cmd_msgFlags(eCmd_msgKind_GET_RSP, 0);
    char address[64];
    cmdstr_writer_t w{address, sizeof(address), 0};
    std::string value;
    uint16_t code = msg.code;
    if (msg.type == eCmdStr_type_single) {
        if (msg.cmd.paramListLen > eCmd_paramListMax || msg.argsIdxLen > c_maxNumArgs) {
            std::abort();
        }
        cmdstr_addressText(&w, msg.cmd.address);
        value = cmd_valueToText(&msg.cmd);
        code = msg.cmd.code;
    } else if (msg.type == eCmdStr_type_group) {
        if (msg.argsLen > 64) {
            std::abort();
        }
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        cmdstr_appendf(&w, "%s", msg.addressText);
        for (uint32_t i = 0; i < msg.argsLen; ++i) {
            value += msg.args[i];
            value += '^';
        }
    } else if (msg.payloadLen > eCmd_paramListMax) {
        std::abort();
    }
    char line[1400];
    (void)cmdstr_writeLine(line, sizeof(line), &header, address, code, value);
    return 0;
}
