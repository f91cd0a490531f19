/*
 * Carries out the request and answer exchange with the DSP. The public calls take the stage's
 * mutex and hand over to the Locked methods, which post the request, poll the status word and then
 * keep or drop the held copy of the block. The lock on the held blocks is taken inside a mailbox
 * mutex, never the other way round, and is not kept during a wait.
 */
#include "testapp/tsharc_mailbox.hpp"

#include <cstring>

namespace tsharc {

namespace tf = sharc::testfw;

// The caller holds the mailbox mutex. The status must stay the last store, because the DSP may act
// on the request as soon as it reads posted.
void TestMailboxes::post(std::size_t mb, std::uint32_t channel, std::uint32_t stage, std::uint32_t direction,
                         std::uint32_t type, const std::uint8_t *block) {
    window_.store(mb + tf::mbox::kChannel, channel, std::memory_order_relaxed);
    window_.store(mb + tf::mbox::kDirection, direction, std::memory_order_relaxed);
    window_.store(mb + tf::mbox::kReserved, 0, std::memory_order_relaxed);
    window_.store(mb + tf::mbox::kStage, stage, std::memory_order_relaxed);
    // A read passes no block, so only the type word is written and the rest of the area keeps its
    // old content.
    if (block != nullptr)
        window_.copyIn(mb + tf::mbox::kBlock, block, sharc::kBlockSize);
    // Must follow the copy, which would otherwise overwrite the type with the caller's word 0.
    window_.store(mb + tf::mbox::kBlock, type, std::memory_order_relaxed);
    // The release store publishes the words above to the DSP.
    window_.store(mb + tf::mbox::kStatus, tf::kPosted);
}

int TestMailboxes::await(std::size_t mb, unsigned timeoutMs) {
    const std::uint64_t start = clock_.nowMs();
    for (;;) {
        // The status is read before the clock, so an answer already there wins even with a
        // time-out of 0. Values other than done and error count as still pending.
        const std::uint32_t status = window_.load(mb + tf::mbox::kStatus);
        if (status == tf::kDone)
            return kOk;
        if (status == tf::kError)
            return kDspError;
        // Measured as a difference, so no wrap of the count can stretch the wait.
        if (clock_.nowMs() - start >= timeoutMs)
            return kTimeout;
        clock_.pollPause();
    }
}

TestMailboxes::HeldKey TestMailboxes::heldKey(std::uint32_t channel, std::uint32_t stage, std::uint32_t type) {
    // Channel 181, stage 0, type 29 gives 0xB50000001D. Types stay distinct only within 24 bits.
    return HeldKey{channel} << 32 | HeldKey{stage & 0xFFu} << 24 | (type & 0xFFFFFFu);
}

bool TestMailboxes::held(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, Block &out) {
    std::lock_guard lock(heldMutex_);
    const auto it = held_.find(heldKey(channel, stage, type));
    if (it == held_.end())
        return false;
    // A copy, so a change made by modify reaches the held block only once the DSP has acknowledged
    // the write.
    out = it->second;
    return true;
}

void TestMailboxes::hold(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block) {
    Block copy;
    std::memcpy(copy.data(), block, copy.size());
    // The DSP keeps the block with its type as word 0, as post sends it.
    sharc::setBlockWord(copy.data(), 0, type);
    std::lock_guard lock(heldMutex_);
    held_[heldKey(channel, stage, type)] = copy;
}

void TestMailboxes::drop(std::uint32_t channel, std::uint32_t stage, std::uint32_t type) {
    std::lock_guard lock(heldMutex_);
    held_.erase(heldKey(channel, stage, type));
}

void TestMailboxes::forgetHeld() {
    std::lock_guard lock(heldMutex_);
    held_.clear();
}

// Posts without looking at the old status, which is how a write gets past a request that timed
// out. Done or error stays in the status word afterwards; neither blocks a later read.
int TestMailboxes::writeLocked(std::uint32_t channel, std::uint32_t stage, std::uint32_t type,
                               const std::uint8_t *block, unsigned timeoutMs, bool resetOnTimeout) {
    const std::size_t mb = tf::mailboxOf(stage);
    post(mb, channel, stage, tf::kDirWrite, type, block);
    const int r = await(mb, timeoutMs);
    if (r == kTimeout && resetOnTimeout)
        window_.store(mb + tf::mbox::kStatus, tf::kIdle);
    // Without a block the DSP was sent whatever the area contained, so there is nothing known to
    // hold.
    if (r == kOk && block != nullptr)
        hold(channel, stage, type, block);
    else
        drop(channel, stage, type);
    return r;
}

int TestMailboxes::readLocked(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *out,
                              unsigned timeoutMs) {
    const std::size_t mb = tf::mailboxOf(stage);
    // Nothing was sent, so the held copy stays valid and is not dropped.
    if (window_.load(mb + tf::mbox::kStatus) == tf::kPosted)
        return kBusy;
    post(mb, channel, stage, tf::kDirRead, type, nullptr);
    const int r = await(mb, timeoutMs);
    // out is left untouched. After a time-out the status may still be posted, and further reads
    // then return busy until a write posts over it or the mailbox is reset.
    if (r != kOk) {
        drop(channel, stage, type);
        return r;
    }
    window_.copyOut(mb + tf::mbox::kBlock, out, sharc::kBlockSize);
    window_.store(mb + tf::mbox::kStatus, tf::kIdle);
    hold(channel, stage, type, out);
    return kOk;
}

int TestMailboxes::write(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block,
                         unsigned timeoutMs, bool resetOnTimeout) {
    if (stage > tf::kMaxStage)
        return kBadStage;
    std::lock_guard lock(mutexOf(stage));
    return writeLocked(channel, stage, type, block, timeoutMs, resetOnTimeout);
}

int TestMailboxes::read(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *out,
                        unsigned timeoutMs) {
    if (stage > tf::kMaxStage)
        return kBadStage;
    std::lock_guard lock(mutexOf(stage));
    return readLocked(channel, stage, type, out, timeoutMs);
}

// Both steps run under one hold, so no other request on this mailbox comes between them. The reset
// after a timed-out write also keeps the read-back from being refused as busy.
int TestMailboxes::writeStage3(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block) {
    constexpr std::uint32_t kStage = 3;
    constexpr unsigned kWaitMs = 3;
    std::lock_guard lock(mutexOf(kStage));
    const int r = writeLocked(channel, kStage, type, block, kWaitMs, true);
    // The data is discarded, but the read-back still replaces the held copy with the DSP's answer,
    // or drops it on failure.
    Block back{};
    (void)readLocked(channel, kStage, type, back.data(), kWaitMs);
    return r;
}

// Takes no mutex, so the value may be out of date by the time the caller uses it.
std::uint32_t TestMailboxes::status(std::uint32_t stage) const {
    return window_.load(tf::mailboxOf(stage) + tf::mbox::kStatus);
}

// For callers already holding the mutex, such as modify; calling reset there would lock it a
// second time.
void TestMailboxes::resetLocked(std::uint32_t stage) {
    window_.store(tf::mailboxOf(stage) + tf::mbox::kStatus, tf::kIdle);
}

// Waits for a running request to finish, so it cannot cut off another thread's exchange. Held
// blocks are kept.
void TestMailboxes::reset(std::uint32_t stage) {
    std::lock_guard lock(mutexOf(stage));
    resetLocked(stage);
}

} // namespace tsharc
