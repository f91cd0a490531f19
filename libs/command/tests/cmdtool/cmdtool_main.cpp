// cmdtool: the command protocol from a shell.
//
//   cmdtool encode [--record] [--binary] LINE   text line -> message (or record) as hex / bytes
//   cmdtool decode [--records] [HEX]            message (or run of records) -> text lines
//   cmdtool dump [--message] [FILE]             readable dump of a run of records (or a message)
//   cmdtool frame [--check U|crc16|crc32] BODY  "|dst|src|cmd|value|" -> complete line
//
// encode adds CR LF to a line that has no line feed. decode reads hex from the
// argument or standard input; dump reads a binary file or, without one, binary
// standard input.

#include "CmdTool.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: cmdtool encode [--record] [--binary] LINE\n"
                         "       cmdtool decode [--records] [HEX]\n"
                         "       cmdtool dump [--message] [FILE]\n"
                         "       cmdtool frame [--check U|crc16|crc32] BODY\n");
    return 2;
}

int fail(const std::string &error) {
    std::fprintf(stderr, "cmdtool: %s\n", error.c_str());
    return 1;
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
        if (std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--check") != 0) {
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
    return usage();
}
