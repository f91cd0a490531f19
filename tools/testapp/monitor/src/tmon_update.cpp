// "Update": watches the running-release and offered-update files and offers
// an update once per difference of their first lines.
#include "testapp/tmon_update.hpp"

#include "log/Log.hpp"
#include "testapp/tapp_context.hpp"
#include "tmon_noCancel.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/UniqueFd.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

tmon_update_t g_record{};

void copyText(char (&dst)[TMON_PATH_SIZE], const char *src) {
    std::strncpy(dst, src, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}

// The first line of dir/file (cut at the first CR, LF or NUL, and after 99
// characters) into line; false when the file cannot be opened or read. Only
// a regular file is read, and never waited for.
bool readFirstLine(const char *dir, const char *file, char (&line)[TMON_LINE_SIZE]) {
    line[0] = '\0';
    const std::string path = orvex::devicePath(std::string(dir) + "/" + file);
    orvex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    ssize_t n;
    do {
        n = ::read(fd.get(), line, TMON_LINE_SIZE - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    line[n] = '\0';
    line[std::strcspn(line, "\r\n")] = '\0';
    return true;
}

} // namespace

tmon_update_t &tmon_updateRecord() {
    return g_record;
}

void tmon_fillUpdate(tmon_update_t *record) {
    std::lock_guard lock(record->mutex);
    record->release[0] = '\0';
    record->offered[0] = '\0';
    copyText(record->releaseDir, "/var/volatile");
    copyText(record->releaseFile, "orvex-release");
    copyText(record->offerDir, "/var/volatile");
    copyText(record->offerFile, "orvex-updates");
    record->offeredFlag = 0;
}

void *tmon_prepareUpdate(tapp_context_t *) {
    tmon_fillUpdate(&g_record);
    return &g_record;
}

void tmon_setOfferedHook(tmon_update_t *record, tmon_offeredHook_t hook, void *arg) {
    std::lock_guard lock(record->mutex);
    record->hook = hook;
    record->hookArg = arg;
}

uint32_t tmon_updateLines(tmon_update_t *record, char *release, char *offered) {
    std::lock_guard lock(record->mutex);
    std::memcpy(release, record->release, TMON_LINE_SIZE);
    std::memcpy(offered, record->offered, TMON_LINE_SIZE);
    return record->offeredFlag;
}

bool tmon_updatePass(tmon_update_t *record) {
    tmon_offeredHook_t hook = nullptr;
    void *hookArg = nullptr;
    {
        std::lock_guard lock(record->mutex);
        if (!readFirstLine(record->releaseDir, record->releaseFile, record->release) ||
            !readFirstLine(record->offerDir, record->offerFile, record->offered)) {
            record->offeredFlag = 0;
            return false;
        }
        const bool differ = record->release[0] != '\0' && record->offered[0] != '\0' &&
                            std::strcmp(record->release, record->offered) != 0;
        if (!differ) {
            record->offeredFlag = 0;
            return false;
        }
        if (record->offeredFlag != 0)
            return false;
        record->offeredFlag = 1;
        hook = record->hook;
        hookArg = record->hookArg;
    }
    // Outside the record mutex: the panel reads the lines while it switches.
    if (hook != nullptr)
        hook(record, hookArg);
    return true;
}

void *tmon_updateThread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    auto *record = static_cast<tmon_update_t *>(thread->arg);
    uint64_t next = thrd_deadlineAfterMs(TMON_UPDATE_FIRST_MS);
    while (thread->stopRequest == 0) {
        thread->running = 1;
        const uint64_t now = thrd_getMonotonicNs();
        if (thrd_reached(now, next)) {
            thrd_lockRobustMutex(&thread->mutex);
            pthread_cleanup_push(thrd_cleanupUpdate, thread);
            {
                const tmon_NoCancel noCancel;
                (void)tmon_updatePass(record);
            }
            pthread_cleanup_pop(1);
            next = now + TMON_UPDATE_PERIOD_MS * 1000000u;
        }
        // Short naps: the exit handler's stop request is seen at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    thread->running = 0;
    return nullptr;
}
