// The SHARC cores as a module of vorn-sim: they answer the mailboxes in the
// physical memory file, follow remoteproc starts and stops, and offer control
// verbs to read what a block holds and to inject faults.
#include "simsharc/SharcControl.hpp"
#include "simsharc/SharcCores.hpp"

#include "sharc/McdataLayout.hpp"
#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"
#include "sim/Module.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

#include <sys/prctl.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace simsharc {
namespace {

// Poll fast while the firmware is talking to the cores, slowly when idle.
// The firmware looks for an answer every 20 us: answering within a quarter of
// that lets most handshakes finish at its first look.
constexpr long kActivePollNs = 5000;
constexpr long kIdlePollNs = 5000000;
// The test firmware's callers give the DSP as little as 3 ms for an answer,
// also after a long quiet spell: under it the idle poll stays below 1 ms.
constexpr long kTestIdlePollNs = 500000;
constexpr std::uint64_t kActiveWindowMs = 200;

// The pause between two passes when the cores last had work at lastActive.
long pollPauseNs(Layout layout, std::uint64_t now, std::uint64_t lastActive) {
    if (now - lastActive < kActiveWindowMs)
        return kActivePollNs;
    return layout == Layout::Test ? kTestIdlePollNs : kIdlePollNs;
}

class SharcModule final : public sim::Module {
public:
    explicit SharcModule(bool markWindow) : markWindow_(markWindow) {}
    std::string name() const override { return "sharc"; }

    bool start(sim::Context &context) override {
        void *memory = context.board.mapPhysical(sharc::kWindowPhysAddress, sharc::kWindowSize);
        if (memory == nullptr)
            return false;
        window_ = sharc::Window(static_cast<std::uint8_t *>(memory), sharc::kWindowSize);
        cores_ = std::make_unique<SharcCores>(window_);
        for (unsigned core = 0; core < 2; ++core)
            cores_->setCoreRunning(core, context.board.remoteprocRunning(static_cast<int>(core)));
        SharcCores *cores = cores_.get();
        context.board.onRemoteproc([cores](int core, bool running) {
            if (core == 0 || core == 1)
                cores->setCoreRunning(static_cast<unsigned>(core), running);
        });
        registerSharcCommands(context.control, *cores_);
        // The pauses the loop takes with the firmware the cores run now, and
        // its passes so far: a test compares the pauses with its callers'
        // waits and counts its own waits in passes, without timing anything.
        context.control.registerCommand("sharc-poll", [cores, this](const std::vector<std::string> &) {
            const Layout layout = cores->layout();
            return "ok active " + std::to_string(pollPauseNs(layout, 0, 0)) + " idle " +
                   std::to_string(pollPauseNs(layout, kActiveWindowMs, 0)) + " passes " +
                   std::to_string(passes_.load());
        });

        thrd_setName(&thread_, "SharcSim");
        started_ = Thread::start(thread_, &SharcModule::body, this) == 0;
        return started_;
    }

    void stop() override {
        if (started_) {
            Thread::stop(thread_);
            started_ = false;
        }
    }
    ~SharcModule() override { stop(); }

private:
    static void *body(Thread *thread) {
        auto *self = static_cast<SharcModule *>(thread->arg);
        thread->stopRequest = 0;
        thread->running = 1;
        // The firmware waits for each answer: a 20 us pause must not become
        // the default 50 us of timer slack on top.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::uint64_t lastActive = 0;
        while (thread->stopRequest == 0) {
            const std::uint64_t now = thrd_getMonotonicMs();
            if (self->cores_->service(now))
                lastActive = now;
            self->cores_->tick(now);
            // The passes, also in the window for the firmware's mailbox
            // clock (sharc::PacedClock); the mark again each pass, so that
            // a firmware that cleared the window finds it. Without the mark
            // the window is the device's, and the firmware waits by the
            // wall clock.
            const std::uint64_t passes = self->passes_.fetch_add(1) + 1;
            if (self->markWindow_) {
                self->window_.store(sharc::kSimPassesOffset, static_cast<std::uint32_t>(passes));
                self->window_.store(sharc::kSimMarkOffset, sharc::kSimMark);
            }
            timespec ts{0, pollPauseNs(self->cores_->layout(), now, lastActive)};
            nanosleep(&ts, nullptr);
        }
        thread->running = 0;
        return nullptr;
    }

    const bool markWindow_;
    sharc::Window window_;
    std::unique_ptr<SharcCores> cores_;
    std::atomic<std::uint64_t> passes_{0};
    Thread thread_;
    bool started_ = false;
};

} // namespace
} // namespace simsharc

std::unique_ptr<sim::Module> sim::makeSharcModule(bool markWindow) {
    return std::make_unique<simsharc::SharcModule>(markWindow);
}
