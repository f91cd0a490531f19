// Benchmarks of vorn-recovery on the simulated board:
//  - wake-ups of the idle tool (voluntary context switches of all its
//    threads over 10 s): at most 2 a second;
//  - a 256 MiB root image checked against SHA256SUMS and installed from the
//    data partition: the tool reads the image once (its read bytes at most
//    1.05 times the image) and checks it at no less than 90 % of
//    sha256sum's throughput.
// Prints the figures; exit status 1 when a goal is missed or the tool fails,
// or the image or its sum cannot be made.
// A short pass watches the idle tool for 1 s and installs an 8 MiB image;
// only a failure of the tool ends it with 1.
#include "recovery_run.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace rectest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

uint64_t voluntarySwitches(pid_t pid) {
    uint64_t total = 0;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::istringstream in(e2e::readFile(task.path() / "status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stoull(line.substr(24));
    }
    return total;
}

// Bytes the tool's own threads read. The process's io file would add what
// its reaped children (dd) read.
uint64_t readChars(pid_t pid) {
    uint64_t total = 0;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::istringstream in(e2e::readFile(task.path() / "io"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("rchar:", 0) == 0)
                total += std::stoull(line.substr(6));
    }
    return total;
}

// Whether the file holds an ext4 file system (the superblock's magic).
bool isExt4(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[2] = {};
    in.seekg(1024 + 56);
    in.read(reinterpret_cast<char *>(magic), 2);
    return in && magic[0] == 0x53 && magic[1] == 0xEF;
}

bool idleWakeups() {
    RecoveryRun run;
    if (!run.ready() || !run.start() || !run.waitForMenu()) {
        std::printf("recovery idle: the tool did not come to its menu\n%s\n", run.output().c_str());
        return false;
    }
    std::this_thread::sleep_for(orvex::bench::pick<std::chrono::seconds>(2s, 0s));
    const pid_t pid = run.pid();
    if (e2e::readFile("/proc/" + std::to_string(pid) + "/comm") != "vorn-recovery\n") {
        std::printf("recovery idle: process %d is not vorn-recovery\n", pid);
        return false;
    }
    const auto window = orvex::bench::pick<std::chrono::seconds>(10s, 1s);
    const uint64_t before = voluntarySwitches(pid);
    std::this_thread::sleep_for(window);
    const double perSecond = double(voluntarySwitches(pid) - before) / double(window.count());
    std::printf("recovery idle: %.2f wake-ups a second (goal at most 2)\n", perSecond);
    return orvex::bench::passes(perSecond <= 2.0);
}

bool imageInstall() {
    const uint64_t kImage = orvex::bench::pick<uint64_t>(256, 8) << 20;
    RecoveryRun run;
    if (!run.ready())
        return false;
    // 320 MiB eMMC: root 264 MiB, then 8, 8 and 16 MiB.
    run.makeEmmc("label: dos\nstart=2048, size=540672, type=83\nsize=16384, type=83\nsize=16384, type=83\n"
                 "size=32768, type=83\n",
                 320u << 20);
    // The image's blocks filled, so every byte is read from memory, not a
    // hole: through a file of three quarters of its size in the file system,
    // which the tool checks before it writes anything.
    const std::string contents = run.at("/new-root");
    fs::create_directories(contents);
    {
        std::ofstream f(contents + "/fill.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (uint64_t at = 0; at < kImage / 4 * 3; at += block.size()) {
            for (size_t i = 0; i < block.size(); i += 4096)
                block[i] = char(1 + (at >> 20));
            f.write(block.data(), std::streamsize(block.size()));
        }
    }
    run.makeExt4("/media/mmcblk0p4/fs-orvex-vorn.ext4", int(kImage >> 20), "new-root", contents);
    const std::string image = run.at("/media/mmcblk0p4/fs-orvex-vorn.ext4");
    if (!isExt4(image)) {
        std::printf("recovery image: mkfs.ext4 did not make %s\n", image.c_str());
        return false;
    }
    std::string out;
    const auto shaStart = Clock::now();
    if (const int status = run.host({"/usr/bin/sha256sum", image}, &out); status != 0 || out.size() < 64) {
        std::printf("recovery image: sha256sum ended with status %d\n", status);
        return false;
    }
    const double shaSeconds = std::chrono::duration<double>(Clock::now() - shaStart).count();
    run.write("/media/mmcblk0p4/SHA256SUMS", out.substr(0, 64) + "  fs-orvex-vorn.ext4\n");
    run.setEnv("updateos", "true");

    if (!run.start())
        return false;
    Clock::time_point searching{}, flashing{};
    const auto deadline = Clock::now() + 120s;
    while (Clock::now() < deadline) {
        const std::string text = run.output();
        if (searching == Clock::time_point{} && text.find("-- Searching needed files --") != std::string::npos)
            searching = Clock::now();
        if (text.find("-- Flashing... --") != std::string::npos) {
            flashing = Clock::now();
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (flashing == Clock::time_point{} || !run.waitFor("-- rebooting --", 120000)) {
        std::printf("recovery image: the tool did not reach \"%s\" within 120 s\n%s\n",
                    flashing == Clock::time_point{} ? "-- Flashing... --" : "-- rebooting --", run.output().c_str());
        return false;
    }
    const uint64_t read = readChars(run.pid());
    const double checkSeconds = std::chrono::duration<double>(flashing - searching).count();
    const double ratio = shaSeconds / checkSeconds;
    std::printf("recovery image: sha256sum %.0f MiB/s, check %.0f MiB/s (%.0f %%, goal at least 90 %%)\n",
                double(kImage >> 20) / shaSeconds, double(kImage >> 20) / checkSeconds, 100 * ratio);
    std::printf("recovery image: read %.3f times the image (goal at most 1.05)\n", double(read) / double(kImage));
    const bool installed =
        run.env("updateos") == "false" && run.count("-- rebooting --") == 1 && run.count("creating new partition") == 0;
    if (!installed)
        std::printf("recovery image: not installed\n%s\n", run.output().c_str());
    return installed && orvex::bench::passes(ratio >= 0.9 && double(read) <= 1.05 * double(kImage));
}

} // namespace

int main() {
    const bool idle = idleWakeups();
    const bool image = imageInstall();
    return idle && image ? 0 : 1;
}
