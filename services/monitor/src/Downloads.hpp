#pragma once
// The download queue of the monitor: every transfer (update descriptions,
// their signatures, update files) is queued and served one at a time by the
// "downloads" thread, which owns the one libcurl easy handle. A requester
// queues a job and waits for it; the stop routine cancels everything.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "utilities/Thread.hpp"

namespace monitor {

// A memory target: the received bytes, refused beyond limit (the transfer
// then fails).
struct MemoryBuffer {
    explicit MemoryBuffer(size_t limit, size_t initial = 512) : limit(limit) { data.reserve(initial); }
    std::vector<char> data; // data.size() bytes used
    size_t limit;
    bool overflow = false;
    std::string_view text() const { return {data.data(), data.size()}; }
};

struct DownloadJob {
    enum class target_e { none, memory, file };
    std::string url;
    target_e target = target_e::none;
    MemoryBuffer *buffer = nullptr; // memory target
    // File target: the file fileName is created in the folder open as
    // dirFd (never following a link), written under an exclusive lock,
    // and deleted again when the transfer fails.
    int dirFd = -1;
    std::string fileName;
    // A 404 is not worth its own log line (the requester reports it).
    bool quiet = false;
};

class Downloads {
public:
    // stopFlag: the monitor's stop request, checked by waiters.
    explicit Downloads(const std::atomic<bool> &stopFlag);
    ~Downloads();
    Downloads(const Downloads &) = delete;
    Downloads &operator=(const Downloads &) = delete;

    // The schemes libcurl may use ("https", or "http,https"), before start().
    void setProtocols(std::string protocols) { m_protocols = std::move(protocols); }

    // Creates the easy handle and the "downloads" thread; false on failure.
    bool start();
    // Cancels everything, ends the thread and frees the handle.
    void stop();
    bool running() const { return m_thread.running.load() != 0; }

    void enqueue(DownloadJob *job);
    // 4096 while queued or in progress, 0 once done (collected), 32 when it
    // failed or was cancelled.
    uint32_t status(DownloadJob *job);
    // Waits (10 ms steps) for the job's end: 0 or 32. A stop request seen
    // while waiting cancels all downloads once.
    uint32_t waitFor(DownloadJob *job);
    // Drops every queued job and aborts the one at the head, also when its
    // transfer has not started yet.
    void cancelAll();

    // The write functions and the progress function, for libcurl.
    static size_t writeMemory(char *data, size_t size, size_t count, void *downloads);
    static size_t writeFile(char *data, size_t size, size_t count, void *downloads);
    static int progress(void *downloads, int64_t total, int64_t now, int64_t, int64_t);

    // Bytes written to files since the last sync (shared by all files).
    uint64_t unsyncedBytes() const { return m_written; }

private:
    static void *threadBody(Thread *thread);
    void serve(DownloadJob *job);
    uint32_t perform(DownloadJob *job);
    void finishHead(DownloadJob *job, bool success);

    const std::atomic<bool> &m_stopFlag;
    std::string m_protocols = "https";
    void *m_curl = nullptr;
    Thread m_thread;
    std::mutex m_mutex;
    std::deque<DownloadJob *> m_queue;
    std::vector<DownloadJob *> m_done;
    std::atomic<bool> m_abort{false};
    // State of the transfer in progress (downloads thread only).
    DownloadJob *m_current = nullptr;
    FILE *m_file = nullptr;
    uint64_t m_written = 0;
    uint64_t m_progressAt = 0;
    bool m_progressStarted = false;
    bool m_progressShown = false; // a progress line of the current transfer is on the terminal
};

} // namespace monitor
