// The mailbox clock paced by the simulated cores' passes, on a wall clock
// the test steps.
#include "sharc/PacedClock.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/McdataLayout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace sharc;

// Without a simulator, and once the loop stalled past the limit, the clock
// moves at least as far as the wall clock did.
TEST(PacedClock, FollowsTheWallClockWithoutASimulatorOrOnceTheLoopStalled) {
    struct Case {
        const char *name;
        std::optional<std::uint64_t> passes;
        unsigned stallMs;
    };
    for (const Case &c : {Case{"no simulator", std::nullopt, 0}, Case{"stalled loop", 1, 50}}) {
        SCOPED_TRACE(c.name);
        std::uint64_t wallUs = 5000000;
        PacedClock clock([&] { return c.passes; }, c.stallMs, [&] { return wallUs; });
        clock.pollPause();
        const std::uint64_t start = clock.nowMs();
        const std::uint64_t wallMs = 80;
        wallUs += wallMs * 1000;
        clock.pollPause();
        EXPECT_GE(clock.nowMs() - start, wallMs);
    }
}

TEST(PacedClock, StandsWhileTheCoresMakeNoPassAndMovesBoundedByTheirPasses) {
    std::optional<std::uint64_t> passes = 100;
    std::uint64_t wallUs = 5000000;
    PacedClock clock([&] { return passes; }, 0, [&] { return wallUs; });
    clock.pollPause();
    const std::uint64_t start = clock.nowMs();

    // Off a CPU: wall time goes, the passes do not.
    wallUs += 60000;
    for (int i = 0; i < 5; ++i)
        clock.pollPause();
    EXPECT_EQ(clock.nowMs(), start);

    // One pass after a long spell: one idle pause at most.
    passes = 101;
    clock.pollPause();
    const std::uint64_t afterOne = clock.nowMs();
    EXPECT_LE(afterOne - start, PacedClock::kIdlePauseUs / 1000);

    // Many passes at once (or a count that went back, as a 32-bit word can):
    // two pauses at most.
    for (const std::uint64_t next : {std::uint64_t{5000}, std::uint64_t{7}}) {
        wallUs += 60000;
        const std::uint64_t before = clock.nowMs();
        passes = next;
        clock.pollPause();
        EXPECT_LE(clock.nowMs() - before, 2 * PacedClock::kIdlePauseUs / 1000) << next;
    }
}

// A sleep of n ms leaves the clock where it stood when the sleep began plus
// n, or where the reads of other threads during the sleep brought it,
// whichever is later; never the sum. It counts whole also where the cores
// make no pass and no wall time goes. On the wall clock it counts its own
// wall time: a read of another thread during the sleep (AudioDsp's pause
// after a block, while a request waits) already brought that time in, and
// on the simulated board a pass of the cores during the sleep does the same.
TEST(PacedClock, ASleepCountsItsOwnTimeOnce) {
    struct Case {
        const char *name;
        std::optional<std::uint64_t> passes;
        unsigned wallMs;        // the wall time the sleep takes
        std::uint64_t passesIn; // the cores' passes during the sleep
        bool overlapped;        // another thread reads the clock during the sleep
        std::uint64_t readMs;   // what that read finds gone since the start
    };
    constexpr unsigned kSleepMs = 3;
    const Case cases[] = {
        {"device, no read during the sleep", std::nullopt, kSleepMs, 0, false, 0},
        {"device, another thread read during the sleep", std::nullopt, kSleepMs, 0, true, kSleepMs},
        {"simulated board, cores standing, no read during the sleep", 1, kSleepMs, 0, false, 0},
        {"simulated board, cores standing and no wall time, a read during the sleep", 1, 0, 0, true, 0},
        {"simulated board, a pass during the sleep, no read", 1, kSleepMs, 1, false, 0},
        {"simulated board, a pass during the sleep and another thread's read", 1, kSleepMs, 1, true, kSleepMs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t wallUs = 5000000;
        std::optional<std::uint64_t> passes = c.passes;
        std::uint64_t readDuringSleep = 0;
        PacedClock *self = nullptr;
        PacedClock clock([&] { return passes; }, 0, [&] { return wallUs; }, PacedClock::kIdlePauseUs,
                         [&](unsigned) {
                             wallUs += 1000ull * c.wallMs;
                             if (passes)
                                 *passes += c.passesIn;
                             if (c.overlapped)
                                 std::thread([&] { readDuringSleep = self->nowMs(); }).join();
                         });
        self = &clock;
        clock.pollPause();
        const std::uint64_t start = clock.nowMs();
        clock.sleepMs(kSleepMs);
        EXPECT_EQ(clock.nowMs() - start, kSleepMs);
        if (c.overlapped)
            EXPECT_EQ(readDuringSleep - start, c.readMs);
    }
}

// The mailboxes' clock for one request: a PacedClock on a wall clock the
// test steps. Each poll pause lets pollUs of wall time go; where the cores
// pace, they make a pass in it; at the poll answerAt they answer.
class RequestClock final : public Clock {
public:
    RequestClock(std::optional<std::uint64_t> passes, bool passing, const Window &window)
        : m_passes(passes), m_passing(passing), m_window(window),
          m_paced([this] { return m_passes; }, 5000, [this] { return m_wallUs; }) {}

    std::uint64_t nowMs() override { return m_paced.nowMs(); }
    void pollPause() override {
        m_wallUs += kPollUs;
        if (m_passing && m_passes)
            ++*m_passes;
        if (++m_polls == m_answerAt)
            m_window.store(mailboxOffset(mailboxOfStage(0)) + mbox::kHandshake, kHandshakeDone);
        m_paced.pollPause();
    }
    void sleepMs(unsigned ms) override { m_paced.sleepMs(ms); }

    // Time passes without a request (after the clock's earlier use); a
    // simulator makes its passes meanwhile.
    void idle(std::uint64_t us) {
        m_paced.pollPause();
        m_wallUs += us;
        if (m_passing && m_passes)
            *m_passes += us / PacedClock::kIdlePauseUs;
    }
    void answerAt(int poll) { m_answerAt = poll; }
    int polls() const { return m_polls; }
    std::uint64_t wallUs() const { return m_wallUs; }

    static constexpr std::uint64_t kPollUs = 250;

private:
    std::optional<std::uint64_t> m_passes;
    bool m_passing;
    Window m_window;
    std::uint64_t m_wallUs = 5000000;
    int m_polls = 0;
    int m_answerAt = std::numeric_limits<int>::max();
    PacedClock m_paced;
};

// A request after an idle spell waits its own 100 ms of wall time: on the
// device (no simulator: the wall clock), on the simulated board, and with a
// simulator whose loop stalled (the wall clock again).
TEST(PacedClock, ARequestAfterAnIdleSpellWaitsItsOwnTimeOut) {
    enum class Board { Device, Simulator, StalledSimulator };
    struct Case {
        const char *name;
        Board board;
        std::uint64_t idleUs;
    };
    const Case cases[] = {
        {"device, no idle spell", Board::Device, 0},
        {"device, 150 ms idle", Board::Device, 150000},
        {"device, 10 s idle", Board::Device, 10000000},
        {"simulator, 10 s idle", Board::Simulator, 10000000},
        {"stalled simulator, 10 s idle", Board::StalledSimulator, 10000000},
    };
    const std::array<std::uint8_t, kBlockSize> block{};
    for (const Case &c : cases) {
        for (const bool answered : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (answered ? ", answered at the third poll" : ", no answer"));
            std::vector<std::uint8_t> memory(kWindowSize, 0);
            const Window window(memory.data(), memory.size());
            const std::optional<std::uint64_t> passes =
                c.board == Board::Device ? std::nullopt : std::optional<std::uint64_t>(1);
            RequestClock clock(passes, c.board == Board::Simulator, window);
            Mailboxes mailboxes(window, clock);
            clock.idle(c.idleUs);
            if (answered)
                clock.answerAt(3);
            const std::uint64_t start = clock.wallUs();
            const int result = mailboxes.setParam(1, 0, 12, block.data());
            const std::uint64_t waited = clock.wallUs() - start;
            if (answered) {
                EXPECT_EQ(result, kMcOk);
                EXPECT_EQ(clock.polls(), 3);
            } else {
                EXPECT_EQ(result, kMcTimeout);
                EXPECT_GE(waited, 1000 * kDefaultTimeoutMs);
                EXPECT_LE(waited, 1000 * kDefaultTimeoutMs + 2 * RequestClock::kPollUs);
            }
        }
    }
}

TEST(PacedClock, WindowPassesNeedTheSimulatorsMark) {
    std::vector<std::uint8_t> memory(kWindowSize, 0);
    const Window window(memory.data(), memory.size());
    const PacedClock::Passes passes = windowPasses(window);
    window.store(kSimPassesOffset, 42);
    EXPECT_FALSE(passes().has_value());
    window.store(kSimMarkOffset, kSimMark);
    EXPECT_EQ(passes(), std::optional<std::uint64_t>(42));
    EXPECT_FALSE(windowPasses(Window())().has_value());
}

} // namespace
