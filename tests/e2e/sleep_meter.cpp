// Preloaded (LD_PRELOAD) into a program by a benchmark: notes the sleeps its
// main thread asks for (nanosleep, clock_nanosleep, usleep) in the file named
// by ORVEX_SLEEP_METER (see sleep_meter.hpp), then sleeps as asked. Without
// that variable, or when the file cannot be mapped, it only passes through.
#include "sleep_meter.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Puts itself in front of three libc sleep calls: each wrapper converts its request to
// nanoseconds, passes it to note() and then calls the next definition, found through dlsym. The
// constructor maps the shared file before main() runs; while g_file is null, note() drops what it
// is given.
sleepmeter::File *g_file = nullptr;
pid_t g_main = 0;

uint64_t nanoseconds(const timespec &t) {
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return nanoseconds(t);
}

__attribute__((constructor)) void openMeter() {
    const char *path = std::getenv("ORVEX_SLEEP_METER");
    if (path == nullptr)
        return;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    void *map = mmap(nullptr, sizeof(sleepmeter::File), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    g_file = static_cast<sleepmeter::File *>(map);
    g_main = getpid();
}

void note(uint64_t requestedNs) {
    // A process's main thread has the process id as its thread id. Keeping to that one thread lets
    // the index be taken without a lock.
    if (g_file == nullptr || requestedNs == 0 || pid_t(syscall(SYS_gettid)) != g_main)
        return;
    const uint64_t index = g_file->count;
    if (index >= sleepmeter::kCapacity)
        return;
    g_file->records[index] = {now(CLOCK_MONOTONIC), requestedNs};
    // Published after the record is filled, so a reader that loads the count with acquire finds
    // every record below it complete.
    __atomic_store_n(&g_file->count, index + 1, __ATOMIC_RELEASE);
}

template <typename F> F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int nanosleep(const timespec *request, timespec *remaining) {
    static const auto next = real<int (*)(const timespec *, timespec *)>("nanosleep");
    if (request != nullptr)
        note(nanoseconds(*request));
    return next(request, remaining);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec *request, timespec *remaining) {
    static const auto next = real<int (*)(clockid_t, int, const timespec *, timespec *)>("clock_nanosleep");
    if (request != nullptr) {
        const uint64_t until = nanoseconds(*request);
        // An absolute request becomes the time left on its own clock: until 5 s, asked at 3 s,
        // notes 2 s. A time already past gives 0, which note() drops.
        const uint64_t at = (flags & TIMER_ABSTIME) ? now(clock) : 0;
        note(until > at ? until - at : 0);
    }
    return next(clock, flags, request, remaining);
}

extern "C" int usleep(useconds_t microseconds) {
    static const auto next = real<int (*)(useconds_t)>("usleep");
    note(uint64_t(microseconds) * 1000u);
    return next(microseconds);
}
