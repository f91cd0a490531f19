/*
 * Polls for updates on a thread of its own and publishes the result. threadBody calls check and
 * then pauses for a minute; check polls and announces while holding m_mutex, so copy waits and
 * never sees a half-parsed update. stop does not take that mutex, because it has to cancel the
 * very downloads a poll is waiting for.
 */
#include "UpdateCheck.hpp"

#include <unistd.h>

#include "Downloads.hpp"
#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/ThreadUtils.hpp"

namespace monitor {

namespace {

constexpr uint64_t kPollEveryMs = 60000;
constexpr uint32_t kStepUs = 100000;

std::string firstWord(const std::string &path) {
    std::string text;
    Path(orvex::devicePath(path), Path::type_e::file).read(text);
    // Without a separator find_first_of gives npos and the whole text is returned; a text that
    // starts with a space or line feed gives an empty word.
    return text.substr(0, text.find_first_of("\n "));
}

} // namespace

UpdateCheck::UpdateCheck(Downloads &downloads, const Dir &exchange, Path downloadDir, std::string keyPath)
    : m_downloads(downloads), m_exchange(exchange), m_update(std::move(downloadDir), &downloads, std::move(keyPath)) {
    thrd_setName(&m_thread, "update check");
}

UpdateCheck::~UpdateCheck() {
    stop();
}

bool UpdateCheck::start() {
    return Thread::start(m_thread, &UpdateCheck::threadBody, this) == 0;
}

void UpdateCheck::stop() {
    if (!running())
        return;
    // A poll may be between two downloads: cancel until the body has ended.
    m_thread.stopRequest.store(1);
    while (m_thread.finished.load() == 0) {
        // Repeated because a poll can queue another download just after one cancellation.
        m_downloads.cancelAll();
        usleep(10000);
    }
    Thread::stop(m_thread);
}

Update UpdateCheck::copy() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_update;
}

std::string UpdateCheck::address() {
    std::string url = firstWord("/etc/orvex-monitor/update-url");
    if (url.empty())
        url = firstWord("/etc/orvex-monitor/update_url");
    return url;
}

void UpdateCheck::check() {
    const std::string url = address();
    // Without an address the poll fails in libcurl; that is said once, at
    // the first check, and not again every minute until an address is set.
    const bool repeatWithoutAddress = url.empty() && m_withoutAddress;
    m_withoutAddress = url.empty();
    if (repeatWithoutAddress)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_update.poll(url) != eErr_flag_ok)
        return;
    std::string announced;
    m_exchange.readKey("auto/update", announced);
    const Version current = version_parse(announced);
    // Compared with what the exchange folder holds, so the same release is not written and logged
    // again every minute.
    if (current.length != m_update.release.length ||
        std::string_view(current.text) != std::string_view(m_update.release.text)) {
        log_info("announcing update: %s -- %s", m_update.release.text, m_update.info.c_str());
        // The info is written only after the version was, so it does not appear beside an older
        // version.
        if (m_exchange.writeKey("auto/update", m_update.release.text) == eErr_flag_ok)
            m_exchange.writeKey("auto/info", m_update.info);
    }
    // Also reached when the release was announced before, for example by an earlier run of the
    // monitor.
    m_ready.store(true);
}

void *UpdateCheck::threadBody(Thread *thread) {
    auto *self = static_cast<UpdateCheck *>(thread->arg);
    thread->running.store(1);
    log_debug("setting thread name: update check");
    log_info("Start checking for updates");
    log_debug("Current RootFs version: V%s", update_fsRelease().text);
    while (thread->stopRequest.load() == 0) {
        self->check();
        // Taken after the check, so the minute is a pause between polls and not a fixed period.
        // Sleeping in steps of 100 ms lets a stop request end it early.
        const uint64_t end = thrd_getMonotonicMs();
        while (thread->stopRequest.load() == 0 && thrd_getMonotonicMs() - end < kPollEveryMs)
            usleep(kStepUs);
    }
    return nullptr;
}

} // namespace monitor
