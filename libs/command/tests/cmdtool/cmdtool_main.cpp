// cmdtool: the command protocol from a shell.
//
//   cmdtool encode [--record] [--binary] LINE   text line -> message (or record) as hex / bytes
//   cmdtool decode [--records] [HEX]            message (or run of records) -> text lines
//   cmdtool dump [--message] [FILE]             readable dump of a run of records (or a message)
//   cmdtool frame [--check U|crc16|crc32] BODY  "|dst|src|cmd|value|" -> complete line
//   cmdtool send [--kind K] [--level N] [--wait MS] [--replies N] [--from DEV>IDX] DEV>IDX RECORD...
//                                               records as one binary message over IPC;
//                                               prints every message that arrives, decoded,
//                                               for MS ms or until N answers (GET_RSP,
//                                               GET_NAK, SET_ACK, SET_NAK) have come
//   cmdtool records FILE RECORD...              records in wire form into FILE
//
// RECORD: ADDRESS CODE [[OP@]TAG:TYPE=VALUE ...], records separated by ";".
// TYPE: u8 u16 u32 i8 i16 i32 text hex ref (ADDRESS/CODE), arrays u8[] .. i32[]
// ref[] with comma-separated values. K: GET_REQ, SET_REQ (default) or SET_FRC.
//
// encode adds CR LF to a line that has no line feed. decode reads hex from the
// argument or standard input; dump reads a binary file or, without one, binary
// standard input.

#include "CmdTool.hpp"

#include <command/cmdstr.hpp>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int cmdtool_ipcStart(uint64_t address, void (*onMessage)(uint32_t type, const uint8_t *data, uint32_t length));
bool cmdtool_ipcWaitOpen(int timeoutMs);
int cmdtool_ipcSend(const uint8_t *message, uint32_t length);
void cmdtool_ipcStop();

namespace {

int fail(const std::string &error) {
    std::fprintf(stderr, "cmdtool: %s\n", error.c_str());
    return 1;
}

std::mutex g_printMutex;
std::condition_variable g_answered;
int g_answers = 0; // answer messages printed so far (under g_printMutex)

bool isAnswer(uint32_t type, const uint8_t *data, uint32_t length) {
    if (type != 1 || length < eCmd_msgOffset_max) {
        return false;
    }
    const unsigned kind = data[14] >> 5; // flags bits 15 to 13
    return kind == eCmd_msgKind_GET_NAK || kind == eCmd_msgKind_GET_RSP || kind == eCmd_msgKind_SET_NAK ||
           kind == eCmd_msgKind_SET_ACK;
}

void printMessage(uint32_t type, const uint8_t *data, uint32_t length) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    if (type == 1) {
        std::fputs(cmdtool::describeMessage(data, length).c_str(), stdout);
    } else {
        std::printf("text: %.*s\n", int(length), reinterpret_cast<const char *>(data));
    }
    std::fflush(stdout);
    if (isAnswer(type, data, length)) {
        ++g_answers;
        g_answered.notify_all();
    }
}

// send: the option values and the records.
int runSend(const std::vector<std::string> &args, const std::vector<std::string> &flags) {
    std::string kindText = "SET_REQ";
    long level = 40;
    long waitMs = 1000;
    long replies = 0; // 0: wait the whole time
    std::string from;
    for (const std::string &f : flags) {
        const size_t eq = f.find('=');
        const std::string key = f.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : f.substr(eq + 1);
        if (key == "--kind") {
            kindText = value;
        } else if (key == "--level") {
            level = std::strtol(value.c_str(), nullptr, 0);
        } else if (key == "--wait") {
            waitMs = std::strtol(value.c_str(), nullptr, 0);
        } else if (key == "--replies") {
            replies = std::strtol(value.c_str(), nullptr, 0);
        } else if (key == "--from") {
            from = value;
        }
    }
    uint8_t kind = 0;
    if (!cmdstr_msgKindFromText(kindText, &kind) ||
        (kind != eCmd_msgKind_GET_REQ && kind != eCmd_msgKind_SET_REQ && kind != eCmd_msgKind_SET_FRC)) {
        std::fprintf(stderr, "cmdtool: --kind must be GET_REQ, SET_REQ or SET_FRC\n");
        return 2;
    }
    if (level < 0 || level > 0xFFFF || waitMs < 0 || replies < 0 || args.size() < 2) {
        return -1;
    }
    uint32_t dstType = 0;
    uint16_t dstIndex = 0;
    if (cmdstr_deviceFromText(args[0], &dstIndex, &dstType) != 0 || dstType == 0xFFFFFFFFu) {
        std::fprintf(stderr, "cmdtool: unknown destination %s\n", args[0].c_str());
        return 2;
    }
    uint32_t srcType = eCmd_deviceType_CLIENT;
    uint16_t srcIndex = static_cast<uint16_t>(getpid() % 0xFFFE + 1);
    if (!from.empty() && (cmdstr_deviceFromText(from, &srcIndex, &srcType) != 0 || srcType == 0xFFFFFFFFu)) {
        std::fprintf(stderr, "cmdtool: unknown source %s\n", from.c_str());
        return 2;
    }
    std::vector<cmd_record_t> records;
    std::string error;
    if (!cmdtool::parseRecords(std::vector<std::string>(args.begin() + 1, args.end()), &records, &error)) {
        return fail(error);
    }
    cmdtool::Bytes message;
    if (!cmdtool::buildRequest(kind, static_cast<uint16_t>(level), dstType, dstIndex, srcType, srcIndex, records,
                               &message, &error)) {
        return fail(error);
    }
    if (cmdtool_ipcStart((uint64_t(srcType) << 16) | srcIndex, printMessage) != 0) {
        return fail("IPC client not started");
    }
    int rc = 0;
    if (!cmdtool_ipcWaitOpen(30000)) { // a loaded machine registers a client slowly
        rc = fail("no IPC hub");
    } else if (const int r = cmdtool_ipcSend(message.data(), static_cast<uint32_t>(message.size())); r != 0) {
        rc = fail("send failed: " + std::to_string(r));
    } else {
        std::unique_lock<std::mutex> lock(g_printMutex);
        g_answered.wait_for(lock, std::chrono::milliseconds(waitMs),
                            [&] { return replies > 0 && g_answers >= replies; });
    }
    cmdtool_ipcStop();
    return rc;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: cmdtool encode [--record] [--binary] LINE\n"
        "       cmdtool decode [--records] [HEX]\n"
        "       cmdtool dump [--message] [FILE]\n"
        "       cmdtool frame [--check U|crc16|crc32] BODY\n"
        "       cmdtool send [--kind K] [--level N] [--wait MS] [--replies N] [--from DEV>IDX] DEV>IDX RECORD...\n"
        "       cmdtool records FILE RECORD...\n");
    return 2;
}

std::string readAll(std::istream &in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string cmd = argv[1];
    std::vector<std::string> args;
    std::vector<std::string> flags;
    for (int i = 2; i < argc; ++i) {
        const bool takesValue = std::strcmp(argv[i], "--kind") == 0 || std::strcmp(argv[i], "--level") == 0 ||
                                std::strcmp(argv[i], "--wait") == 0 || std::strcmp(argv[i], "--from") == 0 ||
                                std::strcmp(argv[i], "--replies") == 0;
        if (takesValue && i + 1 < argc) {
            flags.push_back(std::string(argv[i]) + "=" + argv[i + 1]);
            ++i;
        } else if (std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--check") != 0) {
            flags.push_back(argv[i]);
        } else if (std::strcmp(argv[i], "--check") == 0 && i + 1 < argc) {
            flags.push_back(std::string("--check=") + argv[++i]);
        } else {
            args.push_back(argv[i]);
        }
    }
    auto has = [&](const char *flag) {
        for (const std::string &f : flags) {
            if (f == flag) {
                return true;
            }
        }
        return false;
    };
    std::string error;
    if (cmd == "encode" && args.size() == 1) {
        // A shell argument rarely carries the line end; a line without one gets CR LF.
        std::string line = args[0];
        if (line.find('\n') == std::string::npos) {
            line += "\r\n";
        }
        cmdtool::Bytes out;
        if (!cmdtool::encodeLine(line, has("--record"), &out, &error)) {
            return fail(error);
        }
        if (has("--binary")) {
            std::fwrite(out.data(), 1, out.size(), stdout);
        } else {
            std::printf("%s\n", cmdtool::toHex(out).c_str());
        }
        return 0;
    }
    if (cmd == "decode" && args.size() <= 1) {
        const std::string hex = args.empty() ? readAll(std::cin) : args[0];
        cmdtool::Bytes bytes;
        if (!cmdtool::fromHex(hex, &bytes)) {
            return fail("input is not hex");
        }
        std::string out;
        if (!cmdtool::decodeToLines(bytes, has("--records"), &out, &error)) {
            return fail(error);
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (cmd == "dump" && args.size() <= 1) {
        std::string data;
        if (args.empty()) {
            data = readAll(std::cin);
        } else {
            std::ifstream file(args[0], std::ios::binary);
            if (!file) {
                return fail("cannot open " + args[0]);
            }
            data = readAll(file);
        }
        std::string out;
        if (!cmdtool::dump(cmdtool::Bytes(data.begin(), data.end()), has("--message"), &out, &error)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            return fail(error);
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (cmd == "frame" && args.size() == 1) {
        std::string check = "U";
        for (const std::string &f : flags) {
            if (f.rfind("--check=", 0) == 0) {
                check = f.substr(8);
            }
        }
        std::string out;
        if (!cmdtool::frameLine(args[0], check, &out, &error)) {
            return fail(error);
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (cmd == "send") {
        const int rc = runSend(args, flags);
        return rc < 0 ? usage() : rc;
    }
    if (cmd == "records" && args.size() >= 3) {
        std::vector<cmd_record_t> records;
        if (!cmdtool::parseRecords(std::vector<std::string>(args.begin() + 1, args.end()), &records, &error)) {
            return fail(error);
        }
        const cmdtool::Bytes bytes = cmdtool::recordsToBytes(records);
        std::ofstream file(args[0], std::ios::binary | std::ios::trunc);
        if (!file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size())) || !file.flush()) {
            return fail("cannot write " + args[0]);
        }
        return 0;
    }
    return usage();
}
