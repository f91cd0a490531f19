#pragma once
// The two parameter mailboxes of the SHARC test firmware. A request posts one
// 304-byte block once (no check value, no retry) and waits, polling the
// status word, for done, error or its time-out.
//
// Requests come from several threads (IPC handlers, the panel, "Audio",
// "Paging", start-up). Each mailbox has its own mutex, held from the post to
// done, error or time-out, so a post never lands on a request another thread
// is still waiting for, and two threads on one mailbox each reach their own
// channel. A status of 1 found under the mutex can only be a request of this
// process that timed out; a write posts over it, a read refuses it (busy).
#include "sharc/Clock.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "sharc/Window.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace tsharc {

// Results of the mailbox operations.
enum Result : int {
    kOk = 0,
    kDspError = 1,
    kBadStage = 2,
    kBusy = 3,
    kTimeout = 5,
};

using Block = std::array<std::uint8_t, sharc::kBlockSize>;

class TestMailboxes {
public:
    TestMailboxes(sharc::Window window, sharc::Clock &clock) : window_(window), clock_(clock) {}
    TestMailboxes(const TestMailboxes &) = delete;
    TestMailboxes &operator=(const TestMailboxes &) = delete;

    // Posts block (its first word replaced by type) for writing on the stage's
    // mailbox (B for stage 1, else A). The status is left as the DSP set it;
    // with resetOnTimeout a time-out returns the mailbox to idle.
    int write(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block,
              unsigned timeoutMs, bool resetOnTimeout = false);
    // Reads block type of channel into out; on done the mailbox is returned
    // to idle. Busy (3) when the mailbox still holds a posted request.
    int read(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *out, unsigned timeoutMs);
    // Read, change, write back under one hold of the mailbox, so no other
    // request lands between the read and the write: 0, or the failed step's
    // result (nothing is written after a failed read). With resetOnTimeout a
    // step that times out returns the mailbox to idle. With reuseHeld a block
    // this side already holds (see held below) is changed as held, without
    // asking the DSP for it again: a burst of changes to the bands of one
    // block costs one read, not one per band. The write still goes out, so a
    // DSP that stopped answering is still reported.
    template <class Change>
    int modify(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, unsigned timeoutMs, Change &&change,
               bool resetOnTimeout = false, bool reuseHeld = false) {
        if (stage > sharc::testfw::kMaxStage)
            return kBadStage;
        std::lock_guard lock(mutexOf(stage));
        Block block{};
        if (!reuseHeld || !held(channel, stage, type, block)) {
            const int r = readLocked(channel, stage, type, block.data(), timeoutMs);
            if (r == kTimeout && resetOnTimeout)
                resetLocked(stage);
            if (r != kOk)
                return r;
        }
        change(block);
        return writeLocked(channel, stage, type, block.data(), timeoutMs, resetOnTimeout);
    }
    // Drops every held block. The caller's next reuse starts from the DSP.
    void forgetHeld();
    // The echo canceller's set-up request: writes block on stage 3 waiting at
    // most 3 ms (a time-out returns the mailbox to idle), then reads the type
    // back, again at most 3 ms. The result of the write.
    int writeStage3(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block);

    // The status word of the stage's mailbox.
    std::uint32_t status(std::uint32_t stage) const;
    // Returns the stage's mailbox to idle.
    void reset(std::uint32_t stage);

private:
    // The blocks as the DSP last confirmed them to this side: the answer of a
    // read, or a block whose write the DSP acknowledged. A failed or timed-out
    // exchange drops its block, since the DSP's copy is then unknown.
    using HeldKey = std::uint64_t;
    static HeldKey heldKey(std::uint32_t channel, std::uint32_t stage, std::uint32_t type);
    bool held(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, Block &out);
    void hold(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block);
    void drop(std::uint32_t channel, std::uint32_t stage, std::uint32_t type);

    void resetLocked(std::uint32_t stage);
    std::mutex &mutexOf(std::uint32_t stage) { return stage == sharc::testfw::kZoneStage ? mutexB_ : mutexA_; }
    void post(std::size_t mb, std::uint32_t channel, std::uint32_t stage, std::uint32_t direction, std::uint32_t type,
              const std::uint8_t *block);
    int await(std::size_t mb, unsigned timeoutMs);
    int writeLocked(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block,
                    unsigned timeoutMs, bool resetOnTimeout);
    int readLocked(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *out,
                   unsigned timeoutMs);

    sharc::Window window_;
    sharc::Clock &clock_;
    std::mutex mutexA_;
    std::mutex mutexB_;
    std::mutex heldMutex_; // the two mailboxes' requests both keep blocks here
    std::unordered_map<HeldKey, Block> held_;
};

} // namespace tsharc
