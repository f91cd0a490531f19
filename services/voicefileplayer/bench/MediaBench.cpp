// Decode and resample cost of one 200 ms block (one fillBuffer of 9600
// frames) for each played format, made at 44.1 kHz mono so every block is
// resampled, beside the ffmpeg program's cost for the same files (decoding
// and resampling to 48 kHz stereo into its null output). Goals: at most 2 ms
// per block, and within twice ffmpeg's cost per second of audio.
// Also the CPU time of the ALSA output thread over 10 s of real-time
// playback (a reader taking 192000 bytes per second behind ALSA's file
// device): the thread waits on the device, it never spins.
// A fault ends a benchmark with an error (exit status 1, in a short pass
// too): ffmpeg cannot make a file or ends with an error, a file does not
// open or play.
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"
#include "voicefileplayer/MediaPlayer.hpp"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path &workDir() {
    static const fs::path dir = [] {
        char tmpl[] = "/tmp/vfp-media-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            std::abort();
        return fs::path(tmpl);
    }();
    return dir;
}

bool run(const std::string &command) {
    return std::system(command.c_str()) == 0;
}

// The length of the tone in seconds, and how often ffmpeg plays it over
// for its figure; a short pass takes a short tone once.
const int kToneSeconds = orvex::bench::pick(20, 2);
const int kFfmpegLoops = orvex::bench::pick(9, 0);

// A tone of kToneSeconds at 44.1 kHz mono in the given container and codec;
// no file (none at the path) when ffmpeg failed.
fs::path makeFile(const std::string &name, const std::string &codec) {
    const fs::path path = workDir() / name;
    if (!fs::exists(path) && !run("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" +
                                  std::to_string(kToneSeconds) + "' -ac 1 " + codec + " '" + path.string() + "'")) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    return path;
}

void decodeBlocks(benchmark::State &st, const fs::path &path) {
    MediaPlayer::Player player;
    if (!fs::exists(path) || !player.open(path.string())) {
        st.SkipWithError("ffmpeg could not make the file");
        return;
    }
    std::vector<int16_t> block(9600 * 2);
    for (auto _ : st) {
        if (player.fillBuffer(9600, block.data()) < 9600) {
            st.PauseTiming();
            if (!player.open(path.string())) {
                st.SkipWithError("the file did not open again at its end");
                break;
            }
            st.ResumeTiming();
        }
    }
    if (st.error_occurred())
        return;
    // The ffmpeg program on the same file, less its start-up (the same run
    // stopped after 0.2 s of audio): CPU per second of audio, as per 200 ms
    // block. The goal is the smaller of 2 ms and twice this figure.
    // -1 when the command failed.
    auto cpuOf = [](const std::string &command) {
        // User time only: the system time of a run is mostly the loading of its libraries.
        auto seconds = [](const rusage &r) { return double(r.ru_utime.tv_sec) + double(r.ru_utime.tv_usec) / 1e6; };
        double best = 1e9;
        for (int i = 0; i < orvex::bench::pick(3, 1); ++i) {
            struct rusage before {};
            getrusage(RUSAGE_CHILDREN, &before);
            if (!run(command)) {
                std::fprintf(stderr, "%s: failed\n", command.c_str());
                return -1.0;
            }
            struct rusage after {};
            getrusage(RUSAGE_CHILDREN, &after);
            best = std::min(best, seconds(after) - seconds(before));
        }
        return best;
    };
    // The file ten times over (200 s), so the start-up is small beside the work
    // (a short pass: once).
    const std::string base = "ffmpeg -v error -nostdin -threads 1 -stream_loop " + std::to_string(kFfmpegLoops) +
                             " -i '" + path.string() + "' -ar 48000 -ac 2";
    const double whole = cpuOf(base + " -f null -");
    const double startUp = cpuOf(base + " -t 0.2 -f null -");
    if (whole < 0 || startUp < 0) {
        st.SkipWithError("ffmpeg failed on the file");
        return;
    }
    const double audioSeconds = double(kToneSeconds * (kFfmpegLoops + 1));
    const double ffmpegPerBlockMs = std::max(0.0, whole - startUp) / (audioSeconds - 0.2) * 0.2 * 1000.0;
    st.counters["ffmpeg_ms_per_block"] = ffmpegPerBlockMs;
    st.counters["goal_ms_per_block"] = std::min(2.0, 2.0 * ffmpegPerBlockMs);
}

void BM_DecodeBlock_MP3(benchmark::State &st) {
    decodeBlocks(st, makeFile("tone.mp3", "-c:a libmp3lame -b:a 64k"));
}
void BM_DecodeBlock_AAC_MP4(benchmark::State &st) {
    decodeBlocks(st, makeFile("tone.m4a", "-c:a aac -b:a 64k"));
}
void BM_DecodeBlock_FLAC(benchmark::State &st) {
    decodeBlocks(st, makeFile("tone.flac", "-c:a flac"));
}
void BM_DecodeBlock_Vorbis(benchmark::State &st) {
    decodeBlocks(st, makeFile("tone.ogg", "-c:a libvorbis"));
}
void BM_DecodeBlock_WAV(benchmark::State &st) {
    decodeBlocks(st, makeFile("tone.wav", "-c:a pcm_s16le"));
}
BENCHMARK(BM_DecodeBlock_MP3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBlock_AAC_MP4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBlock_FLAC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBlock_Vorbis)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBlock_WAV)->Unit(benchmark::kMicrosecond);

// CPU ticks (user + system) of this process's thread named name.
long threadTicks(const std::string &name) {
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    long ticks = -1;
    while (const dirent *e = readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string c;
        std::getline(comm, c);
        if (c != name)
            continue;
        std::ifstream stat(task + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; rest >> field; ++i) {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        ticks = utime + stime;
    }
    closedir(dir);
    return ticks;
}

void BM_OutputThreadCpuOver10s(benchmark::State &st) {
    const fs::path file = makeFile("long.wav", "-c:a pcm_s16le");
    const fs::path reader = workDir() / "pace.py";
    std::ofstream(reader) << "import sys, time\n"
                             "src = sys.stdin.buffer\n"
                             "start = time.monotonic(); taken = 0\n"
                             "while True:\n"
                             "    chunk = src.read(19200)\n"
                             "    if not chunk: break\n"
                             "    taken += len(chunk)\n"
                             "    delay = start + taken / 192000.0 - time.monotonic()\n"
                             "    if delay > 0: time.sleep(delay)\n";
    for (auto _ : st) {
        MediaPlayer::Player player("file:'|python3 " + reader.string() + "',raw");
        if (!player.open(file.string())) {
            st.SkipWithError("no file");
            return;
        }
        player.setPosition(-1000);
        if (!player.startOutput()) {
            st.SkipWithError("the output did not start");
            return;
        }
        // 10 s of playing; a short pass plays 1 s and scales its figure.
        const auto window = orvex::bench::pick<std::chrono::seconds>(std::chrono::seconds(10), std::chrono::seconds(1));
        const long before = threadTicks("simpleALSA");
        std::this_thread::sleep_for(window);
        const long after = threadTicks("simpleALSA");
        if (before < 0 || after < 0) {
            player.stopOutput();
            st.SkipWithError("no output thread simpleALSA");
            return;
        }
        st.counters["output_cpu_ms_per_10s"] =
            double(after - before) * 1000.0 / double(sysconf(_SC_CLK_TCK)) * 10.0 / double(window.count());
        st.counters["played_ms"] = double(player.position());
        player.stopOutput();
    }
}
BENCHMARK(BM_OutputThreadCpuOver10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    const int status = orvex::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(workDir());
    return status;
}
