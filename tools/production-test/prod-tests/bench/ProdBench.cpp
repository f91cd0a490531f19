// Speed of the production program's two network- and disk-bound tests:
//  - the Ethernet test against four loopback targets in a network namespace
//    of its own: wall time (goal: at most 3.3 s) and the process's CPU time
//    (goal: at most 2 % of the wall time: the engine waits in select only);
//  - the USB port test's copy and digest of a 64 MiB program file, a stick
//    being a folder the stand-in mount links in, against cp followed by
//    md5sum on the same file (goal: at least 90 % of their throughput).
// A short pass makes one run of each, with a 4 MiB file, and only a failed
// test ends it with 1: a test that returns false, a loopback target the
// Ethernet test finds unreachable, a copy or digest of the baseline's tools
// that fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "prodcommon/Clock.hpp"
#include "test_ethernet.hpp"
#include "test_usb.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/testing/BenchPass.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool privateNetwork() {
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    const bool up =
        ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
        (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP), ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    close(fd);
    return up;
}

// Standard output to a file of its own while the object lives; what was
// written is appended to the given text when it ends.
class Quiet {
public:
    explicit Quiet(std::string &text) : m_text(text) {
        std::fflush(stdout);
        m_saved = dup(1);
        m_file = std::tmpfile();
        if (m_file != nullptr)
            dup2(fileno(m_file), 1);
    }
    ~Quiet() {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
        if (m_file == nullptr)
            return;
        std::rewind(m_file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            m_text.append(buffer, n);
        std::fclose(m_file);
    }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    std::string &m_text;
    int m_saved;
    std::FILE *m_file;
};

bool ethernet() {
    if (!privateNetwork()) {
        std::printf("EthernetLoopback: skipped (no network namespace)\n");
        return true;
    }
    bool ok = true;
    for (int run = 0; run < orvex::bench::pick(3, 1); ++run) {
        const double cpu0 = cpuSeconds();
        const auto start = Clock::now();
        std::string output;
        bool ran = false;
        {
            Quiet quiet(output);
            ran = TEST_eth_execute({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"});
        }
        const double wall = since(start), cpu = cpuSeconds() - cpu0;
        // Every loopback target answers: one that does not is a fault, not a figure.
        if (!ran || output.find("is unreachable") != std::string::npos) {
            std::printf("EthernetLoopback run %d: FAILED (%s)\n%s", run + 1,
                        ran ? "a loopback target was unreachable" : "the test could not run", output.c_str());
            ok = false;
            continue;
        }
        const double percent = 100.0 * cpu / wall;
        const bool met = wall <= 3.3 && percent <= 2.0;
        ok = ok && orvex::bench::passes(met);
        std::printf("EthernetLoopback run %d: wall %.3f s (goal <= 3.3), cpu %.4f s = %.2f %% of wall (goal <= 2) %s\n",
                    run + 1, wall, cpu, percent, met ? "met" : "MISSED");
    }
    return ok;
}

// mount -o <options> /dev/<name> <point> links the point to the stick's
// folder; umount puts an empty folder back.
std::string g_sticks;
orvex::CommandResult standIn(const std::vector<std::string> &argv) {
    if (argv[0] == "mount" && argv.size() == 5) {
        fs::remove_all(argv[4]);
        fs::create_directory_symlink(g_sticks + "/" + argv[3].substr(5), argv[4]);
    } else if (argv[0] == "umount") {
        for (const char *point : {"/var/volatile/usb_hs", "/var/volatile/usb_otg"}) {
            const std::string path = std::string(std::getenv("ORVEX_ROOT")) + point;
            if (fs::is_symlink(path)) {
                fs::remove(path);
                fs::create_directory(path);
            }
        }
    }
    return {0, "", "", false};
}

void noWait(uint32_t) {}

// The baseline: the same copies and digests by the system's programs,
// started as the measured code starts its own (argument vectors, no shell).
bool copyAndDigestWithTools() {
    orvex::CommandRunner runner;
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"cp", "Vorn_prod_tests", "../base/Vorn_prod_tests"},
          std::vector<std::string>{"cp", "../base/Vorn_prod_tests", "test_base"},
          std::vector<std::string>{"md5sum", "Vorn_prod_tests", "test_base"}})
        if (!runner.run(argv).ok())
            return false;
    return true;
}

bool usbCopy() {
    char dir[] = "/var/tmp/prodbench.XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("UsbCopyDigest: mkdtemp");
        return false;
    }
    const std::string root = dir;
    setenv("ORVEX_ROOT", root.c_str(), 1);
    fs::create_directories(root + "/var/volatile");
    fs::create_directories(root + "/sticks/sda1");
    fs::create_directories(root + "/work");
    fs::create_directories(root + "/base");
    g_sticks = root + "/sticks";
    const fs::path oldCwd = fs::current_path();
    fs::current_path(root + "/work");
    const int kMiB = orvex::bench::pick(64, 4);
    {
        std::vector<char> block(1 << 20);
        std::ofstream out(kUsbTestFile, std::ios::binary);
        for (int mib = 0; mib < kMiB; ++mib) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>(i * 31 + mib * 7 + (i >> 13));
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    orvex::CommandRunnerStub runner;
    runner.setHandler(standIn);
    orvex::setCommandRunner(&runner);
    prod_setSleeper(noWait);

    // The machine is shared: five runs of each, alternating, and the
    // medians compared.
    const int runs = orvex::bench::pick(5, 1);
    std::vector<double> ours, base;
    bool passed = true;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        std::string output;
        bool copied = false;
        {
            Quiet quiet(output);
            copied = TEST_usb_test_hs({eUSB_port_hs, "sda1"});
        }
        if (!copied)
            std::printf("UsbCopyDigest run %d: the test FAILED\n%s", run + 1, output.c_str());
        passed = copied && passed;
        ours.push_back(since(start));
        const auto baseStart = Clock::now();
        if (!copyAndDigestWithTools()) {
            std::printf("UsbCopyDigest run %d: the baseline's cp or md5sum FAILED\n", run + 1);
            passed = false;
        }
        base.push_back(since(baseStart));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(base.begin(), base.end());
    const double median = ours[ours.size() / 2], baseMedian = base[base.size() / 2];
    const double ratio = baseMedian / median;
    const bool ok = passed && orvex::bench::passes(ratio >= 0.9);
    std::printf("UsbCopyDigest: %.1f MiB/s (out with fsync and back, two MD5s; median of %d) vs cp, cp, md5sum "
                "%.1f MiB/s: %.0f %% (goal >= 90) %s\n",
                2 * kMiB / median, runs, 2 * kMiB / baseMedian, 100 * ratio,
                !passed        ? "FAILED"
                : ratio >= 0.9 ? "met"
                               : "MISSED");
    orvex::setCommandRunner(nullptr);
    prod_setSleeper(nullptr);
    fs::current_path(oldCwd);
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok;
}

} // namespace

int main() {
    const bool usb = usbCopy();
    const bool eth = ethernet();
    return usb && eth ? 0 : 1;
}
