#pragma once
// The two simulated SHARC cores as the ARM sees them through the shared
// window: while running (core 1 serves mailbox 0, core 2 mailbox 1) they
// answer the parameter mailboxes (check values verified, blocks kept per
// type, channel and stage, gets answered with the kept block), keep
// their state, load, interrupt and event-log words, and take injected faults.
//
// Which firmware the cores run follows what the ARM wrote at offset 0 when
// remoteproc starts a core: the test firmware's structure size (7548) loads
// the test firmware (its window layout, status words 0-3, no check value),
// anything else the device firmware.
//
// The class works on any memory region laid out as the window, so it runs
// the same against a plain buffer in a test and against the mapped physical
// memory file in vorn-sim. service() and tick() are called from one thread;
// the queries and fault settings are safe from any other thread.
#include "sharc/McdataLayout.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "sharc/Window.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace simsharc {

using Block = std::array<std::uint8_t, sharc::kBlockSize>;

enum class Fault {
    None,
    Silent,     // posted requests are not answered until the fault is cleared (count does not apply)
    Error,      // requests are answered with the error handshake
    Late,       // answers come after a delay
    WrongCheck, // gets are answered with a check value that does not match the block
};

struct Stats {
    std::uint64_t sets = 0;
    std::uint64_t gets = 0;
    std::uint64_t refused = 0; // wrong check, unknown type or stage
    std::uint64_t faulted = 0; // requests an injected fault acted on
};

// The window layout of the firmware the cores run.
enum class Layout { Device, Test };

class SharcCores {
public:
    explicit SharcCores(sharc::Window window);

    Layout layout() const { return layout_.load(); }

    // Takes the posted requests of both mailboxes and answers the ones that
    // are due. True when a mailbox saw a request.
    bool service(std::uint64_t nowMs);
    // Advances the cores' status words to nowMs.
    void tick(std::uint64_t nowMs);

    // remoteproc started (true) or stopped (false) a core.
    void setCoreRunning(unsigned core, bool running);

    // Injects a fault for the next `count` requests (count < 0: until cleared
    // with Fault::None). delayMs is the answer delay of Fault::Late.
    void setFault(Fault fault, int count = -1, unsigned delayMs = 150);
    Fault fault() const;

    std::optional<Block> block(std::uint32_t type, std::uint32_t channel, std::uint32_t stage) const;
    // Places a block as if the firmware held it (its type word is set to type).
    void storeBlock(std::uint32_t type, std::uint32_t channel, std::uint32_t stage, const Block &block);

    // Sets the signal level (0.01 dB) of level channel i (0..92) of the
    // inputs or the outputs; false for a channel out of range or under the
    // test firmware (its level words are not kept here).
    bool setLevel(bool output, unsigned channel, std::int32_t level);
    static constexpr std::int32_t kSilence = -12000;

    // Shutdown handshake controls: a held core stays in state 3 whatever the
    // ARM writes; a frozen core's interrupt counter stops; dropped frames
    // are added to a core's dropped-frame counter.
    void setHold(unsigned core, bool hold);
    void setFrozen(unsigned core, bool frozen);
    void addDropped(unsigned core, std::uint32_t frames);

    // Raises an event in a core's event-log fields; false while one is still pending.
    bool postEvent(unsigned core, std::uint32_t severity, const std::string &text, std::uint64_t nowMs);

    Stats stats() const;
    const sharc::Window &window() const { return window_; }

    // Every block a SET stored, in arrival order, from a mark on.
    struct Written {
        std::uint32_t type, channel, stage;
        Block block;
    };
    void markLog();
    std::vector<Written> logSinceMark() const;
    // Every kept block, ordered by type, channel and stage.
    std::vector<Written> allBlocks() const;

    static constexpr std::uint64_t kCoreHz = 500000000;
    static constexpr std::uint32_t kCoreWaitingForArm = 2;
    static constexpr std::uint32_t kCoreHalted = 7;
    // Written by a core when it boots; the ARM's start-up clears it.
    static constexpr std::uint32_t kBootMarker = 1;

private:
    struct Pending {
        bool waiting = false;  // a request is being held back (late answer)
        bool ignoring = false; // a silent fault holds the request now posted
        std::uint64_t dueMs = 0;
    };

    // How a layout's mailboxes signal: their offsets and status values.
    struct Protocol {
        std::size_t mailbox[2];
        std::uint32_t posted, done, error;
        bool checked; // a check value follows the block
    };
    static const Protocol &protocolOf(Layout layout);

    void answer(const Protocol &protocol, unsigned mailbox);
    bool takeFault(Fault kind);
    void fillLevels(std::int32_t level);
    void chooseLayout();
    void tickTest(std::uint64_t elapsed);

    sharc::Window window_;
    mutable std::mutex mutex_;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, Block> blocks_;
    Fault fault_ = Fault::None;
    int faultCount_ = 0;
    unsigned lateMs_ = 150;
    Stats stats_;
    std::vector<Written> log_; // SETs since the mark (bounded)
    bool logOverflow_ = false;
    Pending pending_[2];
    // The state words change from two threads: remoteproc starts and stops
    // (the board's watcher) and tick(); each change is made under this lock.
    std::mutex stateMutex_;
    std::atomic<Layout> layout_{Layout::Device};
    std::atomic<bool> running_[2] = {false, false}; // set from the board's remoteproc watcher
    std::atomic<bool> hold_[2] = {false, false};
    std::atomic<bool> frozen_[2] = {false, false};
    std::uint32_t lastArmReady_ = 0;
    std::uint64_t lastTickMs_ = 0;
    bool ticked_ = false;
};

} // namespace simsharc
