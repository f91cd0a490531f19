// Runs the audio start-up once against the board under ORVEX_ROOT (vorn-sim
// on a PC) and reports its result: audio-startup [program directory]. The
// directory defaults to the one holding this program.
#include "FakeHost.hpp"
#include "audio/aumain.hpp"
#include "audio/testing/RecordingAudioHost.hpp"
#include "bsp/board_lines.hpp"
#include "mcu/McuAppHooks.hpp"

#include <cstdio>
#include <filesystem>

int main(int argc, char **argv) {
    std::error_code ec;
    std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    AUMAIN_setProgramDir(dir.string());
    bsp_initBoardLines();
    FakeHost properties;
    audio::testing::RecordingAudioHost audioHost(properties);
    VORNMCU_RecordingHooks mcuHooks;
    AUMAIN_outputs_t out;
    const int result = AUMAIN_startAudio({mcuHooks, audioHost}, out);
    std::printf("AUMAIN_startAudio %d status %08x\n", result, AUMAIN_status());
    return result == 0 ? 0 : 1;
}
