// Round trips with 1400-byte payloads:
//   - raw POSIX message-queue ping-pong between two processes (the floor);
//   - the same two processes through a reference relay: one process, one
//     epoll set, forwarding between two queue pairs and nothing else; what
//     any hub process in the middle costs in wake-ups;
//   - the same two processes through a real orvex-ipc (raw queues playing
//     the clients' handshake), so only the hub differs from the relay;
//   - two ipc::Service clients through orvex-ipc, and again while a third
//     client floods a fourth that stalls.
// Each of the first three also measures messages per second with 8 in
// flight. At the end the three-way comparison and the ratios are printed.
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
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ipc/Queue.hpp"
#include "ipc/Service.hpp"
#include "log/Logger.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr IpcAddress PING = 0x30000001, PONG = 0x30000002, FLOODER = 0x30000003, STALLED = 0x30000004;

struct Summary {
    double meanUs = 0, p50Us = 0, p99Us = 0;
    double perSecond = 0; // messages per second with kInFlight outstanding
};
Summary s_raw, s_relay, s_hubRaw, s_hub, s_flood;

constexpr int kInFlight = 8;
constexpr int kPipelinedMessages = 40000;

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

// ---- the client side over raw queues ------------------------------------

// Messages per second while kInFlight messages are outstanding: the other
// end answers each; every answer sends the next.
double pipelined(mqd_t tx, mqd_t rx, ipc_msg_t msg) {
    const auto start = Clock::now();
    int sent = 0;
    for (; sent < kInFlight; ++sent)
        mq_send(tx, reinterpret_cast<char *>(&msg), ipc_msgSize(msg), 0);
    ipc_msg_t answer;
    for (int received = 0; received < kPipelinedMessages; ++received) {
        if (mq_receive(rx, reinterpret_cast<char *>(&answer), sizeof answer, nullptr) <= 0)
            return 0;
        if (sent < kPipelinedMessages) {
            mq_send(tx, reinterpret_cast<char *>(&msg), ipc_msgSize(msg), 0);
            ++sent;
        }
    }
    return kPipelinedMessages / std::chrono::duration<double>(Clock::now() - start).count();
}

// Sequential round trips timed one by one, then the pipelined rate.
void pingPong(benchmark::State &state, mqd_t tx, mqd_t rx, ipc_msg_t msg, Summary &summary) {
    std::vector<double> us;
    us.reserve(size_t(state.max_iterations));
    ipc_msg_t answer;
    for (auto _ : state) {
        const auto start = Clock::now();
        mq_send(tx, reinterpret_cast<char *>(&msg), ipc_msgSize(msg), 0);
        if (mq_receive(rx, reinterpret_cast<char *>(&answer), sizeof answer, nullptr) <= 0) {
            state.SkipWithError("no answer");
            break;
        }
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        us.push_back(took.count() * 1e6);
    }
    const double perSecond = pipelined(tx, rx, msg);
    summary = summarise(us, state);
    summary.perSecond = perSecond;
    state.counters["msgs_per_s_8"] = perSecond;
}

// Echoes every message back with source and destination swapped, blocking
// on the queue as the raw ping-pong's partner does.
[[noreturn]] void echo(mqd_t rx, mqd_t tx) {
    ipc_msg_t msg;
    for (;;) {
        const ssize_t n = mq_receive(rx, reinterpret_cast<char *>(&msg), sizeof msg, nullptr);
        if (n <= 0)
            _exit(0);
        std::swap(msg.source, msg.destination);
        mq_send(tx, reinterpret_cast<char *>(&msg), size_t(n), 0);
    }
}

mqd_t createQueue(const char *name) {
    mq_attr attr{};
    attr.mq_maxmsg = IPC_QUEUE_DEPTH;
    attr.mq_msgsize = IPC_MSG_MAX;
    mq_unlink(name);
    return mq_open(name, O_RDWR | O_CREAT, 0600, &attr);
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
    const double perSecond = pipelined(ping, pong, msg);
    ipc_msg_t stop{};
    mq_send(ping, reinterpret_cast<char *>(&stop), IPC_HEADER_SIZE, 0);
    waitpid(child, nullptr, 0);
    mq_close(ping);
    mq_close(pong);
    mq_unlink("/bench_ping");
    mq_unlink("/bench_pong");
    s_raw = summarise(us, state);
    s_raw.perSecond = perSecond;
    state.counters["msgs_per_s_8"] = perSecond;
}

// ---- the reference relay -------------------------------------------------

// One process, one epoll set, two queue pairs: whatever arrives from one
// side is sent to the other. Level-triggered, one message per ready queue
// per wake-up, blocking sends (never more than 8 messages are in flight).
[[noreturn]] void relay(const char *fromA, const char *toA, const char *fromB, const char *toB) {
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    const mqd_t in[2] = {mq_open(fromA, O_RDONLY | O_NONBLOCK), mq_open(fromB, O_RDONLY | O_NONBLOCK)};
    const mqd_t out[2] = {mq_open(toB, O_WRONLY), mq_open(toA, O_WRONLY)};
    for (uint32_t side = 0; side < 2; ++side) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = side;
        epoll_ctl(ep, EPOLL_CTL_ADD, in[side], &event);
    }
    ipc_msg_t msg;
    for (;;) {
        epoll_event events[2];
        const int n = epoll_wait(ep, events, 2, -1);
        for (int i = 0; i < n; ++i) {
            const uint32_t side = events[i].data.u32;
            const ssize_t got = mq_receive(in[side], reinterpret_cast<char *>(&msg), sizeof msg, nullptr);
            if (got > 0)
                mq_send(out[side], reinterpret_cast<char *>(&msg), size_t(got), 0);
        }
    }
}

void BM_RelayPingPong(benchmark::State &state) {
    const char *names[4] = {"/bench_relay_a_in", "/bench_relay_a_out", "/bench_relay_b_in", "/bench_relay_b_out"};
    mqd_t q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = createQueue(names[i]);
    if (std::any_of(std::begin(q), std::end(q), [](mqd_t fd) { return fd < 0; })) {
        state.SkipWithError("cannot create queues");
        return;
    }
    // Client A sends on a_in and receives on a_out; client B likewise on b.
    // The relay opens its own descriptors and reads without blocking.
    const pid_t relayPid = fork();
    if (relayPid == 0)
        relay(names[0], names[1], names[2], names[3]);
    const pid_t echoPid = fork();
    if (echoPid == 0)
        echo(q[3], q[2]);
    ipc_msg_t msg{};
    msg.type = eIpcMsg_data;
    msg.length = IPC_PAYLOAD_MAX;
    pingPong(state, q[0], q[1], msg, s_relay);
    for (pid_t pid : {relayPid, echoPid}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (int i = 0; i < 4; ++i) {
        mq_close(q[i]);
        mq_unlink(names[i]);
    }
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
        spawnWith([address, role] { child(address, role); });
    }
    template <typename Body> void spawnWith(Body body) {
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGTERM, [](int) { _exit(0); });
            body();
            _exit(0);
        }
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

// A client of orvex-ipc made of raw blocking queues: the handshake by hand
// (handle request on pair 0, then address and pid on the pair handed out),
// then plain sends and receives, exactly as the relay's clients do.
struct RawClient {
    mqd_t tx = -1, rx = -1;
    bool connect(IpcAddress address) {
        const mqd_t request = mq_open(mq::misoName(0).c_str(), O_WRONLY);
        const mqd_t answers = mq_open(mq::mosiName(0).c_str(), O_RDONLY);
        uint32_t handle = 0;
        if (request >= 0 && answers >= 0) {
            const ipc_msg_t ask = ipc_controlMsg(eIpcMsg_handleRequest);
            mq_send(request, reinterpret_cast<const char *>(&ask), ipc_msgSize(ask), 0);
            ipc_msg_t answer;
            const timespec limit = deadline(2);
            if (mq_timedreceive(answers, reinterpret_cast<char *>(&answer), sizeof answer, nullptr, &limit) > 0 &&
                answer.type == eIpcMsg_handle)
                ipc_payloadU32(answer, handle);
        }
        if (request >= 0)
            mq_close(request);
        if (answers >= 0)
            mq_close(answers);
        if (handle == 0)
            return false;
        tx = mq_open(mq::misoName(handle).c_str(), O_WRONLY);
        rx = mq_open(mq::mosiName(handle).c_str(), O_RDONLY);
        if (tx < 0 || rx < 0)
            return false;
        for (const ipc_msg_t &msg :
             {ipc_controlMsg64(eIpcMsg_address, address), ipc_controlMsg32(eIpcMsg_pid, uint32_t(getpid()))})
            mq_send(tx, reinterpret_cast<const char *>(&msg), ipc_msgSize(msg), 0);
        usleep(20000); // the hub takes the pid before routing to the pair
        return true;
    }
    static timespec deadline(int seconds) {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        t.tv_sec += seconds;
        return t;
    }
};

void BM_HubRawClientsPingPong(benchmark::State &state) {
    shared()->ready = 0;
    HubWorld world;
    if (!world.ok()) {
        state.SkipWithError("orvex-ipc did not start (ORVEX_BIN_DIR?)");
        return;
    }
    world.spawnWith([] {
        RawClient pong;
        if (!pong.connect(PONG))
            _exit(1);
        ++shared()->ready;
        echo(pong.rx, pong.tx);
    });
    RawClient ping;
    if (!world.waitReady(1) || !ping.connect(PING)) {
        state.SkipWithError("the clients got no pairs");
        return;
    }
    ipc_msg_t msg{};
    msg.type = eIpcMsg_data;
    msg.source = PING;
    msg.destination = PONG;
    msg.length = IPC_PAYLOAD_MAX;
    const double cpuBefore = world.hubCpuMs();
    pingPong(state, ping.tx, ping.rx, msg, s_hubRaw);
    state.counters["hub_cpu_ms"] = world.hubCpuMs() - cpuBefore;
    mq_close(ping.tx);
    mq_close(ping.rx);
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
BENCHMARK(BM_RelayPingPong)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubRawClientsPingPong)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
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
    if (s_raw.meanUs > 0 && s_relay.meanUs > 0 && s_hubRaw.meanUs > 0) {
        std::printf("\nsame two raw-queue processes   mean      p50       p99       msgs/s (8 in flight)\n");
        for (const auto &[name, s] :
             {std::pair{"raw ping-pong          ", s_raw}, std::pair{"reference relay        ", s_relay},
              std::pair{"orvex-ipc              ", s_hubRaw}})
            std::printf("%s  %7.1f us %7.1f us %7.1f us %9.0f\n", name, s.meanUs, s.p50Us, s.p99Us, s.perSecond);
        // Rates: a sequential round trip's rate is the inverse of its mean.
        const double sequential = s_relay.meanUs / s_hubRaw.meanUs;
        const double pipelinedRatio = s_relay.perSecond > 0 ? s_hubRaw.perSecond / s_relay.perSecond : 0;
        std::printf("orvex-ipc to relay: sequential rate %.2f (goal at least 0.90: %s), pipelined rate %.2f "
                    "(goal at least 1.00: %s)\n",
                    sequential, sequential >= 0.9 ? "met" : "NOT met", pipelinedRatio,
                    pipelinedRatio >= 1.0 ? "met" : "NOT met");
    }
    return 0;
}
