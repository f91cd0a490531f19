#pragma once
// The "update check" thread: once a minute it polls the update address,
// and when an update is ready it announces it in the exchange folder
// ("auto/update", "auto/info") and raises the ready flag.
#include <atomic>
#include <mutex>
#include <string>

#include "Update.hpp"
#include "utilities/Dir.hpp"
#include "utilities/Thread.hpp"

namespace monitor {

class UpdateCheck {
public:
    UpdateCheck(Downloads &downloads, const Dir &exchange, Path downloadDir, std::string keyPath);
    ~UpdateCheck();

    bool start();
    // Cancels the downloads of a poll in progress and ends the thread.
    void stop();
    bool running() const { return m_thread.running.load() != 0; }

    // Set once a poll found a complete update; never lowered.
    bool ready() const { return m_ready.load(); }
    // A copy of the prepared update (waits for a poll in progress).
    Update copy();

    // One check: address, poll, announcement.
    void check();
    // The update address: the first line-feed- or space-free part of
    // /etc/orvex-monitor/update-url, else of update_url; empty when none.
    static std::string address();

private:
    static void *threadBody(Thread *thread);

    Downloads &m_downloads;
    const Dir &m_exchange;
    Thread m_thread;
    std::mutex m_mutex;
    Update m_update;
    std::atomic<bool> m_ready{false};
    bool m_withoutAddress = false; // the last check found no address (check thread only)
};

} // namespace monitor
