#pragma once
// What every end-to-end test needs beside its fixture: a file read whole, a
// wait on a condition, and the front panel of a running device (pixels, dial
// actions, images) through vorn-sim's control socket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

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

// An RGB565 colour as vorn-sim's "lcd pixel" answers it ("0xDD2A").
inline std::string rgb565(uint16_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(colour));
    return text;
}

// The front panel of a device on vorn-sim: control sends one request line
// to the simulator and returns its answer line.
class FrontPanel {
public:
    using Control = std::function<std::string(const std::string &line)>;

    FrontPanel(Control control, std::filesystem::path root) : m_control(std::move(control)), m_root(std::move(root)) {}

    std::string pixel(int x, int y) const {
        const std::string answer = m_control("lcd pixel " + std::to_string(x) + " " + std::to_string(y));
        return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : "";
    }
    bool showsPixel(int x, int y, uint16_t colour, std::chrono::milliseconds limit = 10s) const {
        return waitUntil([&] { return pixel(x, y) == rgb565(colour); }, limit);
    }
    // One dial action; the next one goes out well after this one was handled
    // (the dial ignores changes within 50 ms of each other).
    void dial(const std::string &action) const {
        ASSERT_EQ(m_control("dial " + action), "ok");
        ASSERT_TRUE(waitUntil([&] { return m_control("dial line") == "ok high"; }, 10s));
        std::this_thread::sleep_for(100ms);
    }
    // The display as a PNG under the root; its path, or "" when it was not written.
    std::string shot(const std::string &name) const {
        const std::string path = (m_root / (name + ".png")).string();
        return m_control("lcd png " + path) == "ok " + path ? path : "";
    }

private:
    Control m_control;
    std::filesystem::path m_root;
};

} // namespace e2e
