// Digests of one 256 MiB file in the page cache: the monitor's routine for
// MD5 and SHA-256 beside `openssl dgst` (goal: at least 90 % of its
// throughput), and the file's download from a local server with its digest.
// A short pass takes an 8 MiB file, one round, and no verdict on the goal.
// A fault ends either pass with 1: the file cannot be written, a digest
// cannot be taken, openssl ends with an error, the download fails or its
// digest differs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fcntl.h>

#include "Downloads.hpp"
#include "utilities/Digest.hpp"
#include "utilities/UniqueFd.hpp"
#include "utilities/testing/BenchPass.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const size_t kSize = orvex::bench::pick<size_t>(256u, 8u) * 1024 * 1024;
const int kRounds = orvex::bench::pick(5, 1);

double seconds(Clock::time_point begin) {
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The command's exit status; -1 when it did not run or a signal ended it.
int run(const std::string &command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double mibPerS(double s) {
    return double(kSize) / (1024.0 * 1024.0) / s;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("orvex-digest-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "served");
    const std::string file = (dir / "served" / "image.bin").string();
    {
        std::vector<char> block(1024 * 1024);
        uint32_t x = 12345;
        std::ofstream out(file, std::ios::binary);
        for (size_t written = 0; written < kSize; written += block.size()) {
            for (char &c : block) {
                x = x * 1664525u + 1013904223u;
                c = char(x >> 24);
            }
            out.write(block.data(), std::streamsize(block.size()));
        }
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> digest;
    int status = 0;
    if (!utils_fileDigest(file, digest_e::md5, digest)) { // into the page cache
        std::fprintf(stderr, "no MD5 of %s\n", file.c_str());
        status = 1;
    }

    std::printf("digest of a %zu MiB file in the page cache (best of %d)\n", kSize >> 20, kRounds);
    for (const auto &[kind, name] : {std::pair{digest_e::md5, "md5"}, std::pair{digest_e::sha256, "sha256"}}) {
        // Alternated, so that a change of the machine's load hits both alike.
        double own = 1e9;
        double openssl = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            auto begin = Clock::now();
            if (!utils_fileDigest(file, kind, digest)) {
                std::fprintf(stderr, "no %s of %s\n", name, file.c_str());
                status = 1;
            }
            own = std::min(own, seconds(begin));
            const std::string command = "openssl dgst -" + std::string(name) + " " + file + " >/dev/null";
            begin = Clock::now();
            if (const int rc = run(command); rc != 0) {
                std::fprintf(stderr, "%s: ended with status %d\n", command.c_str(), rc);
                status = 1; // a fault, not a figure: fails a short pass too
            }
            openssl = std::min(openssl, seconds(begin));
        }
        const double ratio = openssl / own;
        std::printf("  %-6s  monitor %7.1f MiB/s   openssl dgst %7.1f MiB/s   ratio %5.1f %%  (goal >= 90 %%) %s\n",
                    name, mibPerS(own), mibPerS(openssl), 100.0 * ratio, ratio >= 0.9 ? "ok" : "BELOW GOAL");
        if (!orvex::bench::passes(ratio >= 0.9))
            status = 1;
    }

    // The download of the same file from a local server, then its digest.
    const char *source = std::getenv("ORVEX_SOURCE_DIR");
    if (source) {
        const std::string portFile = (dir / "port").string();
        const pid_t server = fork();
        if (server == 0) {
            // Named by its path: Python finds its library from argv[0], and
            // a search of PATH may end at another Python's.
            execl("/usr/bin/python3", "/usr/bin/python3",
                  (std::string(source) + "/tests/e2e/monitor_update_server.py").c_str(), "--root",
                  (dir / "served").c_str(), "--log", (dir / "requests.log").c_str(), "--port-file", portFile.c_str(),
                  nullptr);
            _exit(127);
        }
        for (int i = 0; i < 500 && !fs::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string port;
        std::ifstream(portFile) >> port;
        if (port.empty()) {
            std::fprintf(stderr, "the local server did not start (no %s within 5 s)\n", portFile.c_str());
            status = 1;
        }
        std::atomic<bool> stop{false};
        monitor::Downloads downloads(stop);
        downloads.setProtocols("http");
        downloads.start();
        fs::create_directories(dir / "downloads");
        const orvex::UniqueFd folder(open((dir / "downloads").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        monitor::DownloadJob job;
        job.url = "http://127.0.0.1:" + port + "/image.bin";
        job.target = monitor::DownloadJob::target_e::file;
        job.dirFd = folder.get();
        job.fileName = "image.bin";
        const auto begin = Clock::now();
        downloads.enqueue(&job);
        const uint32_t result = downloads.waitFor(&job);
        const double transfer = seconds(begin);
        const auto digestBegin = Clock::now();
        std::vector<uint8_t> downloaded;
        const bool digested = utils_fileDigest((dir / "downloads" / "image.bin").string(), digest_e::md5, downloaded);
        const double check = seconds(digestBegin);
        utils_fileDigest(file, digest_e::md5, digest);
        std::printf("\ndownload of the file from a local server (result %u): %.2f s (%.1f MiB/s), md5 %.2f s, %s\n",
                    result, transfer, mibPerS(transfer), check,
                    downloaded == digest ? "digest matches" : "DIGEST DIFFERS");
        if (result != 0 || !digested || downloaded != digest)
            status = 1; // a fault, not a figure: fails a short pass too
        downloads.stop();
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
