#pragma once
// The front panel of a running device through vorn-sim's control socket:
// pixels, dial actions, display images and the reviewed page images. Colours
// are the GUI's style constants, written as the simulator answers them.
#include "e2e_support.hpp"

#include <gui/testing/GoldenImage.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace e2e {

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
        return waitUntil([&] { return pixel(x, y) == guitest::lcdColourText(colour); }, limit);
    }
    // One dial action; the next one goes out well after this one was handled
    // (the dial ignores changes within 50 ms of each other).
    void dial(const std::string &action) const {
        ASSERT_EQ(m_control("dial " + action), "ok");
        ASSERT_TRUE(waitUntil([&] { return m_control("dial line") == "ok high"; }, 60s))
            << "the dial's interrupt line was still low 60 s after 'dial " << action << "'";
        std::this_thread::sleep_for(100ms);
    }
    // The display as a PNG under the root; its path, or "" when it was not
    // written (answer: what vorn-sim answered, or why there was no answer).
    std::string shot(const std::string &name, std::string *answer = nullptr) const {
        const std::string path = (m_root / (name + ".png")).string();
        const std::string got = m_control("lcd png " + path);
        if (answer != nullptr)
            *answer = got;
        return got == "ok " + path ? path : "";
    }
    // Whether the display shows the reviewed image <golden> (a path below the
    // source tree), pixel for pixel.
    ::testing::AssertionResult shows(const std::string &golden) const {
        std::string answer;
        const std::string path = shot("now", &answer);
        if (path.empty())
            return ::testing::AssertionFailure() << "vorn-sim wrote no display image: " << answer;
        return guitest::matchesGolden(path, golden);
    }

private:
    Control m_control;
    std::filesystem::path m_root;
};

} // namespace e2e
