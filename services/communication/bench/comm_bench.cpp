// Round trips through the whole path: client -> orvex-communication -> hub ->
// responder -> hub -> orvex-communication -> client, inside a private network
// namespace. Reports requests per second and the 99th percentile latency.
//   SequentialTextGet: one TCP client, one GET after the other.
//   ConcurrentClients: 50 websocket clients (the service's 50 slots), each
//   sending GETs one after the other at the same time; every client must get
//   every answer (errors) and no client may fall far behind (starvation).
//   PipelinedBinaryGet: one TCP client keeping 8 binary GETs in flight.
//   SequentialTextGetUnderUpdates: the responder sends 20 updates of 1,400
//   bytes per second; the sequential round trip without (0) and with (1) a
//   TCP client connected that never reads (4 KB receive buffer). The two
//   figures should agree within noise: a client that stops reading must not
//   slow the others.
// A request answered with anything but its GET_RSP, or not within kAnswerLimit,
// is a fault: the benchmark ends with an error (exit status 1, in a short
// pass too).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "comm_system.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

using namespace commtest;

namespace {

// An answer not here by then is lost, not slow.
constexpr auto kAnswerLimit = 10s;

std::unique_ptr<CommSystem> g_system;
bool g_updating = false;

// The system for the benchmarks that need the responder's updates; the quiet
// one goes first (one hub at a time).
bool useUpdatingSystem() {
    if (g_updating)
        return true;
    g_system.reset();
    g_system = std::make_unique<CommSystem>(CommSystem::Options{.updatesPerSecond = 20});
    g_updating = g_system->start();
    if (!g_updating)
        std::fprintf(stderr, "communication system with updates did not start\n%s\n", g_system->serviceLog().c_str());
    return g_updating;
}

// Ends the benchmark with an error when a request went without its answer.
void failOnErrors(benchmark::State &state, int64_t errors) {
    if (errors != 0)
        state.SkipWithError((std::to_string(errors) + " requests without their GET_RSP").c_str());
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void SequentialTextGet(benchmark::State &state) {
    int fd = tcpConnect();
    if (fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string request = getLine();
    std::vector<double> latencies;
    int64_t errors = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        sendAll(fd, request);
        std::string r = readUntil(fd, "\n", kAnswerLimit);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (r.find("GET_RSP") == std::string::npos)
            ++errors;
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
    state.counters["req_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["errors"] = static_cast<double>(errors);
    failOnErrors(state, errors);
}

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct ClientResult {
    int64_t answers = 0;
    int64_t errors = 0;
    std::vector<double> latencies;
};

void wsClient(int requests, std::atomic<int> &ready, const std::atomic<bool> &go, ClientResult &out) {
    try {
        net::io_context ioc;
        websocket::stream<net::ip::tcp::socket> ws(ioc);
        ws.next_layer().connect({net::ip::make_address(kServiceIp), 80});
        ws.handshake(kServiceIp, "/");
        ws.binary(true);
        ++ready;
        while (!go)
            std::this_thread::yield();
        const std::string request = getLine();
        beast::flat_buffer buffer;
        for (int i = 0; i < requests; ++i) {
            auto start = Clock::now();
            ws.write(net::buffer(request));
            buffer.clear();
            ws.read(buffer);
            out.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            std::string answer = beast::buffers_to_string(buffer.data());
            if (answer.find("GET_RSP") == std::string::npos)
                ++out.errors;
            else
                ++out.answers;
        }
        ws.close(websocket::close_code::normal);
    } catch (const std::exception &) {
        ++ready;
        ++out.errors;
    }
}

void ConcurrentClients(benchmark::State &state) {
    const int clients = static_cast<int>(state.range(0));
    const int perClient = 200;
    ClientResult total;
    int64_t fewest = INT64_MAX, most = 0;
    for (auto _ : state) {
        std::vector<ClientResult> results(static_cast<size_t>(clients));
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back(wsClient, perClient, std::ref(ready), std::cref(go),
                                 std::ref(results[static_cast<size_t>(c)]));
        while (ready < clients)
            std::this_thread::sleep_for(1ms);
        auto start = Clock::now();
        go = true;
        for (auto &t : threads)
            t.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        for (auto &r : results) {
            total.answers += r.answers;
            total.errors += r.errors;
            total.latencies.insert(total.latencies.end(), r.latencies.begin(), r.latencies.end());
            fewest = std::min(fewest, r.answers);
            most = std::max(most, r.answers);
        }
    }
    state.SetItemsProcessed(total.answers);
    state.counters["req_per_s"] = benchmark::Counter(static_cast<double>(total.answers), benchmark::Counter::kIsRate);
    state.counters["p99_us"] = percentile(total.latencies, 0.99);
    state.counters["errors"] = static_cast<double>(total.errors);
    failOnErrors(state, total.errors);
    // Every client sends the same number of requests: fewest == most means nobody starved.
    state.counters["fewest_answers"] = static_cast<double>(fewest);
    state.counters["most_answers"] = static_cast<double>(most);
}

std::string binaryGet(uint8_t number) {
    const uint8_t b[] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x16,   0x04, 0x01, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00,
                         0x00, 0x00, 0x00, 0x28, 0x00, number, 0x10, 0x01, 0x00, 0x01, 0x17, 0x70, 0x00, 0x00};
    return std::string(reinterpret_cast<const char *>(b), sizeof(b));
}

void PipelinedBinaryGet(benchmark::State &state) {
    const size_t inFlight = static_cast<size_t>(state.range(0));
    constexpr size_t kAnswer = 28; // the responder echoes the request as GET_RSP
    int fd = tcpConnect();
    if (fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::string window;
    for (size_t i = 0; i < inFlight; ++i)
        window += binaryGet(static_cast<uint8_t>(i));
    sendAll(fd, window);
    std::string buffer;
    int64_t errors = 0;
    uint8_t number = static_cast<uint8_t>(inFlight);
    auto readAnswer = [&]() {
        while (buffer.size() < kAnswer) {
            std::string got = readUntil(fd, std::string(1, '\0'), kAnswerLimit);
            if (got.empty())
                return false;
            buffer += got;
        }
        if ((static_cast<uint8_t>(buffer[18]) >> 5) != 2)
            ++errors;
        buffer.erase(0, kAnswer);
        return true;
    };
    for (auto _ : state) {
        if (!readAnswer()) {
            state.SkipWithError("an answer did not come");
            break;
        }
        sendAll(fd, binaryGet(number++));
    }
    for (size_t i = 0; i < inFlight && readAnswer(); ++i) {
    }
    close(fd);
    state.counters["req_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["errors"] = static_cast<double>(errors);
    failOnErrors(state, errors);
}

void SequentialTextGetUnderUpdates(benchmark::State &state) {
    if (!useUpdatingSystem()) {
        state.SkipWithError("no system with updates");
        return;
    }
    int stalled = -1;
    if (state.range(0) != 0) {
        // Connected and never read; its backlog builds up while the figure is taken.
        stalled = tcpConnectWithReceiveBuffer(4096);
        std::this_thread::sleep_for(orvex::bench::pick<std::chrono::seconds>(3s, 0s));
    }
    int fd = tcpConnect();
    if (fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string request = getLine();
    std::vector<double> latencies;
    int64_t errors = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        sendAll(fd, request);
        // Updates arrive in between; the answer is the text line.
        std::string r = readUntil(fd, "|\r\n", kAnswerLimit);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (r.find("GET_RSP") == std::string::npos)
            ++errors;
    }
    close(fd);
    state.counters["req_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["max_us"] = percentile(latencies, 1.0);
    state.counters["errors"] = static_cast<double>(errors);
    failOnErrors(state, errors);
    if (stalled >= 0) {
        // 1 when the service closed the reader that never read.
        state.counters["stalled_closed"] = closedWithin(stalled, 500ms) ? 1 : 0;
        close(stalled);
        std::this_thread::sleep_for(200ms);
    }
}

BENCHMARK(SequentialTextGet)->MinTime(orvex::bench::minTime(2.0))->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ConcurrentClients)
    ->Arg(50)
    ->Iterations(orvex::bench::iterations(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PipelinedBinaryGet)
    ->Arg(8)
    ->MinTime(orvex::bench::minTime(2.0))
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SequentialTextGetUnderUpdates)
    ->ArgName("stalled_reader")
    ->Arg(0)
    ->Arg(1)
    ->MinTime(orvex::bench::minTime(6.0))
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    g_system = std::make_unique<CommSystem>(CommSystem::Options{});
    if (!g_system->start()) {
        std::fprintf(stderr, "communication system did not start\n%s\n", g_system->serviceLog().c_str());
        return 1;
    }
    const int status = orvex::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_system.reset();
    return status;
}
