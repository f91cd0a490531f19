// The thread "Update": watches the monitor's announcement "auto/update",
// keeps the notice the front panel shows, moves the panel from its main
// screen to the update screen once per new offer, and removes the
// announcement when the user confirms.
#include "app/update.hpp"

#include "log/Assert.hpp"
#include "log/Log.hpp"
#include "utilities/ErrorFlags.hpp"
#include "utilities/Monitor.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/Version.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

void update_clearRequest(); // request.cpp

namespace {

constexpr const char *kAutoKey = "auto/update";
constexpr uint64_t kFirstCheckMs = 60000;
constexpr uint64_t kCheckPeriodMs = 1000;
// How often the thread looks at the project clock and its stop request.
constexpr useconds_t kPollUs = 100 * 1000;

struct UpdateState {
    std::mutex mutex; // guards everything below
    update_notice_t notice{};
    char current[100] = {}; // the installed version, read once
    bool showPending = false;
};

UpdateState g_state;
std::atomic<update_showScreen_t> g_showScreen{nullptr};
Thread g_thread;

// Copies at most 99 characters, cut at the first line end.
void copyLine(char (&out)[100], const char *text) {
    std::strncpy(out, text, sizeof out - 1);
    out[sizeof out - 1] = '\0';
    out[std::strcspn(out, "\r\n")] = '\0';
}

// One look: the offered version from "auto/update" and, while unknown, the
// installed one from "release".
void check(UpdateState &state) {
    std::string text;
    monitor_getDir().readKey(kAutoKey, text); // a missing entry reads as empty
    const Version offered = version_parse(text);

    std::lock_guard lock(state.mutex);
    update_notice_t &notice = state.notice;
    copyLine(notice.version, offered.text);
    if (state.current[0] == '\0') {
        Version installed{};
        monitor_getRelease(installed);
        copyLine(state.current, installed.text);
    }
    if (state.current[0] != '\0' && std::strcmp(state.current, notice.version) != 0) {
        if (notice.version[0] == '\0') {
            notice.available = 0;
        } else if (notice.available == 0) {
            log_info("update from %s to %s", state.current, notice.version);
            log_info("Update available");
            notice.available = 1;
            state.showPending = true;
        }
    } else {
        notice.available = 0;
    }
    if (notice.available == 0)
        state.showPending = false;
}

// Offers a pending notice to the panel, holding no lock: the panel takes its
// own. It stays pending until the panel shows its main screen and switches.
bool show(UpdateState &state) {
    {
        std::lock_guard lock(state.mutex);
        if (!state.showPending)
            return false;
    }
    const update_showScreen_t showScreen = g_showScreen.load();
    if (showScreen == nullptr || !showScreen())
        return false;
    std::lock_guard lock(state.mutex);
    state.showPending = false;
    return true;
}

// The first look comes a minute after the thread's start. End-to-end tests
// of the panel, which are not about that minute, shorten it through
// ORVEX_UPDATE_FIRST_LOOK_MS (milliseconds, less than the minute); the unit
// tests step the clock through the whole minute.
uint64_t firstCheckMs() {
    const char *text = std::getenv("ORVEX_UPDATE_FIRST_LOOK_MS");
    if (text == nullptr || *text == '\0')
        return kFirstCheckMs;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return *end == '\0' && value < kFirstCheckMs ? value : kFirstCheckMs;
}

bool stopRequested(const Thread *thread) {
    return thread->stopRequest.load() != 0;
}

// Waits on the project clock until deadlineNs (thrd_getMonotonicNs); false
// when a stop was asked first.
bool waitUntil(const Thread *thread, uint64_t deadlineNs) {
    while (!stopRequested(thread)) {
        if (thrd_msUntil(deadlineNs) == 0)
            return true;
        ::usleep(kPollUs);
    }
    return false;
}

} // namespace

void update_init() {
    update_clearRequest();
    std::lock_guard lock(g_state.mutex);
    g_state.notice = update_notice_t{};
    g_state.current[0] = '\0';
    g_state.showPending = false;
}

bool update_getNotice(update_notice_t *out) {
    if (!LIB_ASSERT(out != nullptr))
        return false;
    std::lock_guard lock(g_state.mutex);
    *out = g_state.notice;
    return out->available != 0;
}

bool update_noticeText(char *version, size_t size) {
    update_notice_t notice{};
    const bool available = update_getNotice(&notice);
    if (version != nullptr && size > 0) {
        std::strncpy(version, notice.version, size - 1);
        version[size - 1] = '\0';
    }
    return available;
}

void update_setShowScreenHook(update_showScreen_t hook) {
    g_showScreen.store(hook);
}

bool update_check() {
    check(g_state);
    return show(g_state);
}

uint32_t update_startAutoInstall() {
    log_info("starting install of the auto-update");
    Path entry = monitor_getDir().keyPath(kAutoKey);
    if (entry.type() != Path::type_e::file)
        return eErr_flag_ok;
    if (entry.remove() == eErr_flag_ok)
        log_info("Start update");
    return eErr_flag_ok;
}

void *update_state() {
    return &g_state;
}

void *update_thread(Thread *thread) {
    thread->stopRequest = 0;
    log_info("Thread %s start", thread->name);
    thread->running = 1;
    if (!waitUntil(thread, thrd_deadlineAfterMs(firstCheckMs()))) {
        thread->running = 0;
        return nullptr;
    }
    auto *state = static_cast<UpdateState *>(thread->arg);
    pthread_cleanup_push(thrd_cleanupUpdate, thread);
    for (uint64_t next = thrd_getMonotonicNs(); waitUntil(thread, next);) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        if (state != nullptr)
            check(*state);
        else
            lib_assertFailed("pUpdate != ((void *)0)", __FILE__, __LINE__);
        if (pthread_mutex_unlock(&thread->mutex) != 0)
            log_error(" mutex unlock error");
        if (state != nullptr)
            show(*state);
        next = thrd_deadlineAfterMs(kCheckPeriodMs);
    }
    thread->running = 0;
    pthread_cleanup_pop(0);
    return nullptr;
}

int update_startThread() {
    thrd_setName(&g_thread, "Update");
    return Thread::start(g_thread, update_thread, update_state());
}

void update_stopThread() {
    Thread::stop(g_thread);
}
