#pragma once
// Shared set-up of the audio tests: one vorn-sim for the test program, the
// board lines requested as the start-up table asks, a program directory of
// our own holding copies of the SHARC and ADAU stand-in images, and the
// recording links the start-up and the threads are made with.
#include "FakeHost.hpp"
#include "audio/aumain.hpp"
#include "audio/testing/RecordingAudioHost.hpp"
#include "bsp/board_lines.hpp"
#include "mcu/McuAppHooks.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace audiotest {

namespace fs = std::filesystem;

inline fs::path binDir() {
    const char *dir = std::getenv("ORVEX_BIN_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path(".");
}

inline void writeFile(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Copies the stand-in images of the build into dir.
inline void copyImages(const fs::path &dir, bool sharc = true) {
    fs::create_directories(dir);
    for (const auto &e : fs::directory_iterator(binDir())) {
        const std::string name = e.path().filename().string();
        const bool isSharc = name.rfind("Vorn_SHARC_", 0) == 0;
        const bool isAdau = name.rfind("adauDsp", 0) == 0;
        if ((isSharc && sharc) || isAdau)
            fs::copy_file(e.path(), dir / name, fs::copy_options::overwrite_existing);
    }
}

// Waits up to timeoutMs for pred.
template <class Pred> bool waitFor(Pred pred, int timeoutMs = 3000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

class Board {
public:
    explicit Board(std::vector<std::string> args = {}) : sim(std::move(args)) {
        if (sim.ready())
            bsp_initBoardLines();
    }
    fs::path attr(int core, const char *name) const {
        return fs::path(sim.root()) / ("sys/class/remoteproc/remoteproc" + std::to_string(core)) / name;
    }
    std::string remoteproc(int core) const { return sim.value("remoteproc " + std::to_string(core)); }
    // Drives a core's remoteproc state ("start"/"stop") and waits until the sim follows.
    bool setCore(int core, bool run) {
        writeFile(attr(core, "state"), run ? "start\n" : "stop\n");
        return waitFor([&] { return remoteproc(core).rfind(run ? "running" : "offline", 0) == 0; });
    }
    long word(unsigned offset) const { return std::stol(sim.value("sharc-word " + std::to_string(offset))); }

    simtest::SimProcess sim;
};

// What the start-up and the threads are made with, recording: the property
// host (installed while it lives), the audio threads' host over it and the
// board MCU hooks (the application not running until a test says so).
struct Links {
    Links() { mcuHooks.running = false; }
    // The "Audio" thread serves audioHost: it ends with it.
    ~Links() {
        if (AUMAIN_audioThread().running.load() != 0)
            Thread::stop(AUMAIN_audioThread());
    }
    Links(const Links &) = delete;
    Links &operator=(const Links &) = delete;
    int startAudio() { return AUMAIN_startAudio({mcuHooks, audioHost}, out); }

    FakeHost properties;
    audio::testing::RecordingAudioHost audioHost{properties};
    VORNMCU_RecordingHooks mcuHooks;
    AUMAIN_outputs_t out;
};

} // namespace audiotest
