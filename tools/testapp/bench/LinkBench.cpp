// testapp_link_bench: a shared-client peer (ipc::Service) asks
// testapp-link-host through a real orvex-ipc: GET round trips one at a time,
// and bursts of 100 SETs until all 100 SET_ACKs are back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ipc/Service.hpp"
#include "log/Log.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures request latency across real processes. Each benchmark builds a World, which starts the
// hub and the link host under a temporary root, joins as a client and gets one GET answered before
// timing begins. askAndWait() sends what request() built and sleeps until onMessage() has counted
// enough answers under s_mutex. Answers are counted, not matched to requests, so calls to
// askAndWait() must not overlap.
constexpr uint32_t kVornF = 0x1160401;
constexpr uint32_t kClient = 0x21000;

std::mutex s_mutex;
std::condition_variable s_arrived;
// Guarded by s_mutex and never reset; askAndWait() works from its value at the start of the call.
uint32_t s_answers = 0; // GET_RSP, SET_ACK, SET_NAK, GET_NAK seen

void onMessage(const ipc_msg_t &msg) {
    // The kind is in the top three bits of byte 14 and its flags word ends at byte 15, so anything
    // shorter is dropped before the read.
    if (msg.type != eIpcMsg_data || msg.length < 16)
        return;
    const uint8_t kind = msg.payload[14] >> 5;
    if (kind == 2 || kind == 7 || kind == 5 || kind == 1) {
        std::lock_guard<std::mutex> lock(s_mutex);
        ++s_answers;
        s_arrived.notify_all();
    }
}

// One binary request to VORN_F>1: a GET of VERSION or a SET of the ROUTE of zone 1 (0 to 24).
std::vector<uint8_t> request(bool set, uint16_t number, uint8_t value) {
    // Bytes 6 to 11 repeat the client id given to service_start(), 0x21000 and 1; change both
    // together.
    std::vector<uint8_t> m = {0x01, 0x16, 0x04, 0x01, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00, 0x00, 0x01, 0x00, 40};
    // Kind in the top three bits, number in the low twelve: SET 99 gives 0x8063, and GET 4096
    // wraps to number 0.
    const uint16_t flags = uint16_t(((set ? 4 : 0) << 13) | (number & 0x0FFF));
    m.push_back(uint8_t(flags >> 8));
    m.push_back(uint8_t(flags));
    if (set) {
        const uint8_t rec[] = {0x20, 0x20, 0, 0, 0x13, 0x89, 0x00, 0x05, 0, 1, 0, 1, uint8_t(value % 25)};
        m.insert(m.end(), rec, rec + sizeof rec);
    } else {
        const uint8_t rec[] = {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00};
        m.insert(m.end(), rec, rec + sizeof rec);
    }
    return m;
}

// Sends and waits for `answers` more answers; false after 2 s.
bool askAndWait(const std::vector<std::vector<uint8_t>> &messages, uint32_t answers) {
    uint32_t target;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // Taken before sending, so answers that arrive while a burst is still going out count:
        // with 7 seen and 100 wanted the target is 107. The lock is dropped before send() because
        // onMessage() needs it.
        target = s_answers + answers;
    }
    for (const auto &m : messages)
        if (ipc::Service::send(m.data(), uint32_t(m.size()), nullptr) != 0)
            return false;
    std::unique_lock<std::mutex> lock(s_mutex);
    return s_arrived.wait_for(lock, std::chrono::seconds(2), [&] { return s_answers >= target; });
}

class World {
public:
    World() {
        char dir[] = "/tmp/testapp-bench-XXXXXX";
        // mkdtemp() rewrites dir in place, so setenv() exports the real path. That comes before
        // start() because the children inherit the environment.
        m_root = mkdtemp(dir);
        setenv("ORVEX_ROOT", dir, 1);
        const char *bin = std::getenv("ORVEX_BIN_DIR");
        const std::string binDir = bin ? bin : ".";
        m_hub = start(binDir + "/orvex-ipc", "");
        for (int i = 0; i < 300 && !ipc_serverRunning(); ++i)
            usleep(10000);
        m_host = start(binDir + "/../tests/testapp-link-host", "1");
        m_ok = ipc_serverRunning() && service_start((uint64_t(kClient) << 16) | 1, "/var/run/ipc.pid", onMessage) == 0;
        // Ready once a GET is answered through the whole path.
        for (int i = 0; m_ok && i < 500; ++i) {
            const ipc::Service *service = ipc::Service::instance();
            if (service != nullptr && service->isOpen() && service->handle() != 0)
                break;
            usleep(10000);
        }
        bool answered = false;
        // An open service does not prove that the host answers, so the GET is repeated up to 100
        // times, each waiting at most 2 s.
        for (int i = 0; m_ok && i < 100 && !answered; ++i) {
            answered = askAndWait({request(false, 1, 0)}, 1);
            if (!answered)
                usleep(20000);
        }
        m_ok = m_ok && answered;
    }
    ~World() {
        service_stop();
        // Host before hub, the reverse of the start. The pid check matters after a failed fork():
        // kill(-1) would signal every process the user may signal. waitpid() makes sure neither
        // child still writes its log when the directory is removed.
        for (pid_t pid : {m_host, m_hub}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        fs::remove_all(m_root);
    }
    bool ok() const { return m_ok; }

private:
    pid_t start(const std::string &program, const std::string &arg) {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string log = m_root + "/" + fs::path(program).filename().string() + ".log";
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            if (arg.empty())
                execl(program.c_str(), program.c_str(), nullptr);
            else
                execl(program.c_str(), program.c_str(), arg.c_str(), nullptr);
            // Reached only when exec fails; _exit() skips the exit handlers and buffered output
            // inherited from the parent. The parent still gets a pid, so a missing program shows
            // only through ok().
            _exit(127);
        }
        return pid;
    }
    std::string m_root;
    pid_t m_hub = -1, m_host = -1;
    bool m_ok = false;
};

void percentiles(std::vector<double> &us, benchmark::State &state) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    // 5000 samples give indexes 2500 and 4950; 50 samples give 25 and 49, so there p99 is the
    // slowest burst.
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_TestappGetRoundTrip(benchmark::State &state) {
    World world;
    if (!world.ok()) {
        state.SkipWithError("hub or testapp-link-host not answering (ORVEX_BIN_DIR?)");
        return;
    }
    std::vector<double> us;
    uint16_t number = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!askAndWait({request(false, ++number, 0)}, 1)) {
            state.SkipWithError("a GET went unanswered");
            return;
        }
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(t);
        us.push_back(t * 1e6);
    }
    percentiles(us, state);
}

void BM_TestappSetBurst100(benchmark::State &state) {
    World world;
    if (!world.ok()) {
        state.SkipWithError("hub or testapp-link-host not answering (ORVEX_BIN_DIR?)");
        return;
    }
    std::vector<std::vector<uint8_t>> burst;
    // Built ahead of the loop so that only sending and waiting are timed; i from 0 to 99 runs
    // through the route values 0 to 24 four times.
    for (int i = 0; i < 100; ++i)
        burst.push_back(request(true, uint16_t(i), uint8_t(i)));
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Each SET is acknowledged once (its SET_UPD is a broadcast, not an answer).
        if (!askAndWait(burst, 100)) {
            state.SkipWithError("a SET went unacknowledged");
            return;
        }
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(t);
        us.push_back(t * 1e6);
    }
    percentiles(us, state);
}

// The fixed count spares the library's trial calls, each of which would start another World.
BENCHMARK(BM_TestappGetRoundTrip)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(5000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TestappSetBurst100)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(50))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    orvex::log::setLogger(nullptr);
    benchmark::Initialize(&argc, argv);
    const int status = orvex::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return status;
}
