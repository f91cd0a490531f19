// Round trips with 1400-byte payloads:
//   - raw POSIX message-queue ping-pong between two processes (the floor);
//   - the same between two ipc::Service clients through a real orvex-ipc;
//   - the latter again while a third client floods a fourth that stalls.
// At the end the hub-to-raw ratio of the mean round trip and the 99th
// percentiles are printed.
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mqueue.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ipc/Service.hpp"
#include "log/Logger.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr IpcAddress PING = 0x30000001, PONG = 0x30000002, FLOODER = 0x30000003, STALLED = 0x30000004;

struct Summary {
    double meanUs = 0, p50Us = 0, p99Us = 0;
};
Summary s_raw, s_hub, s_flood;

Summary summarise(std::vector<double> &us, benchmark::State &state) {
    Summary s;
    if (us.empty())
        return s;
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    s.meanUs = sum / double(us.size());
    s.p50Us = us[us.size() / 2];
    s.p99Us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["mean_us"] = s.meanUs;
    state.counters["p50_us"] = s.p50Us;
    state.counters["p99_us"] = s.p99Us;
    return s;
}

// ---- raw ping-pong --------------------------------------------------------

void BM_RawMqPingPong(benchmark::State &state) {
    mq_attr attr{};
    attr.mq_maxmsg = IPC_QUEUE_DEPTH;
    attr.mq_msgsize = IPC_MSG_MAX;
    mq_unlink("/bench_ping");
    mq_unlink("/bench_pong");
    const mqd_t ping = mq_open("/bench_ping", O_RDWR | O_CREAT, 0600, &attr);
    const mqd_t pong = mq_open("/bench_pong", O_RDWR | O_CREAT, 0600, &attr);
    if (ping < 0 || pong < 0) {
        state.SkipWithError("cannot create queues");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        ipc_msg_t msg;
        for (;;) {
            const ssize_t n = mq_receive(ping, reinterpret_cast<char *>(&msg), sizeof msg, nullptr);
            if (n <= 0 || msg.type == 0)
                _exit(0);
            mq_send(pong, reinterpret_cast<char *>(&msg), size_t(n), 0);
        }
    }
    ipc_msg_t msg{};
    msg.type = eIpcMsg_data;
    msg.length = IPC_PAYLOAD_MAX;
    std::vector<double> us;
    us.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const auto start = Clock::now();
        mq_send(ping, reinterpret_cast<char *>(&msg), ipc_msgSize(msg), 0);
        mq_receive(pong, reinterpret_cast<char *>(&msg), sizeof msg, nullptr);
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        us.push_back(took.count() * 1e6);
    }
    ipc_msg_t stop{};
    mq_send(ping, reinterpret_cast<char *>(&stop), IPC_HEADER_SIZE, 0);
    waitpid(child, nullptr, 0);
    mq_close(ping);
    mq_close(pong);
    mq_unlink("/bench_ping");
    mq_unlink("/bench_pong");
    s_raw = summarise(us, state);
}

// ---- processes around a real hub -----------------------------------------

// Shared with the children: readiness and the flooder's counts.
struct Shared {
    std::atomic<int> ready{0};
    std::atomic<uint64_t> floodPlaced{0};
    std::atomic<uint64_t> floodTimedOut{0};
};

Shared *shared() {
    static auto *s =
        static_cast<Shared *>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}

// Whether this process's client got its pair within 5 s.
bool waitOpen() {
    for (int i = 0; i < 5000; ++i) {
        ipc::Service *service = ipc::Service::instance();
        if (service != nullptr && service->isOpen() && service->handle() != 0)
            return true;
        usleep(1000);
    }
    return false;
}

[[noreturn]] void child(IpcAddress address, int role) {
    signal(SIGTERM, [](int) { _exit(0); });
    ipc::MessageCallback onMessage;
    if (role == 0) // echo back to the sender
        onMessage = [](const ipc_msg_t &msg) { ipc::Service::send(msg.payload, msg.length, &msg, msg.type); };
    else if (role == 1) // stall: never come back from the first message
        onMessage = [](const ipc_msg_t &) { pause(); };
    service_start(address, "/var/run/ipc.pid", onMessage);
    if (!waitOpen())
        _exit(1);
    ++shared()->ready;
    if (role == 2) { // flood the stalled client as fast as sends are placed
        ipc_msg_t msg{};
        msg.type = eIpcMsg_data;
        msg.source = address;
        msg.destination = STALLED;
        msg.length = IPC_PAYLOAD_MAX;
        for (;;) {
            if (ipc::Service::send(msg, 10000000ULL) == 0)
                ++shared()->floodPlaced;
            else
                ++shared()->floodTimedOut;
        }
    }
    for (;;)
        pause();
}

class HubWorld {
public:
    HubWorld() {
        char dir[] = "/tmp/ipc-bench-XXXXXX";
        m_root = mkdtemp(dir);
        setenv("ORVEX_ROOT", dir, 1);
        const char *bin = std::getenv("ORVEX_BIN_DIR");
        const std::string hub = std::string(bin ? bin : ".") + "/orvex-ipc";
        m_hub = fork();
        if (m_hub == 0) {
            const int log = open((m_root + "/hub.log").c_str(), O_WRONLY | O_CREAT, 0644);
            dup2(log, 1);
            dup2(log, 2);
            execl(hub.c_str(), hub.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 300 && !ipc_serverRunning(); ++i)
            usleep(10000);
    }
    ~HubWorld() {
        for (pid_t pid : m_children)
            kill(pid, SIGTERM);
        for (pid_t pid : m_children)
            waitpid(pid, nullptr, 0);
        kill(m_hub, SIGTERM);
        waitpid(m_hub, nullptr, 0);
        fs::remove_all(m_root);
    }
    bool ok() const { return ipc_serverRunning(); }
    // Starts a client process; call before this process starts its own service.
    void spawn(IpcAddress address, int role) {
        const pid_t pid = fork();
        if (pid == 0)
            child(address, role);
        m_children.push_back(pid);
    }
    bool waitReady(int count) {
        for (int i = 0; i < 5000 && shared()->ready.load() < count; ++i)
            usleep(1000);
        return shared()->ready.load() >= count;
    }
    long hubMemoryKb(const char *field) const {
        std::ifstream in("/proc/" + std::to_string(m_hub) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field, 0) == 0)
                return std::atol(line.c_str() + std::strlen(field));
        return -1;
    }

    // CPU time the hub has used so far, in milliseconds.
    double hubCpuMs() const {
        std::ifstream in("/proc/" + std::to_string(m_hub) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        if (end == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) // utime, stime
                ticks += std::atof(field.c_str());
        return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }

private:
    std::string m_root;
    pid_t m_hub = -1;
    std::vector<pid_t> m_children;
};

// Ping-pong from this process (PING) to an echoing PONG through the hub.
// The listener thread sends the next ping from the callback that takes the
// answer, as the raw ping-pong's process does; the main thread only waits
// for the whole run and hands the measured round trips to the benchmark.
struct PingPong {
    std::vector<double> seconds;
    size_t target = 0;
    Clock::time_point sentAt;
    ipc_msg_t msg{};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};

    // Set once the run has ended, either way; the main thread sleeps on it
    // instead of looking every millisecond, so no third thread of this
    // process wakes up during the measurement (the raw ping-pong has none).
    std::atomic<bool> over{false};

    void ping() {
        sentAt = Clock::now();
        if (ipc::Service::send(msg) != 0) {
            failed = true;
            finish();
        }
    }
    void onAnswer() {
        seconds.push_back(std::chrono::duration<double>(Clock::now() - sentAt).count());
        if (seconds.size() < target) {
            ping();
        } else {
            done = true;
            finish();
        }
    }
    void finish() {
        over = true;
        over.notify_all();
    }
};
PingPong s_pingPong;

void runPingPong(benchmark::State &state, std::vector<double> &us) {
    PingPong &run = s_pingPong;
    run.seconds.clear();
    run.seconds.reserve(size_t(state.max_iterations));
    run.target = size_t(state.max_iterations);
    run.done = false;
    run.failed = false;
    run.over = false;
    if (service_start(PING, "/var/run/ipc.pid", [](const ipc_msg_t &) { s_pingPong.onAnswer(); }) != 0) {
        state.SkipWithError("cannot start the client");
        return;
    }
    if (!waitOpen()) {
        service_stop();
        state.SkipWithError("the client got no pair");
        return;
    }
    run.msg.type = eIpcMsg_data;
    run.msg.source = PING;
    run.msg.destination = PONG;
    run.msg.length = IPC_PAYLOAD_MAX;
    // A watchdog ends a run that stalls, so the wait below cannot hang.
    std::thread watchdog([&run] {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (!run.over && Clock::now() < deadline)
            usleep(100000);
        run.finish();
    });
    run.ping();
    run.over.wait(false);
    watchdog.join();
    service_stop();
    if (!run.done) {
        state.SkipWithError("the ping-pong did not finish");
        return;
    }
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(run.seconds[i++]);
    for (double s : run.seconds)
        us.push_back(s * 1e6);
}

void BM_HubPingPong(benchmark::State &state) {
    shared()->ready = 0;
    HubWorld world;
    if (!world.ok()) {
        state.SkipWithError("orvex-ipc did not start (ORVEX_BIN_DIR?)");
        return;
    }
    world.spawn(PONG, 0);
    if (!world.waitReady(1)) {
        state.SkipWithError("the echo client got no pair");
        return;
    }
    std::vector<double> us;
    const double cpuBefore = world.hubCpuMs();
    runPingPong(state, us);
    state.counters["hub_cpu_ms"] = world.hubCpuMs() - cpuBefore;
    s_hub = summarise(us, state);
    state.counters["hub_rss_kb"] = double(world.hubMemoryKb("VmRSS:"));
}

void BM_HubPingPongDuringFlood(benchmark::State &state) {
    shared()->ready = 0;
    shared()->floodPlaced = 0;
    shared()->floodTimedOut = 0;
    HubWorld world;
    if (!world.ok()) {
        state.SkipWithError("orvex-ipc did not start (ORVEX_BIN_DIR?)");
        return;
    }
    world.spawn(PONG, 0);
    world.spawn(STALLED, 1);
    world.spawn(FLOODER, 2);
    if (!world.waitReady(3)) {
        state.SkipWithError("the clients got no pairs");
        return;
    }
    usleep(300000); // let the flood fill the stalled client's queue and ring
    const long rssBefore = world.hubMemoryKb("VmRSS:");
    std::vector<double> us;
    const double cpuBefore = world.hubCpuMs();
    const auto start = Clock::now();
    runPingPong(state, us);
    state.counters["hub_cpu_ms"] = world.hubCpuMs() - cpuBefore;
    state.counters["wall_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    s_flood = summarise(us, state);
    state.counters["hub_rss_kb_start"] = double(rssBefore);
    state.counters["hub_rss_kb_end"] = double(world.hubMemoryKb("VmRSS:"));
    state.counters["hub_peak_kb"] = double(world.hubMemoryKb("VmHWM:"));
    state.counters["flood_placed"] = double(shared()->floodPlaced.load());
    state.counters["flood_timed_out"] = double(shared()->floodTimedOut.load());
}

BENCHMARK(BM_RawMqPingPong)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubPingPong)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubPingPongDuringFlood)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    shared();
    orvex::log::setLogger(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_raw.meanUs > 0 && s_hub.meanUs > 0) {
        std::printf("\nround trip, 1400-byte payload   mean      p50       p99\n");
        std::printf("raw message queues           %7.1f us %7.1f us %7.1f us\n", s_raw.meanUs, s_raw.p50Us,
                    s_raw.p99Us);
        std::printf("through orvex-ipc            %7.1f us %7.1f us %7.1f us\n", s_hub.meanUs, s_hub.p50Us,
                    s_hub.p99Us);
        if (s_flood.meanUs > 0)
            std::printf("through orvex-ipc, flooding  %7.1f us %7.1f us %7.1f us\n", s_flood.meanUs, s_flood.p50Us,
                        s_flood.p99Us);
        const double ratio = s_hub.meanUs / s_raw.meanUs;
        std::printf("hub-to-raw ratio: %.2f (mean), %.2f (p99); goal at most 2.5: %s\n", ratio,
                    s_hub.p99Us / s_raw.p99Us, ratio <= 2.5 ? "met" : "NOT met");
    }
    return 0;
}
