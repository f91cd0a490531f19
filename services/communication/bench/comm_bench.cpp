// Round trips through the whole path: client -> orvex-communication -> hub ->
// responder -> hub -> orvex-communication -> client, inside a private network
// namespace. Reports requests per second and the 99th percentile latency.
//   SequentialTextGet: one TCP client, one GET after the other.
//   ConcurrentClients: 50 websocket clients (the service's 50 slots), each
//   sending GETs one after the other at the same time; every client must get
//   every answer (errors) and no client may fall far behind (starvation).
#include <benchmark/benchmark.h>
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

using namespace commtest;

namespace {

CommSystem *g_system = nullptr;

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
        std::string r = readUntil(fd, "\n", 2s);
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
    // Every client sends the same number of requests: fewest == most means nobody starved.
    state.counters["fewest_answers"] = static_cast<double>(fewest);
    state.counters["most_answers"] = static_cast<double>(most);
}

BENCHMARK(SequentialTextGet)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ConcurrentClients)->Arg(50)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    CommSystem system(CommSystem::Options{});
    if (!system.start()) {
        std::fprintf(stderr, "communication system did not start\n%s\n", system.serviceLog().c_str());
        return 1;
    }
    g_system = &system;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
