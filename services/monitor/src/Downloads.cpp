/*
 * Runs HTTP downloads one at a time on a worker thread, into a memory buffer or a file, and lets
 * callers poll or wait for the outcome. Callers queue pointers to their own jobs; the worker
 * serves the head of the queue and removes it when its transfer has ended. The queue and the list
 * of successful jobs are shared under m_mutex, while an atomic flag carries a cancel into the curl
 * callbacks. Those callbacks run inside curl_easy_perform on the worker, so the current job and
 * open file need no lock there.
 */
#include "Downloads.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/ErrorFlags.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/Utils.hpp"

namespace monitor {

namespace {

// Bytes written to a file between two syncs: 5 MiB, or 5242880.
constexpr uint64_t kSyncEvery = 5 * 1024 * 1024;
constexpr uint64_t kProgressStepMs = 500;
constexpr long kConnectTimeoutS = 5;
// A transfer slower than 1 byte/s for 60 s is given up.
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTimeS = 60;

} // namespace

Downloads::Downloads(const std::atomic<bool> &stopFlag) : m_stopFlag(stopFlag) {
    thrd_setName(&m_thread, "downloads");
}

Downloads::~Downloads() {
    stop();
}

// The protocol list is read here, so it has to be set before the start. The handle is fully
// configured before the thread that uses it exists. Calling this while already running changes
// nothing and returns true.
bool Downloads::start() {
    if (running())
        return true;
    m_curl = curl_easy_init();
    if (!m_curl) {
        log_error("curl_easy_init failed");
        return false;
    }
    CURL *curl = static_cast<CURL *>(m_curl);
    // Keeps curl from using signals for its timeouts, which would be unsafe with several threads
    // in the process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // curl calls the progress callback only with this at 0, and that callback is what aborts a
    // stalled transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Downloads::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeS);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, m_protocols.c_str());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, m_protocols.c_str());
    if (Thread::start(m_thread, &Downloads::threadBody, this) != 0) {
        curl_easy_cleanup(curl);
        m_curl = nullptr;
        return false;
    }
    return true;
}

// The cancel comes first, so that a transfer under way ends early instead of holding up the
// thread's stop. The handle is freed last because the worker's transfers use it.
void Downloads::stop() {
    cancelAll();
    if (running())
        Thread::stop(m_thread);
    if (m_curl) {
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
        m_curl = nullptr;
    }
}

// Only the pointer is stored: the job must stay alive until status() no longer answers
// eErr_flag_again for it.
void Downloads::enqueue(DownloadJob *job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(job);
}

// A success is reported once: the entry is erased as it is read, so asking again gives
// eErr_flag_notFound. That is also the answer for a job that failed, was cancelled or was never
// queued.
uint32_t Downloads::status(DownloadJob *job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_queue.begin(), m_queue.end(), job) != m_queue.end())
        return eErr_flag_again;
    const auto done = std::find(m_done.begin(), m_done.end(), job);
    if (done != m_done.end()) {
        m_done.erase(done);
        return eErr_flag_ok;
    }
    return eErr_flag_notFound;
}

uint32_t Downloads::waitFor(DownloadJob *job) {
    bool cancelled = false;
    for (;;) {
        const uint32_t result = status(job);
        if (result != eErr_flag_again)
            return result;
        // The stop flag cancels every queued job, not just this one. The loop then goes on until
        // the worker has let go of the job, as it may still be using it.
        if (!cancelled && m_stopFlag.load()) {
            cancelAll();
            cancelled = true;
        }
        usleep(10000);
    }
}

void Downloads::cancelAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queue.empty())
        return;
    // The head stays until its transfer ends; the flag aborts it, also
    // when the transfer has not begun yet (it is only lowered when the
    // head is removed).
    m_abort.store(true);
    // With A, B and C queued, B and C go at once and status() finds them nowhere; A is left to the
    // worker. The empty check above keeps begin() + 1 valid and the abort flag from hitting a
    // later job.
    m_queue.erase(m_queue.begin() + 1, m_queue.end());
}

void *Downloads::threadBody(Thread *thread) {
    auto *self = static_cast<Downloads *>(thread->arg);
    thread->running.store(1);
    log_debug("setting thread name: downloads");
    while (thread->stopRequest.load() == 0) {
        DownloadJob *head = nullptr;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            if (!self->m_queue.empty())
                head = self->m_queue.front();
        }
        // The head is only looked at, not removed, so status() keeps answering eErr_flag_again
        // during the transfer.
        if (!head) {
            usleep(100000);
            continue;
        }
        self->serve(head);
    }
    return nullptr;
}

void Downloads::serve(DownloadJob *job) {
    switch (job->target) {
    case DownloadJob::target_e::memory:
        finishHead(job, perform(job) == eErr_flag_ok);
        return;
    // The file is emptied only once the exclusive lock is held, not by O_TRUNC at the open, so
    // another holder of the lock doesn't lose its content.
    case DownloadJob::target_e::file: {
        // Created inside the download folder by name: never through a link,
        // never outside the folder.
        const int fd = ::openat(job->dirFd, job->fileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700);
        bool success = false;
        if (fd < 0) {
            utils_errnoToFlag();
        } else if (::flock(fd, LOCK_EX) != 0 || ::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0700) != 0) {
            utils_errnoToFlag();
            ::close(fd);
        } else {
            m_file = ::fdopen(fd, "wb");
            if (!m_file) {
                ::close(fd);
            } else {
                success = perform(job) == eErr_flag_ok;
                // Buffered data may fail to reach the file only now, for example on a full disk,
                // so the flush decides the success too.
                if (std::fflush(m_file) != 0 && success) {
                    log_error("write failed: %s", job->fileName.c_str());
                    success = false;
                }
                std::fclose(m_file); // releases the lock
                m_file = nullptr;
            }
        }
        // A failed transfer leaves no partial file under the name; one already gone is fine.
        if (!success && ::unlinkat(job->dirFd, job->fileName.c_str(), 0) != 0 && errno != ENOENT)
            log_error("couldn't delete: %s\n %s", std::strerror(errno), job->fileName.c_str());
        finishHead(job, success);
        return;
    }
    case DownloadJob::target_e::none:
        finishHead(job, false);
        return;
    }
}

// Both lists change under one lock, so status() can't catch a successful job in neither of them.
void Downloads::finishHead(DownloadJob *job, bool success) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (success)
        m_done.push_back(job);
    if (!m_queue.empty() && m_queue.front() == job)
        m_queue.pop_front();
    m_abort.store(false);
}

uint32_t Downloads::perform(DownloadJob *job) {
    CURL *curl = static_cast<CURL *>(m_curl);
    m_current = job;
    curl_easy_setopt(curl, CURLOPT_URL, job->url.c_str());
    if (job->target == DownloadJob::target_e::memory) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Downloads::writeMemory);
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Downloads::writeFile);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    m_progressShown = false;
    const CURLcode code = curl_easy_perform(curl);
    m_current = nullptr;
    // The progress line stays in place with a carriage return; the end of
    // the transfer ends it, so the next line starts on its own.
    if (m_progressShown) {
        std::printf("\n");
        std::fflush(stdout);
    }
    // An HTTP error such as 404 still ends with CURLE_OK here, its body already passed to the
    // write callback; hence the separate check of the response code.
    if (code != CURLE_OK) {
        log_error("Curl error %d (%s)", int(code), curl_easy_strerror(code));
        return eErr_flag_failed;
    }
    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    if (response >= 200 && response <= 299)
        return eErr_flag_ok;
    if (response == 404) {
        if (!job->quiet)
            log_info("no update available");
        return eErr_flag_notFound;
    }
    log_error("Curl bad response code: %ld", response);
    return eErr_flag_failed;
}

// Returning anything but the size received makes curl end the transfer with an error, which is how
// a cancel or a full buffer stops it.
size_t Downloads::writeMemory(char *data, size_t size, size_t count, void *downloads) {
    auto *self = static_cast<Downloads *>(downloads);
    if (self->m_abort.load() || !self->m_current || !self->m_current->buffer)
        return 0;
    MemoryBuffer &buffer = *self->m_current->buffer;
    const size_t n = size * count;
    if (!LIB_ASSERT(n > 0))
        return 0;
    // With a limit of 1000 and 900 bytes held, a block of 200 is refused whole and the 900 stay.
    if (buffer.data.size() + n > buffer.limit) {
        if (!buffer.overflow)
            log_error("download larger than %zu bytes refused: %s", buffer.limit, self->m_current->url.c_str());
        buffer.overflow = true;
        return 0;
    }
    try {
        buffer.data.insert(buffer.data.end(), data, data + n);
    } catch (const std::bad_alloc &) {
        buffer.data = {};
        return 0;
    }
    return n;
}

size_t Downloads::writeFile(char *data, size_t size, size_t count, void *downloads) {
    auto *self = static_cast<Downloads *>(downloads);
    if (self->m_abort.load() || !self->m_file)
        return 0;
    const size_t written = std::fwrite(data, size, count, self->m_file);
    self->m_written += written * size;
    // In blocks of 16 KiB, 320 make exactly 5 MiB and don't pass the test; the 321st triggers the
    // sync.
    if (self->m_written > kSyncEvery) {
        ::sync();
        self->m_written = 0;
    }
    return written;
}

int Downloads::progress(void *downloads, int64_t total, int64_t now, int64_t, int64_t) {
    auto *self = static_cast<Downloads *>(downloads);
    // A cancel aborts a transfer also while no data arrives.
    if (self->m_abort.load())
        return 1;
    if (total <= 0)
        return 0;
    const uint64_t ms = thrd_getMonotonicMs();
    if (!self->m_progressStarted) {
        self->m_progressStarted = true;
        self->m_progressAt = ms;
    }
    if (ms - self->m_progressAt < kProgressStepMs)
        return 0;
    // Moves on by the step, not to the current time: started at 1000 ms, a call at 1700 prints and
    // sets 1500, so the next line is due at 2000.
    self->m_progressAt += kProgressStepMs;

    const double mib = 1024.0 * 1024.0;
    const double totalMib = double(total) / mib;
    int decimals = 1;
    // Small files get more decimals: for 0.05 MiB the loop runs twice, giving 3 decimals and
    // 0.050; from 1 MiB up it stays at 1.
    for (double t = totalMib; t > 0 && t < 1.0; t *= 10)
        ++decimals;
    const std::string &url = self->m_current ? self->m_current->url : std::string();
    const char *tail = url.size() > 15 ? url.c_str() + url.size() - 15 : url.c_str();
    std::printf("curl download ...%s [%.*fM / %.*fM]\r", tail, decimals, double(now) / mib, decimals, totalMib);
    std::fflush(stdout);
    self->m_progressShown = true;
    return 0;
}

} // namespace monitor
