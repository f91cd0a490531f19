#pragma once
// What every end-to-end test needs beside its fixture: a file read whole, a
// wait on a condition, a count of occurrences. The front panel's helpers are
// in panel_support.hpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether pred holds within limit, asked every step (and once more at the end).
inline bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step = 20ms) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (pred())
            return true;
        std::this_thread::sleep_for(step);
    }
    return pred();
}

// How often needle occurs in text.
inline size_t countOf(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// cmdtool send as a binary client of the device's hub (fixed arguments of
// the test, each quoted); its whole output.
inline std::string cmdtoolSend(const std::vector<std::string> &args) {
    const char *bin = std::getenv("ORVEX_BIN_DIR");
    std::string command = std::string(bin != nullptr ? bin : ".") + "/cmdtool send";
    for (const std::string &a : args)
        command += " '" + a + "'";
    command += " 2>&1";
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

} // namespace e2e
