// The control client's deadline: a simulator that takes the request and never
// answers (stopped, stuck, a half line), or never takes the connection, ends
// the request within its time with a message that names it; vorn-simctl says
// so and fails.
#include "sim/ControlClient.hpp"
#include "simtest/SimProcess.hpp"
#include "simtest/Watchdog.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/UniqueFd.hpp"
#include "utilities/testing/ProcessState.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far beyond the short deadlines given below, far below the test's own limit.
constexpr auto kGuard = 20s;

struct Timed {
    sim::ControlAnswer answer;
    Clock::duration took{};
};

// The request with a short deadline. A client that overruns the guard fails
// the test; unstick then lets it end (it would hang on otherwise).
Timed timedRequest(const std::string &path, const std::string &line, std::chrono::milliseconds deadline,
                   const std::function<void()> &unstick) {
    const auto start = Clock::now();
    auto request = std::async(std::launch::async, [&] { return sim::controlRequest(path, line, deadline); });
    const bool ended = request.wait_for(kGuard) == std::future_status::ready;
    unstick();
    Timed timed{request.get(), Clock::now() - start};
    EXPECT_TRUE(ended) << "the request '" << line << "' did not end within " << kGuard.count()
                       << " s although its deadline was " << deadline.count() << " ms";
    return timed;
}

// A Unix socket that listens and never accepts (a queue of one).
struct Listener {
    Listener() {
        path = dir.path() + "/vorn-sim.sock";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        fd = orvex::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        bound =
            fd && ::bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd.get(), 0) == 0;
    }
    // A connection queued as a client's would be, unaccepted.
    orvex::UniqueFd queue() const {
        orvex::UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        if (::connect(client.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return orvex::UniqueFd();
        return client;
    }
    simtest::TempDir dir;
    std::string path;
    orvex::UniqueFd fd;
    bool bound = false;
};

TEST(ControlClient, AStoppedSimulatorEndsTheRequestAtItsDeadline) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready()) << sim.logTail();
    const std::string path = sim.root() + "/var/run/vorn-sim.sock";
    ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
    ASSERT_TRUE(orvex::testing::waitStopped(sim.pid()));
    const std::string request = "lcd png " + sim.root() + "/frame.png";
    const Timed t = timedRequest(path, request, 300ms, [&] { ::kill(sim.pid(), SIGCONT); });
    EXPECT_FALSE(t.answer.reached);
    EXPECT_EQ(t.answer.text, "no answer from vorn-sim to '" + request + "' within 300 ms");
    EXPECT_GE(t.took, 300ms);
    // Once going again it answers as before.
    EXPECT_EQ(sim::controlLine(path, "gpio get 9 0"), "error no such line");
}

TEST(ControlClient, AHalfAnswerIsNoAnswerAtTheDeadline) {
    Listener listener;
    ASSERT_TRUE(listener.bound) << std::strerror(errno);
    auto served = std::async(std::launch::async, [&] {
        orvex::UniqueFd peer(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer)
            (void)!::write(peer.get(), "ok half", 7);
        return peer;
    });
    orvex::UniqueFd peer;
    const Timed t = timedRequest(listener.path, "mcu reg 10", 250ms, [&] {
        if (served.wait_for(kGuard) == std::future_status::ready)
            peer = served.get();
        peer = orvex::UniqueFd();
    });
    EXPECT_FALSE(t.answer.reached);
    EXPECT_EQ(t.answer.text, "no answer from vorn-sim to 'mcu reg 10' within 250 ms (7 bytes came, without an end "
                             "of line)");
}

TEST(ControlClient, AFullListenQueueEndsTheConnectAtTheDeadline) {
    Listener listener;
    ASSERT_TRUE(listener.bound) << std::strerror(errno);
    // The queue of one is taken: the next connect waits for room.
    const orvex::UniqueFd first = listener.queue();
    ASSERT_TRUE(first) << std::strerror(errno);
    const Timed t = timedRequest(listener.path, "help", 250ms, [&] { listener.fd = orvex::UniqueFd(); });
    EXPECT_FALSE(t.answer.reached);
    EXPECT_EQ(t.answer.text, "vorn-sim at " + listener.path + " took no connection for 'help' within 250 ms");
}

TEST(ControlClient, SimctlEndsWithAMessageWhenNoAnswerComes) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready()) << sim.logTail();
    ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
    ASSERT_TRUE(orvex::testing::waitStopped(sim.pid()));
    orvex::CommandRunner runner;
    orvex::CommandOptions options;
    options.timeLimit = kGuard; // the old client waited for ever
    const auto start = Clock::now();
    const orvex::CommandResult r =
        runner.run({std::string(std::getenv("ORVEX_BIN_DIR")) + "/vorn-simctl", "--timeout", "0.3", "help"}, options);
    const auto took = Clock::now() - start;
    ::kill(sim.pid(), SIGCONT);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "vorn-simctl: no answer from vorn-sim to 'help' within 300 ms\n");
    EXPECT_GE(took, 300ms);
}

TEST(ControlClient, SimctlRefusesABadTimeout) {
    orvex::CommandRunner runner;
    const std::string simctl = std::string(std::getenv("ORVEX_BIN_DIR")) + "/vorn-simctl";
    const std::vector<std::vector<std::string>> bad = {{"--timeout"},
                                                       {"--timeout", "help"},
                                                       {"--timeout", "0", "help"},
                                                       {"--timeout", "-1", "help"},
                                                       {"--timeout", "2s", "help"},
                                                       {"--timeout", "nan", "help"},
                                                       {"--timeout", "5"}};
    for (const auto &arguments : bad) {
        std::vector<std::string> argv{simctl};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const orvex::CommandResult r = runner.run(argv);
        EXPECT_EQ(r.status, 2) << arguments.back();
        EXPECT_NE(r.errors.find("usage: vorn-simctl [--timeout SECONDS]"), std::string::npos) << arguments.back();
    }
}

// A call the code under test never returns from ends the program with the
// name of what it waited for; one that returns in time goes on.
TEST(Watchdog, EndsAProgramStuckInAGuardedCall) {
    EXPECT_EQ(simtest::guarded(
                  "a quick call", [] { return 7; }, 10s),
              7);
    EXPECT_EXIT(simtest::guarded(
                    "tgui_stopPages joining the page threads",
                    [] {
                        for (;;)
                            ::pause();
                    },
                    200ms),
                ::testing::ExitedWithCode(EXIT_FAILURE),
                "tgui_stopPages joining the page threads did not return within 200 ms; the test program ends here");
}

} // namespace
