/*
 * Keeps one process-wide window onto the memory shared with the SHARC cores and offers it to the
 * test application through free functions. The window comes either from mapping /dev/mem or from
 * memory a caller hands in, and is published with its mailboxes as one object behind an atomic
 * pointer. Calls look that pointer up anew; with nothing published, the board words are not
 * written, readiness is false and mailbox requests answer as time-outs.
 */
#include "testapp/tsharc_window.hpp"

#include "devio/DeviceIo.hpp"
#include "log/Log.hpp"
#include "sharc/PacedClock.hpp"
#include "sharc/TestWindowLayout.hpp"

#include <fcntl.h>
#include <sys/mman.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

namespace tf = sharc::testfw;

// The mapping of /dev/mem, released with the window.
class Mapping {
public:
    Mapping() = default;
    Mapping(int fd, void *memory) : fd_(fd), memory_(memory) {}
    // Two copies would unmap and close the same mapping twice, so there is a single owner.
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping() {
        if (memory_ != nullptr)
            devio::devMunmap(memory_, sharc::kWindowSize);
        // 0 is a valid descriptor, so only a negative one means there is nothing to close.
        if (fd_ >= 0)
            devio::devClose(fd_);
    }

private:
    int fd_ = -1;
    void *memory_ = nullptr;
};

struct Published {
    // Declared ahead of mailboxes because members are built in this order and mailboxes is
    // constructed from *ownClock.
    std::unique_ptr<sharc::Clock> ownClock; // the window's own, when the caller gave none
    sharc::Window window;
    tsharc::TestMailboxes mailboxes;
    std::unique_ptr<Mapping> mapping;
    Published(sharc::Window w, sharc::Clock &clock) : window(w), mailboxes(w, clock) {}
    Published(sharc::Window w, std::unique_ptr<sharc::Clock> clock)
        : ownClock(std::move(clock)), window(w), mailboxes(w, *ownClock) {}
};

std::mutex g_publishMutex;
std::unique_ptr<Published> g_published;
std::atomic<Published *> g_current{nullptr};

// Swaps in the next window, or none for nullptr. The atomic pointer moves first, so a later lookup
// cannot get the old object while the assignment below destroys it. Pointers handed out earlier
// end here.
void publish(std::unique_ptr<Published> next) {
    std::lock_guard lock(g_publishMutex);
    g_current.store(next.get(), std::memory_order_release);
    g_published = std::move(next);
}

Published *current() {
    return g_current.load(std::memory_order_acquire);
}

} // namespace

namespace {

// clock nullptr: the window's own clock (sharc::windowClock).
int mapWindow(sharc::Clock *clock) {
    const int fd = devio::devOpen("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        log_error("Cannot open /dev/mem for sharc");
        return 1024;
    }
    void *memory = devio::devMmap(sharc::kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                  static_cast<off_t>(sharc::kWindowPhysAddress));
    // Null and MAP_FAILED both count as failure. The descriptor is closed by hand because no
    // Mapping owns it yet.
    if (memory == nullptr || memory == MAP_FAILED) {
        devio::devClose(fd);
        log_error("Sharc memory mapping failed");
        return 1024;
    }
    const sharc::Window window(static_cast<std::uint8_t *>(memory), sharc::kWindowSize);
    for (const std::size_t offset : tf::kClearedAtMapping)
        window.store(offset, 0);
    window.store(tf::off::kCheckParamSize, tf::kStructSize);
    auto next =
        clock != nullptr
            ? std::make_unique<Published>(window, *clock)
            : std::make_unique<Published>(window, sharc::windowClock(window, sharc::PacedClock::kTestIdlePauseUs));
    // From here the published object owns descriptor and memory; replacing or detaching the window
    // releases both.
    next->mapping = std::make_unique<Mapping>(fd, memory);
    publish(std::move(next));
    return 0;
}

} // namespace

int tsharc_mapWindow() {
    return mapWindow(nullptr);
}

int tsharc_mapWindow(sharc::Clock &clock) {
    return mapWindow(&clock);
}

// Memory and clock stay the caller's and must outlive the attachment: mapping is left null, so
// detaching unmaps nothing.
void tsharc_attach(sharc::Window window, sharc::Clock &clock) {
    publish(std::make_unique<Published>(window, clock));
}

void tsharc_detach() {
    publish(nullptr);
}

void tsharc_writeBoardHeader(bool danteFitted, std::uint32_t mainBoardVersion) {
    const sharc::Window *w = tsharc_window();
    if (w == nullptr)
        return;
    w->store(tf::off::kConstFour, 4);
    w->store(tf::off::kDantePresent, danteFitted ? 1 : 0);
    // 31 is binary 11111 and 29 is 11101, so without Dante only bit 1 is dropped.
    w->store(tf::off::kComponentMask, danteFitted ? 31 : 29);
    w->store(tf::off::kBoardInfo, mainBoardVersion);
}

void tsharc_writeIoBoard(std::uint32_t type, std::uint32_t version) {
    if (const sharc::Window *w = tsharc_window()) {
        w->store(tf::off::kIoBoardType, type);
        w->store(tf::off::kIoBoardVersion, version);
    }
}

void tsharc_setArmReady(bool ready) {
    if (const sharc::Window *w = tsharc_window())
        w->store(tf::off::kArmReady, ready ? 1 : 0);
}

bool tsharc_coresReady() {
    const sharc::Window *w = tsharc_window();
    return w != nullptr && w->load(tf::kCoreFields[0].state) == tf::kCoreReady &&
           w->load(tf::kCoreFields[1].state) == tf::kCoreReady;
}

const sharc::Window *tsharc_window() {
    Published *p = current();
    return p != nullptr ? &p->window : nullptr;
}

tsharc::TestMailboxes *tsharc_mailboxes() {
    Published *p = current();
    return p != nullptr ? &p->mailboxes : nullptr;
}

// The stage is checked before the window, so stage 4 gives kBadStage even with nothing attached. A
// missing window answers kTimeout at once, without waiting for timeoutMs.
int tsharc_writeStage(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block,
                      unsigned timeoutMs) {
    if (stage > tf::kMaxStage)
        return tsharc::kBadStage;
    tsharc::TestMailboxes *m = tsharc_mailboxes();
    return m != nullptr ? m->write(channel, stage, type, block, timeoutMs) : tsharc::kTimeout;
}

int tsharc_write(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block, unsigned timeoutMs) {
    return tsharc_writeStage(channel, 0, type, block, timeoutMs);
}

int tsharc_writeB(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block, unsigned timeoutMs) {
    return tsharc_writeStage(channel, tf::kZoneStage, type, block, timeoutMs);
}

int tsharc_read(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *block,
                unsigned timeoutMs) {
    if (stage > tf::kMaxStage)
        return tsharc::kBadStage;
    tsharc::TestMailboxes *m = tsharc_mailboxes();
    return m != nullptr ? m->read(channel, stage, type, block, timeoutMs) : tsharc::kTimeout;
}

int tsharc_writeStage3(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block) {
    tsharc::TestMailboxes *m = tsharc_mailboxes();
    return m != nullptr ? m->writeStage3(channel, type, block) : tsharc::kTimeout;
}
