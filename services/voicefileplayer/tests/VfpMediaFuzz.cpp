// Mutated media files through the player: open (container, stream and codec
// checks), then the frame loop, the resampler and the FIFO until the file
// ends. Seeds: the small media files of tests/media.
#include "voicefileplayer/MediaPlayer.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    av_log_set_level(AV_LOG_QUIET);
    char dir[] = "/tmp/vfp-media-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        std::abort();
    g_path = std::string(dir) + "/input.mp3";
    std::atexit([] {
        ::unlink(g_path.c_str());
        ::rmdir(g_path.substr(0, g_path.rfind('/')).c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    MediaPlayer::Player player;
    if (!player.open(g_path))
        return 0;
    std::vector<int16_t> block(9600 * 2);
    // A bounded number of blocks: a mutated header may claim hours of audio.
    for (int i = 0; i < 200; ++i)
        if (player.fillBuffer(9600, block.data()) <= 0)
            break;
    player.close();
    return 0;
}
