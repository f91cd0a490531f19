/*
 * Carries parameter requests and log events between the ARM side and the SHARC cores through a
 * shared memory window. A request is written field by field into the mailbox of its stage,
 * published by post and waited for in await; getParam also verifies the answer and frees the
 * mailbox. Events travel the other way: takeCoreEvent empties a core's slot, CoreEventClock places
 * its cycle count in time and formatEvent builds the line. The MCDATA_ functions work on one
 * process-wide window, which MCDATA_attach must set up first.
 */
#include "sharc/Mcdata.hpp"

#include "log/Log.hpp"

#include <array>
#include <cstdio>

namespace sharc {

// Must come after all other fields are written: they use relaxed stores and become visible to the
// DSP in order only through this handshake.
void Mailboxes::post(std::size_t mailbox) {
    // The DSP expects the handshake word written byte by byte, each byte read
    // just before it is written. The release stores publish the request.
    for (std::size_t i = 0; i < 4; ++i) {
        (void)window_.loadByte(mailbox + mbox::kHandshake + i);
        window_.storeByte(mailbox + mbox::kHandshake + i, 0x55);
    }
}

// Called by getParam once the answer is copied out, as a cleared handshake gives the mailbox up.
// setParam does not call it and leaves the DSP's answer standing.
void Mailboxes::release(std::size_t mailbox) {
    for (std::size_t i = 0; i < 4; ++i) {
        (void)window_.loadByte(mailbox + mbox::kHandshake + i);
        window_.storeByte(mailbox + mbox::kHandshake + i, 0);
    }
}

// Polls the handshake until the DSP marks it done or failed. A time-out leaves the handshake as
// posted, so a following getParam on that mailbox returns kMcBusy until the DSP answers or
// resetMailbox runs.
int Mailboxes::await(std::size_t mailbox, unsigned timeoutMs) {
    const std::uint64_t start = clock_->nowMs();
    for (;;) {
        // The time-out is tested before the handshake: an answer that arrives
        // after the time-out counts as a time-out. (Written as >= so that a
        // time-out of 0 cannot wrap into an endless wait.)
        if (clock_->nowMs() - start >= timeoutMs)
            return kMcTimeout;
        const std::uint32_t handshake = window_.load(mailbox + mbox::kHandshake);
        if (handshake == kHandshakeError)
            return kMcDspError;
        if (handshake == kHandshakeDone)
            return kMcOk;
        clock_->pollPause();
    }
}

// Sends one block and waits for the DSP to accept it. An invalid window or a null block is
// reported as kMcTimeout. Nothing here locks, so callers must keep two requests off the same
// mailbox.
int Mailboxes::setParam(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block,
                        unsigned timeoutMs) {
    if (stage > kMaxStage)
        return kMcBadStage;
    if (!LIB_ASSERT(window_.valid()) || !LIB_ASSERT(block != nullptr))
        return kMcTimeout;
    const std::size_t mb = mailboxOffset(mailboxOfStage(stage));

    window_.store(mb + mbox::kChannel, channel, std::memory_order_relaxed);
    window_.store(mb + mbox::kDirection, kDirSet, std::memory_order_relaxed); // direction byte and three zero bytes
    window_.store(mb + mbox::kZero, 0, std::memory_order_relaxed);
    window_.store(mb + mbox::kStage, stage, std::memory_order_relaxed);

    // A local copy, because the type replaces word 0 and the caller's block is const. The check
    // value must be computed after that, over the bytes that are really sent.
    std::array<std::uint8_t, kBlockSize> local;
    std::memcpy(local.data(), block, kBlockSize);
    setBlockWord(local.data(), 0, type);
    window_.copyIn(mb + mbox::kBlock, local.data(), kBlockSize);
    window_.store(mb + mbox::kCheck, checkValue(local.data()), std::memory_order_relaxed);

    post(mb);
    return await(mb, timeoutMs);
}

// Requests one block and copies it to out, which needs kBlockSize bytes and is written only on
// success.
int Mailboxes::getParam(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *out) {
    if (stage > kMaxStage)
        return kMcBadStage;
    if (!LIB_ASSERT(window_.valid()) || !LIB_ASSERT(out != nullptr))
        return kMcTimeout;
    const std::size_t mb = mailboxOffset(mailboxOfStage(stage));
    // Tested before the first store, so that a request the DSP has not answered yet is not
    // overwritten.
    if (window_.load(mb + mbox::kHandshake) == kHandshakePosted)
        return kMcBusy;

    // Clears the whole word first, as the later storeByte sets its first byte only and would leave
    // old bytes beside it.
    window_.store(mb + mbox::kDirection, 0, std::memory_order_relaxed);
    window_.store(mb + mbox::kZero, 0, std::memory_order_relaxed);
    window_.store(mb + mbox::kChannel, channel, std::memory_order_relaxed);
    window_.store(mb + mbox::kStage, stage, std::memory_order_relaxed);
    window_.storeByte(mb + mbox::kDirection, kDirGet);
    // A request carries this fixed value in place of a computed one; the DSP's answer must bring
    // the check value of its own block.
    window_.store(mb + mbox::kCheck, kGetCheck, std::memory_order_relaxed);
    window_.fill(mb + mbox::kBlock, 0, kBlockSize);
    window_.store(mb + mbox::kBlock, type, std::memory_order_relaxed);

    post(mb);
    const int result = await(mb, kDefaultTimeoutMs);
    if (result != kMcOk)
        return result;

    // Checked and handed out from a private copy, so the bytes that passed the check are the ones
    // the caller gets, even if the window changes meanwhile.
    std::array<std::uint8_t, kBlockSize> answer;
    window_.copyOut(mb + mbox::kBlock, answer.data(), kBlockSize);
    if (window_.load(mb + mbox::kCheck) != checkValue(answer.data()))
        return kMcBadCheck;
    std::memcpy(out, answer.data(), kBlockSize);
    release(mb);
    return kMcOk;
}

// Drops whatever request is pending in the stage's mailbox without telling the caller that posted
// it, so it belongs after the tries have ended, as in AudioDsp::fail.
int Mailboxes::resetMailbox(std::uint32_t stage) {
    if (stage > kMaxStage)
        return kMcBadStage;
    if (!LIB_ASSERT(window_.valid()))
        return kMcOk;
    const std::size_t mb = mailboxOffset(mailboxOfStage(stage));
    window_.store(mb + mbox::kHandshake, kHandshakeIdle);
    window_.store(mb + mbox::kCheck, kGetCheck);
    return kMcOk;
}

// Maps severities 1 to 5; 0 and anything above 5 become kNone.
int eventLevel(std::uint32_t severity) {
    switch (severity) {
    case 1:
        return orvex::log::kDebug;
    case 2:
        return orvex::log::kInfo;
    case 3:
        return orvex::log::kWarning;
    case 4:
        return orvex::log::kError;
    case 5:
        return orvex::log::kCritical;
    default:
        return orvex::log::kNone;
    }
}

// The time is right-aligned to eight places: 1234, "ARM" and "up" give "[    1234] ARM: up". The
// text is cut before the terminal reset sequence is added, so a long text cannot push the sequence
// out.
std::string formatEvent(long long time, std::string_view source, std::string_view text) {
    const std::string_view cut = text.substr(0, std::min<std::size_t>(text.size(), kEventTextSize - 1));
    char head[64];
    std::snprintf(head, sizeof head, "[%8lld] ", time);
    std::string line = head;
    line.append(source).append(": ").append(cut).append("\x1b[0m");
    return line;
}

// Takes at most one event, and leaves event untouched when none is pending. The window must be
// valid.
bool takeCoreEvent(const Window &window, unsigned core, CoreEvent &event) {
    const CoreFields &f = kCoreFields[core & 1u];
    if (window.load(f.eventPending) == 0)
        return false;
    // Joins the two halves of the counter: high 1 and low 5 give 4294967301. The cast comes before
    // the shift, which would be undefined on a 32-bit value.
    event.cycles = static_cast<std::uint64_t>(window.load(f.cycleHigh)) << 32 | window.load(f.cycleLow);
    event.severity = window.load(f.severity);
    char text[kEventTextSize];
    window.copyOut(f.text, text, kEventTextSize);
    // At most 127 characters: the last byte is the terminator even when the core left none.
    event.text.assign(text, strnlen(text, kEventTextSize - 1));
    // Cleared last, since this marks the slot as free while the fields above must still be intact.
    window.store(f.eventPending, 0);
    return true;
}

long long CoreEventClock::timeOf(unsigned core, std::uint64_t cycles, std::uint64_t nowMs) {
    core &= 1u;
    if (!started_[core]) {
        // The core's first event ties its counter to the ARM clock, and later events reuse that
        // offset. The subtraction may wrap below zero; the unsigned subtraction in the return
        // undoes it.
        offset_[core] = cycles - nowMs * (coreHz_ / 1000);
        started_[core] = true;
    }
    return static_cast<long long>((cycles - offset_[core]) / 1000);
}

} // namespace sharc

// ---- the process-wide window ----

namespace {
sharc::Mailboxes g_mailboxes;
sharc::CoreEventClock g_eventClock;
} // namespace

// Taken by audioDsp() around its exchanges. The MCDATA_ parameter functions below do not lock it,
// so a direct caller has to.
std::mutex MCDATA_paramMutex;

// The clock must outlive the mailboxes, which use it in every wait. The event clock starts afresh,
// so each core's offset is taken again from its next event.
void MCDATA_attach(std::uint8_t *window, std::size_t size, sharc::Clock &clock) {
    g_mailboxes.attach(sharc::Window(window, size), clock);
    g_eventClock = sharc::CoreEventClock();
}

bool MCDATA_attached() {
    return g_mailboxes.window().valid();
}

sharc::Mailboxes &MCDATA_mailboxes() {
    return g_mailboxes;
}

const sharc::Window &MCDATA_window() {
    return g_mailboxes.window();
}

int MCDATA_setParam(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block) {
    return MCDATA_mailboxes().setParam(channel, stage, type, block);
}
int MCDATA_setParamStage0(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block) {
    return MCDATA_setParam(channel, 0, type, block);
}
int MCDATA_setParamStage1(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block) {
    return MCDATA_setParam(channel, 1, type, block);
}
// Lets the caller choose the time-out, unlike the variants for stages 0 and 1.
int MCDATA_setParamStage2(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block, unsigned timeoutMs) {
    return MCDATA_mailboxes().setParam(channel, 2, type, block, timeoutMs);
}
int MCDATA_getParam(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *out) {
    return MCDATA_mailboxes().getParam(channel, stage, type, out);
}
int MCDATA_getParamStage0(std::uint32_t channel, std::uint32_t type, std::uint8_t *out) {
    return MCDATA_getParam(channel, 0, type, out);
}
int MCDATA_getParamStage1(std::uint32_t channel, std::uint32_t type, std::uint8_t *out) {
    return MCDATA_getParam(channel, 1, type, out);
}
int MCDATA_resetMailbox(std::uint32_t stage) {
    return MCDATA_mailboxes().resetMailbox(stage);
}

// Logs an event of the ARM side in the format of the core events. A null text is logged as empty,
// and passing the line through "%s" keeps percent signs in it from being read as formats.
int MCDATA_logEvent(std::uint32_t severity, const char *text) {
    const long long now = static_cast<long long>(sharc::systemClock().nowMs());
    log_message(sharc::eventLevel(severity), "%s", sharc::formatEvent(now, "ARM", text ? text : "").c_str());
    return 1;
}

void MCDATA_logShutdownTimeouts() {
    MCDATA_logEvent(4, "SHARC0 wait for shutdown timeout");
    MCDATA_logEvent(4, "SHARC1 wait for shutdown timeout");
}

// Relays one event per call and returns true if there was one, so a caller can repeat until false
// to empty the slot. The attached test must come first, because takeCoreEvent reads the window
// unchecked.
bool MCDATA_relayCoreEvent(unsigned core) {
    sharc::CoreEvent event;
    if (!MCDATA_attached() || !sharc::takeCoreEvent(MCDATA_window(), core, event))
        return false;
    const long long time = g_eventClock.timeOf(core, event.cycles, MCDATA_mailboxes().clock().nowMs());
    log_message(sharc::eventLevel(event.severity), "%s",
                sharc::formatEvent(time, core == 0 ? "SH0" : "SH1", event.text).c_str());
    return true;
}
