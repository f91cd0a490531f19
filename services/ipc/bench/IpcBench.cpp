// Round trips with 1400-byte payloads:
//   - raw POSIX message-queue ping-pong between two processes (the floor);
//   - the same two processes through a reference relay, written here from the
//     wire format: one thread, one poll over the receive queues of the hub's
//     eleven pairs, each message forwarded by destination address with a
//     blocking send and nothing else; what any process in the middle costs
//     in wake-ups;
//   - the same two processes through a real orvex-ipc (raw queues playing
//     the clients' handshake), so only the hub differs from the relay;
//   - two ipc::Service clients through orvex-ipc, and again while a third
//     client floods a fourth that stalls;
//   - ten ipc::Service clients that start in the same moment against a fresh
//     orvex-ipc: the time until every one holds a pair of its own (the
//     handshake's pace when the device starts its services together).
// Each of the first three also measures messages per second with 8 in
// flight. Then relay and hub run in turn for a few rounds, so that both see
// the same load: first all three processes on one processor, then across
// processors (the relay or hub on a processor of its own, so each hand-over
// wakes a process on another one). At the end the comparison: per side the
// rounds, the ratios of their medians, the CPU time the relay or hub spent
// per message, and the machine's load average. The goals: across cores
// orvex-ipc makes at least 0.9 of the relay's round trips per second, on one
// core at least as many.
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mqueue.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ipc/PairLock.hpp"
#include "ipc/Queue.hpp"
#include "ipc/Service.hpp"
#include "log/Logger.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr IpcAddress PING = 0x30000001, PONG = 0x30000002, FLOODER = 0x30000003, STALLED = 0x30000004;

struct Summary {
    double meanUs = 0, p50Us = 0, p99Us = 0;
    double perSecond = 0;   // messages per second with kInFlight outstanding
    double middleCpuMs = 0; // CPU time of the relay or hub over the run
};
Summary s_raw, s_relay, s_hubRaw, s_hub, s_flood;

// Where the processes of a round trip run. Unpinned (-1) unless a
// side-by-side round asks: on one core all three share a processor; across
// cores the middle process (relay or hub), the echoing client and this
// process (the pinging client) each have one of their own, so every hand-over
// wakes a process on another processor.
struct Placement {
    int middle = -1, echo = -1, ping = -1;
};
Placement s_place;

void pinTo(int cpu) {
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// This process's processors, in order (the set it was started with).
std::vector<int> allowedCpus() {
    static const std::vector<int> cpus = [] {
        std::vector<int> list;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set))
                    list.push_back(cpu);
        return list;
    }();
    return cpus;
}

// Pins this process (the pinging client) for the life of the object and
// gives it back its processors after.
class PingPlacement {
public:
    PingPlacement() {
        CPU_ZERO(&m_before);
        m_saved = sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        pinTo(s_place.ping);
    }
    ~PingPlacement() {
        if (m_saved && s_place.ping >= 0)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    PingPlacement(const PingPlacement &) = delete;
    PingPlacement &operator=(const PingPlacement &) = delete;

private:
    cpu_set_t m_before;
    bool m_saved = false;
};

constexpr int kInFlight = 8;
const int kPipelinedMessages = orvex::bench::pick(40000, 200);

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

// CPU time (user and system) a process has used so far, in milliseconds.
double cpuMsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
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

// ---- the client side over raw queues ------------------------------------

// Messages per second while kInFlight messages are outstanding: the other
// end answers each; every answer sends the next. -1 when a message could
// not be sent or received.
double pipelined(mqd_t tx, mqd_t rx, ipc_msg_t msg) {
    const auto start = Clock::now();
    int sent = 0;
    for (; sent < kInFlight; ++sent)
        if (mq_send(tx, reinterpret_cast<char *>(&msg), ipc_msgSize(msg), 0) != 0)
            return -1;
    ipc_msg_t answer;
    for (int received = 0; received < kPipelinedMessages; ++received) {
        if (mq_receive(rx, reinterpret_cast<char *>(&answer), sizeof answer, nullptr) <= 0)
            return -1;
        if (sent < kPipelinedMessages) {
            if (mq_send(tx, reinterpret_cast<char *>(&msg), ipc_msgSize(msg), 0) != 0)
                return -1;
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
        if (mq_send(tx, reinterpret_cast<char *>(&msg), ipc_msgSize(msg), 0) != 0 ||
            mq_receive(rx, reinterpret_cast<char *>(&answer), sizeof answer, nullptr) <= 0) {
            state.SkipWithError("no answer");
            break;
        }
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        us.push_back(took.count() * 1e6);
    }
    if (state.error_occurred())
        return;
    const double perSecond = pipelined(tx, rx, msg);
    if (perSecond < 0)
        state.SkipWithError("no answer in the pipelined run");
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
        if (mq_send(ping, reinterpret_cast<char *>(&msg), ipc_msgSize(msg), 0) != 0 ||
            mq_receive(pong, reinterpret_cast<char *>(&msg), sizeof msg, nullptr) <= 0) {
            state.SkipWithError("no answer");
            break;
        }
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        us.push_back(took.count() * 1e6);
    }
    const double perSecond = state.error_occurred() ? -1 : pipelined(ping, pong, msg);
    if (perSecond < 0 && !state.error_occurred())
        state.SkipWithError("no answer in the pipelined run");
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

// The least any process between two clients can do: one thread, one poll
// over the receive queues of the hub's eleven pairs (created as the hub
// creates them, under the same names), each message forwarded to the pair
// whose address is its destination. Nothing else: no handshake (pair 1 is
// PING, pair 2 PONG), no ring, no status. It runs as a program of its own
// (this one, started again with --relay), as the hub does.
int relayMain() {
    prctl(PR_SET_NAME, "relay");
    static mq::Queue pairs[IPC_PAIR_COUNT];
    IpcAddress addresses[IPC_PAIR_COUNT] = {};
    addresses[1] = PING;
    addresses[2] = PONG;
    pollfd waits[IPC_PAIR_COUNT];
    for (uint32_t id = 0; id < IPC_PAIR_COUNT; ++id) {
        if (pairs[id].create(id, true) != eErr_flag_ok)
            return 1;
        waits[id] = pollfd{pairs[id].rxFd(), POLLIN, 0};
    }
    // The last queue tells the benchmark that the relay is ready.
    mq_attr tiny{};
    tiny.mq_maxmsg = 1;
    tiny.mq_msgsize = 1;
    const mqd_t ready = mq_open("/bench_relay_ready", O_WRONLY | O_CREAT, 0600, &tiny);
    if (ready >= 0)
        mq_close(ready);
    ipc_msg_t msg;
    for (;;) {
        if (poll(waits, IPC_PAIR_COUNT, -1) <= 0)
            continue;
        for (uint32_t from = 0; from < IPC_PAIR_COUNT; ++from) {
            if ((waits[from].revents & POLLIN) == 0)
                continue;
            const long got = pairs[from].receive(msg);
            if (got <= 0)
                continue;
            for (uint32_t to = 1; to < IPC_PAIR_COUNT; ++to) {
                if (to == from || addresses[to] != msg.destination)
                    continue;
                // Never more than 8 in flight: a full queue is only waited out.
                while (pairs[to].send(&msg, size_t(got)) == eErr_flag_full) {
                    pollfd room{pairs[to].txFd(), POLLOUT, 0};
                    poll(&room, 1, -1);
                }
            }
        }
    }
}

// The relay, PING on pair 1 (this process) and PONG on pair 2 (an echoing
// child); gone with the object, queues included.
class RelayWorld {
public:
    RelayWorld() {
        mq_unlink("/bench_relay_ready");
        m_relay = fork();
        if (m_relay == 0) {
            pinTo(s_place.middle);
            execl("/proc/self/exe", "ipc_bench", "--relay", nullptr);
            _exit(127);
        }
        for (int i = 0; i < 3000; ++i) {
            const mqd_t ready = mq_open("/bench_relay_ready", O_RDONLY);
            if (ready >= 0) {
                mq_close(ready);
                break;
            }
            usleep(1000);
        }
        m_echo = fork();
        if (m_echo == 0) {
            pinTo(s_place.echo);
            echo(mq_open(mq::mosiName(2).c_str(), O_RDONLY), mq_open(mq::misoName(2).c_str(), O_WRONLY));
        }
        m_tx = mq_open(mq::misoName(1).c_str(), O_WRONLY);
        m_rx = mq_open(mq::mosiName(1).c_str(), O_RDONLY);
    }
    ~RelayWorld() {
        for (pid_t pid : {m_relay, m_echo}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        for (mqd_t fd : {m_tx, m_rx})
            if (fd >= 0)
                mq_close(fd);
        for (uint32_t id = 0; id < IPC_PAIR_COUNT; ++id) {
            mq_unlink(mq::mosiName(id).c_str());
            mq_unlink(mq::misoName(id).c_str());
        }
        mq_unlink("/bench_relay_ready");
    }
    bool ok() const { return m_relay > 0 && m_echo > 0 && m_tx >= 0 && m_rx >= 0; }
    mqd_t tx() const { return m_tx; }
    pid_t relayPid() const { return m_relay; }
    mqd_t rx() const { return m_rx; }

private:
    pid_t m_relay = -1, m_echo = -1;
    mqd_t m_tx = -1, m_rx = -1;
};

ipc_msg_t pingMessage() {
    ipc_msg_t msg{};
    msg.type = eIpcMsg_data;
    msg.source = PING;
    msg.destination = PONG;
    msg.length = IPC_PAYLOAD_MAX;
    return msg;
}

void runRelay(benchmark::State &state, Summary &summary) {
    RelayWorld world;
    if (!world.ok()) {
        state.SkipWithError("cannot create the relay's queues");
        return;
    }
    PingPlacement placed;
    const double cpuBefore = cpuMsOf(world.relayPid());
    pingPong(state, world.tx(), world.rx(), pingMessage(), summary);
    summary.middleCpuMs = cpuMsOf(world.relayPid()) - cpuBefore;
    state.counters["relay_cpu_ms"] = summary.middleCpuMs;
}

void BM_RelayPingPong(benchmark::State &state) {
    runRelay(state, s_relay);
}

// ---- processes around a real hub -----------------------------------------

// Shared with the children: readiness and the flooder's counts.
struct Shared {
    std::atomic<int> ready{0};
    // Clients that start together: released at once, each notes when it
    // held its pair (steady clock, ns), and the handles they hold.
    std::atomic<int> go{0};
    std::atomic<int64_t> connectedNs[IPC_PAIR_COUNT]{};
    std::atomic<uint32_t> handleOf[IPC_PAIR_COUNT]{};
    std::atomic<uint64_t> floodPlaced{0};
    std::atomic<uint64_t> floodTimedOut{0};
    // Opens of a client's own pair refused by the stand-in below.
    std::atomic<uint64_t> refusedOpens{0};
};

Shared *shared() {
    static auto *s =
        static_cast<Shared *>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}

// A process out of descriptors: in a process that sets this, every open of
// a queue other than the request pair's fails with EMFILE (mq_open is
// wrapped at link time, see CMakeLists.txt).
bool s_ownPairOpensFail = false;

} // namespace

extern "C" mqd_t __real_mq_open(const char *name, int flags, ...);
extern "C" mqd_t __wrap_mq_open(const char *name, int flags, ...) {
    if (s_ownPairOpensFail && std::strncmp(name, "/ipc_00_", 8) != 0) {
        ++shared()->refusedOpens;
        errno = EMFILE;
        return mqd_t(-1);
    }
    if ((flags & O_CREAT) == 0)
        return __real_mq_open(name, flags);
    va_list args;
    va_start(args, flags);
    const auto mode = mode_t(va_arg(args, int));
    auto *attr = va_arg(args, mq_attr *);
    va_end(args);
    return __real_mq_open(name, flags, mode, attr);
}

namespace {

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
            pinTo(s_place.middle);
            execl(hub.c_str(), hub.c_str(), nullptr);
            _exit(127);
        }
        // Up to 10 s: a loaded machine, or a hub under a profiler, starts slowly.
        for (int i = 0; i < 1000 && !ipc_serverRunning(); ++i)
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
    double hubCpuMs() const { return cpuMsOf(m_hub); }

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
// (handle request on pair 0, then the pair's lock, address and pid on the
// pair handed out), then plain sends and receives, exactly as the relay's
// clients do.
struct RawClient {
    mqd_t tx = -1, rx = -1;
    ipc::PairLock lock;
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
        if (handle == 0 || !lock.take(handle))
            return false;
        tx = mq_open(mq::misoName(handle).c_str(), O_WRONLY);
        rx = mq_open(mq::mosiName(handle).c_str(), O_RDONLY);
        if (tx < 0 || rx < 0)
            return false;
        for (ipc_msg_t msg :
             {ipc_controlMsg64(eIpcMsg_address, address), ipc_controlMsg32(eIpcMsg_pid, uint32_t(getpid()))}) {
            ipc_setSender(msg, uint32_t(getpid()));
            mq_send(tx, reinterpret_cast<const char *>(&msg), ipc_msgSize(msg), 0);
        }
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

void runHubRaw(benchmark::State &state, Summary &summary) {
    shared()->ready = 0;
    HubWorld world;
    if (!world.ok()) {
        state.SkipWithError("orvex-ipc did not start (ORVEX_BIN_DIR?)");
        return;
    }
    world.spawnWith([] {
        pinTo(s_place.echo);
        RawClient pong;
        if (!pong.connect(PONG))
            _exit(1);
        ++shared()->ready;
        echo(pong.rx, pong.tx);
    });
    PingPlacement placed;
    RawClient ping;
    if (!world.waitReady(1) || !ping.connect(PING)) {
        state.SkipWithError("the clients got no pairs");
        return;
    }
    const double cpuBefore = world.hubCpuMs();
    pingPong(state, ping.tx, ping.rx, pingMessage(), summary);
    summary.middleCpuMs = world.hubCpuMs() - cpuBefore;
    state.counters["hub_cpu_ms"] = summary.middleCpuMs;
    mq_close(ping.tx);
    mq_close(ping.rx);
}

void BM_HubRawClientsPingPong(benchmark::State &state) {
    runHubRaw(state, s_hubRaw);
}

// ---- relay and hub side by side ---------------------------------------------

// Rounds of relay, then hub, taken in turn on one core and then across
// cores, so that both see the same load of the machine; the ratios compare
// the medians of the rounds.
const int kRounds = orvex::bench::pick(5, 1);
const int kRoundTrips = int(orvex::bench::iterations(4000));

struct Side {
    const char *name;
    int processors; // how many of this process's processors it needs
    std::vector<Summary> relay, hub;
};
Side s_oneCore{"one core", 1, {}, {}};
Side s_acrossCores{"across cores", 2, {}, {}};

// The placement of a side: the last processors this process may use (the
// first ones take most of the machine's interrupts). Across cores the middle
// process has a processor of its own, so every hand-over crosses to another
// processor; the two clients share one when there are only two.
Placement placementOf(const Side &side) {
    const std::vector<int> cpus = allowedCpus();
    const size_t n = cpus.size();
    if (side.processors == 1)
        return {cpus[n - 1], cpus[n - 1], cpus[n - 1]};
    if (n == 2)
        return {cpus[0], cpus[1], cpus[1]};
    return {cpus[n - 3], cpus[n - 2], cpus[n - 1]};
}

void BM_SideBySide(benchmark::State &state, Side *side, bool hub) {
    s_place = placementOf(*side);
    Summary summary;
    if (hub)
        runHubRaw(state, summary);
    else
        runRelay(state, summary);
    s_place = Placement{};
    (hub ? side->hub : side->relay).push_back(summary);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadText() {
    double load[3] = {-1, -1, -1};
    getloadavg(load, 3);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// The rounds of one side and the medians' ratios; whether the sequential rate
// met its goal (at least `goal` of the relay's).
bool printSide(const Side &side, double goal) {
    if (side.relay.empty() || side.hub.empty())
        return true;
    const Placement place = placementOf(side);
    std::printf("\n%s (relay or hub on processor %d, echoing client on %d, pinging client on %d)\n", side.name,
                place.middle, place.echo, place.ping);
    std::printf("round  relay seq/s  orvex-ipc seq/s  ratio   relay msgs/s(8)  orvex-ipc msgs/s(8)  ratio   "
                "CPU us/msg relay  orvex-ipc\n");
    std::vector<double> relaySeq, hubSeq, relayPipe, hubPipe, relayCpu, hubCpu;
    // Messages through the middle process per run: two per round trip, two
    // per pipelined answer.
    const double messages = 2.0 * (kRoundTrips + kPipelinedMessages);
    for (size_t r = 0; r < std::min(side.relay.size(), side.hub.size()); ++r) {
        const Summary &relay = side.relay[r], &hub = side.hub[r];
        if (relay.meanUs <= 0 || hub.meanUs <= 0 || relay.perSecond <= 0)
            continue;
        relaySeq.push_back(1e6 / relay.meanUs);
        hubSeq.push_back(1e6 / hub.meanUs);
        relayPipe.push_back(relay.perSecond);
        hubPipe.push_back(hub.perSecond);
        relayCpu.push_back(relay.middleCpuMs * 1000.0 / messages);
        hubCpu.push_back(hub.middleCpuMs * 1000.0 / messages);
        std::printf("%5zu  %11.0f  %15.0f  %5.2f   %15.0f  %19.0f  %5.2f   %16.1f  %9.1f\n", r + 1, relaySeq.back(),
                    hubSeq.back(), hubSeq.back() / relaySeq.back(), relayPipe.back(), hubPipe.back(),
                    hubPipe.back() / relayPipe.back(), relayCpu.back(), hubCpu.back());
    }
    if (relaySeq.empty())
        return false;
    const double seq = median(hubSeq) / median(relaySeq);
    const double pipe = median(hubPipe) / median(relayPipe);
    std::printf("median %11.0f  %15.0f  %5.2f   %15.0f  %19.0f  %5.2f   %16.1f  %9.1f\n", median(relaySeq),
                median(hubSeq), seq, median(relayPipe), median(hubPipe), pipe, median(relayCpu), median(hubCpu));
    const bool met = seq >= goal;
    std::printf("%s: orvex-ipc makes %.2f of the relay's round trips per second (goal at least %.2f: %s), "
                "pipelined %.2f\n",
                side.name, seq, goal, met ? "met" : "NOT met", pipe);
    return met;
}

// Both sides; whether both met their goals: across cores at least 0.9 of the
// relay's round trips per second, on one core at least as many.
bool printSideBySide(const std::string &loadBefore) {
    if (s_oneCore.relay.empty() && s_acrossCores.relay.empty())
        return true;
    std::printf("\nrelay and orvex-ipc in turn, %d rounds of %d round trips (load average before %s, after %s)\n",
                kRounds, kRoundTrips, loadBefore.c_str(), loadText().c_str());
    const bool oneCore = printSide(s_oneCore, 1.0);
    const bool acrossCores = printSide(s_acrossCores, 0.9);
    return oneCore && acrossCores;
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

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Starts count clients in processes of their own, each spinning on one shared
// flag; releases them at once and waits until each holds a pair. The seconds
// from the release until the last one held its pair; negative, with the
// reason in why, when they did not all start or do not all hold a pair of
// their own.
double clientsStartTogether(HubWorld &world, int count, const char *&why) {
    shared()->ready = 0;
    shared()->go = 0;
    for (int i = 0; i < count; ++i) {
        shared()->connectedNs[i] = 0;
        shared()->handleOf[i] = 0;
        world.spawnWith([i] {
            ++shared()->ready;
            while (shared()->go.load() == 0)
                sched_yield();
            service_start(IpcAddress(0x31000000 + i), "/var/run/ipc.pid", ipc::MessageCallback{});
            if (!waitOpen())
                _exit(1);
            shared()->handleOf[i] = ipc::Service::instance()->handle();
            shared()->connectedNs[i] = nowNs();
            for (;;)
                pause();
        });
    }
    if (!world.waitReady(count)) {
        why = "the clients did not start";
        return -1;
    }
    const int64_t released = nowNs();
    shared()->go = 1;
    int64_t last = 0;
    uint32_t held = 0;
    bool allConnected = true;
    for (int i = 0; i < count; ++i) {
        // waitOpen gives up after 5 s; a little more here.
        for (int wait = 0; wait < 6000 && shared()->connectedNs[i].load() == 0; ++wait)
            usleep(1000);
        const int64_t at = shared()->connectedNs[i].load();
        allConnected &= at != 0;
        last = std::max(last, at);
        held |= 1U << shared()->handleOf[i].load();
    }
    if (!allConnected || (held & 1U) != 0 || __builtin_popcount(held) != count) {
        why = "not every client held a pair of its own";
        return -1;
    }
    return double(last - released) / 1e9;
}

// One iteration: the time clientsStartTogether measured, and the worst so
// far; false (the benchmark ends with the reason) when it measured none.
bool timeClientsStartTogether(benchmark::State &state, HubWorld &world, int count, double &worstMs) {
    const char *why = "";
    const double seconds = clientsStartTogether(world, count, why);
    if (seconds < 0) {
        state.SkipWithError(why);
        return false;
    }
    worstMs = std::max(worstMs, seconds * 1000);
    state.SetIterationTime(seconds);
    return true;
}

// Ten clients released in the same moment call service_start against a fresh
// orvex-ipc.
constexpr int kTogether = 10;

void BM_TenClientsAskTogether(benchmark::State &state) {
    double worstMs = 0;
    for (auto _ : state) {
        HubWorld world;
        if (!world.ok()) {
            state.SkipWithError("orvex-ipc did not start (ORVEX_BIN_DIR?)");
            return;
        }
        if (!timeClientsStartTogether(state, world, kTogether, worstMs))
            return;
    }
    state.counters["worst_ms"] = worstMs;
}

// A client whose every open of its own pair fails asks again and again; four
// clients released together beside it.
constexpr int kBeside = 4;
// Own pairs the failing client was given, and failed to open, before the
// others start.
constexpr uint64_t kRefusedBefore = 6;

void BM_FourClientsBesideOneWhoseOpensFail(benchmark::State &state) {
    double worstMs = 0;
    for (auto _ : state) {
        shared()->refusedOpens = 0;
        HubWorld world;
        if (!world.ok()) {
            state.SkipWithError("orvex-ipc did not start (ORVEX_BIN_DIR?)");
            return;
        }
        world.spawnWith([] {
            s_ownPairOpensFail = true;
            service_start(IpcAddress(0x32000000), "/var/run/ipc.pid", ipc::MessageCallback{});
            for (;;)
                pause();
        });
        for (int wait = 0; wait < 10000 && shared()->refusedOpens.load() < kRefusedBefore; ++wait)
            usleep(1000);
        if (shared()->refusedOpens.load() < kRefusedBefore) {
            state.SkipWithError("the failing client was given no pair");
            return;
        }
        if (!timeClientsStartTogether(state, world, kBeside, worstMs))
            return;
    }
    state.counters["worst_ms"] = worstMs;
}

BENCHMARK(BM_RawMqPingPong)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(20000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayPingPong)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(20000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubRawClientsPingPong)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(20000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubPingPong)->UseManualTime()->Iterations(orvex::bench::iterations(20000))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubPingPongDuringFlood)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(5000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TenClientsAskTogether)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(10))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourClientsBesideOneWhoseOpensFail)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(10))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--relay") == 0)
        return relayMain();
    shared();
    orvex::log::setLogger(nullptr);
    benchmark::Initialize(&argc, argv);
    for (Side *side : {&s_oneCore, &s_acrossCores}) {
        if (allowedCpus().size() < size_t(side->processors)) {
            std::printf("relay and orvex-ipc %s: left out, this process may use %zu processors\n", side->name,
                        allowedCpus().size());
            continue;
        }
        const std::string where = side == &s_oneCore ? "one_core" : "across_cores";
        for (int round = 0; round < kRounds; ++round) {
            for (bool hub : {false, true})
                benchmark::RegisterBenchmark(("BM_SideBySide/" + where + (hub ? "/hub" : "/relay")).c_str(),
                                             BM_SideBySide, side, hub)
                    ->UseManualTime()
                    ->Iterations(kRoundTrips)
                    ->Unit(benchmark::kMicrosecond);
        }
    }
    const std::string loadBefore = loadText();
    const int status = orvex::bench::runSpecifiedBenchmarks();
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
    }
    const bool goalsMet = printSideBySide(loadBefore);
    return status != 0 ? status : orvex::bench::passes(goalsMet) ? 0 : 1;
}
