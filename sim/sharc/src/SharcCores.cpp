#include "simsharc/SharcCores.hpp"

#include "sharc/CheckValue.hpp"

#include <cstring>

namespace simsharc {

using namespace sharc;

namespace {
constexpr std::uint32_t kMaxBlockType = 33;
constexpr std::size_t kMaxLogged = 100000; // SETs kept after a mark; block type 33 is the output limiter
constexpr std::uint32_t kCoreWaitingForArm = 2;
constexpr float kLoadPerMs = 0.35f;
} // namespace

// Until told otherwise every channel is silent.
SharcCores::SharcCores(Window window) : window_(window) {
    fillLevels(kSilence);
}

void SharcCores::fillLevels(std::int32_t level) {
    for (unsigned i = 0; i < kLevelChannels; ++i) {
        window_.store(inputLevelOffset(i), static_cast<std::uint32_t>(level));
        window_.store(outputLevelOffset(i), static_cast<std::uint32_t>(level));
    }
}

const SharcCores::Protocol &SharcCores::protocolOf(Layout layout) {
    static const Protocol device{
        {off::kMailbox0, off::kMailbox1}, kHandshakePosted, kHandshakeDone, kHandshakeError, true};
    static const Protocol test{
        {testfw::off::kMailboxA, testfw::off::kMailboxB}, testfw::kPosted, testfw::kDone, testfw::kError, false};
    return layout == Layout::Test ? test : device;
}

// Called with stateMutex_ held when a core starts. The device firmware's level
// words lie where the test firmware keeps its AGC records and mailbox A, so a
// change of firmware clears them or fills them again.
void SharcCores::chooseLayout() {
    const Layout next =
        window_.load(testfw::off::kCheckParamSize) == testfw::kStructSize ? Layout::Test : Layout::Device;
    if (next == layout_.load())
        return;
    fillLevels(next == Layout::Test ? 0 : kSilence);
    layout_ = next;
}

bool SharcCores::setLevel(bool output, unsigned channel, std::int32_t level) {
    if (channel >= kLevelChannels || layout_.load() == Layout::Test)
        return false;
    window_.store(output ? outputLevelOffset(channel) : inputLevelOffset(channel), static_cast<std::uint32_t>(level));
    return true;
}

bool SharcCores::takeFault(Fault kind) {
    std::lock_guard lock(mutex_);
    if (fault_ != kind)
        return false;
    if (faultCount_ > 0 && --faultCount_ == 0)
        fault_ = Fault::None;
    ++stats_.faulted;
    return true;
}

bool SharcCores::service(std::uint64_t nowMs) {
    bool active = false;
    const Protocol &protocol = protocolOf(layout_.load());
    for (unsigned mb = 0; mb < 2; ++mb) {
        const std::size_t base = protocol.mailbox[mb];
        Pending &p = pending_[mb];
        if (window_.load(base + mbox::kHandshake) != protocol.posted) {
            p = Pending{};
            continue;
        }
        // Mailbox 0 sits in core 1's part of the window and mailbox 1 in core
        // 2's; a core that remoteproc has not started answers nothing.
        if (!running_[mb])
            continue;
        if (p.waiting) {
            if (nowMs >= p.dueMs) {
                p.waiting = false;
                answer(protocol, mb);
            }
            continue;
        }
        unsigned delay;
        Fault fault;
        {
            std::lock_guard lock(mutex_);
            delay = lateMs_;
            fault = fault_;
        }
        // A silent DSP lets posted requests stand; once it speaks again it
        // answers whatever the mailbox then holds.
        if (fault == Fault::Silent) {
            if (!p.ignoring) {
                std::lock_guard lock(mutex_);
                ++stats_.faulted;
            }
            p.ignoring = true;
            continue;
        }
        active = true;
        if (takeFault(Fault::Error)) {
            window_.store(base + mbox::kHandshake, protocol.error);
        } else if (takeFault(Fault::Late)) {
            p.waiting = true;
            p.dueMs = nowMs + delay;
        } else {
            answer(protocol, mb);
        }
    }
    return active;
}

// Both layouts place channel, direction, stage and block at the same offsets
// inside a mailbox; the device firmware reads the direction as a byte and
// checks a value after the block, the test firmware reads a word and checks nothing.
void SharcCores::answer(const Protocol &protocol, unsigned mailbox) {
    const std::size_t base = protocol.mailbox[mailbox];
    const std::uint32_t channel = window_.load(base + mbox::kChannel);
    const std::uint32_t direction =
        protocol.checked ? window_.loadByte(base + mbox::kDirection) : window_.load(base + mbox::kDirection);
    const std::uint32_t stage = window_.load(base + mbox::kStage);
    const std::uint32_t check = protocol.checked ? window_.load(base + mbox::kCheck) : 0;
    Block block;
    window_.copyOut(base + mbox::kBlock, block.data(), block.size());
    const std::uint32_t type = blockWord(block.data(), 0);

    const bool wellFormed = stage <= kMaxStage && mailboxOfStage(stage) == mailbox && type >= 1 &&
                            type <= kMaxBlockType && direction <= kDirGet;
    if (!wellFormed || (protocol.checked && direction == kDirSet && check != checkValue(block.data()))) {
        {
            std::lock_guard lock(mutex_);
            ++stats_.refused;
        }
        window_.store(base + mbox::kHandshake, protocol.error);
        return;
    }

    if (direction == kDirSet) {
        {
            std::lock_guard lock(mutex_);
            blocks_[{type, channel, stage}] = block;
            ++stats_.sets;
            if (log_.size() < kMaxLogged)
                log_.push_back({type, channel, stage, block});
            else
                logOverflow_ = true;
        }
        window_.store(base + mbox::kHandshake, protocol.done);
        return;
    }

    Block reply{};
    {
        std::lock_guard lock(mutex_);
        ++stats_.gets;
        if (auto it = blocks_.find({type, channel, stage}); it != blocks_.end())
            reply = it->second;
    }
    // A block never set reads as all zero but for its type.
    setBlockWord(reply.data(), 0, type);
    window_.copyIn(base + mbox::kBlock, reply.data(), reply.size());
    if (protocol.checked) {
        std::uint32_t replyCheck = checkValue(reply.data());
        if (takeFault(Fault::WrongCheck))
            replyCheck ^= 0x00010000u;
        window_.store(base + mbox::kCheck, replyCheck, std::memory_order_relaxed);
    }
    window_.store(base + mbox::kHandshake, protocol.done);
}

void SharcCores::markLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    logOverflow_ = false;
}

std::vector<SharcCores::Written> SharcCores::logSinceMark() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<SharcCores::Written> SharcCores::allBlocks() const {
    std::lock_guard lock(mutex_);
    std::vector<Written> out;
    out.reserve(blocks_.size());
    for (const auto &[key, block] : blocks_)
        out.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), block});
    return out;
}

void SharcCores::tick(std::uint64_t nowMs) {
    const std::uint64_t elapsed = ticked_ ? nowMs - lastTickMs_ : 0;
    lastTickMs_ = nowMs;
    ticked_ = true;
    if (layout_.load() == Layout::Test) {
        tickTest(elapsed);
        return;
    }

    // A restarted ARM clears its ready word: the cores leave the running
    // state and wait to be set up again.
    const std::uint32_t armReady = window_.load(off::kArmReady);
    const bool armRestarted = lastArmReady_ != 0 && armReady == 0;
    lastArmReady_ = armReady;

    for (unsigned core = 0; core < 2; ++core) {
        const CoreFields &f = kCoreFields[core];
        // A remoteproc stop or start (another thread) waits until this core's
        // step is done: a state read before it must not be written back after it.
        std::lock_guard lock(stateMutex_);
        if (!running_[core])
            continue;
        const std::size_t marker = core == 0 ? off::kCore1Zeroed : off::kCore2Zeroed;
        std::uint32_t state = window_.load(f.state);
        if (!hold_[core]) {
            // A fresh ARM start (the ready word or the boot marker cleared)
            // makes a running core wait for the ARM; the command word 7 halts it.
            if (state == kCoreRunning && (armRestarted || window_.load(marker) == 0))
                state = kCoreWaitingForArm;
            if ((state == kCoreRunning || state == kCoreWaitingForArm) && window_.load(f.command) == kCoreCommandStart)
                state = kCoreHalted;
            if (state != window_.load(f.state))
                window_.store(f.state, state);
        }
        if (state != kCoreRunning || elapsed == 0)
            continue;
        window_.storeFloat(f.load, window_.loadFloat(f.load) + kLoadPerMs * static_cast<float>(elapsed));
        if (!frozen_[core])
            window_.store(f.interrupts, window_.load(f.interrupts) + static_cast<std::uint32_t>(elapsed));
    }
}

// The test firmware has no shutdown handshake: a running core reports ready
// (3) and accumulates load.
void SharcCores::tickTest(std::uint64_t elapsed) {
    for (unsigned core = 0; core < 2; ++core) {
        const testfw::TestCoreFields &f = testfw::kCoreFields[core];
        std::lock_guard lock(stateMutex_);
        if (!running_[core])
            continue;
        if (window_.load(f.state) != testfw::kCoreReady)
            window_.store(f.state, testfw::kCoreReady);
        if (elapsed != 0)
            window_.storeFloat(f.load, window_.loadFloat(f.load) + kLoadPerMs * static_cast<float>(elapsed));
    }
}

void SharcCores::setCoreRunning(unsigned core, bool running) {
    core &= 1u;
    std::lock_guard lock(stateMutex_);
    if (running)
        chooseLayout();
    running_[core] = running;
    if (layout_.load() == Layout::Test) {
        window_.store(testfw::kCoreFields[core].state, running ? testfw::kCoreReady : 0);
        return;
    }
    // A booting core clears its command word and sets its boot marker.
    if (running) {
        window_.store(kCoreFields[core].command, 0);
        window_.store(core == 0 ? off::kCore1Zeroed : off::kCore2Zeroed, kBootMarker);
    }
    window_.store(kCoreFields[core].state, running ? kCoreRunning : 0);
}

void SharcCores::setHold(unsigned core, bool hold) {
    hold_[core & 1u] = hold;
}

void SharcCores::setFrozen(unsigned core, bool frozen) {
    frozen_[core & 1u] = frozen;
}

void SharcCores::addDropped(unsigned core, std::uint32_t frames) {
    const CoreFields &f = kCoreFields[core & 1u];
    window_.store(f.dropped, window_.load(f.dropped) + frames);
}

void SharcCores::setFault(Fault fault, int count, unsigned delayMs) {
    std::lock_guard lock(mutex_);
    fault_ = count == 0 ? Fault::None : fault;
    faultCount_ = count < 0 ? 0 : count;
    lateMs_ = delayMs;
}

Fault SharcCores::fault() const {
    std::lock_guard lock(mutex_);
    return fault_;
}

std::optional<Block> SharcCores::block(std::uint32_t type, std::uint32_t channel, std::uint32_t stage) const {
    std::lock_guard lock(mutex_);
    if (auto it = blocks_.find({type, channel, stage}); it != blocks_.end())
        return it->second;
    return std::nullopt;
}

void SharcCores::storeBlock(std::uint32_t type, std::uint32_t channel, std::uint32_t stage, const Block &block) {
    Block copy = block;
    setBlockWord(copy.data(), 0, type);
    std::lock_guard lock(mutex_);
    blocks_[{type, channel, stage}] = copy;
}

bool SharcCores::postEvent(unsigned core, std::uint32_t severity, const std::string &text, std::uint64_t nowMs) {
    // The event-log fields of the firmware running.
    struct EventFields {
        std::size_t pending, cycleLow, cycleHigh, severity, text;
    };
    const bool test = layout_.load() == Layout::Test;
    const CoreFields &d = kCoreFields[core & 1u];
    const testfw::TestCoreFields &t = testfw::kCoreFields[core & 1u];
    const EventFields f = test ? EventFields{t.logPresent, t.logTimeLow, t.logTimeHigh, t.logSeverity, t.logText}
                               : EventFields{d.eventPending, d.cycleLow, d.cycleHigh, d.severity, d.text};
    static_assert(testfw::kLogTextSize == kEventTextSize);
    if (window_.load(f.pending) != 0)
        return false;
    const std::uint64_t cycles = nowMs * (kCoreHz / 1000);
    window_.store(f.cycleLow, static_cast<std::uint32_t>(cycles), std::memory_order_relaxed);
    window_.store(f.cycleHigh, static_cast<std::uint32_t>(cycles >> 32), std::memory_order_relaxed);
    window_.store(f.severity, severity, std::memory_order_relaxed);
    char buf[kEventTextSize] = {};
    std::memcpy(buf, text.data(), std::min(text.size(), kEventTextSize - 1));
    window_.copyIn(f.text, buf, sizeof buf);
    window_.store(f.pending, 1);
    return true;
}

Stats SharcCores::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

} // namespace simsharc
