#include "ConnectionLog.hpp"

#include <algorithm>

#include "log/Log.hpp"
#include "log/RepeatBound.hpp"
#include "utilities/ThreadUtils.hpp"

namespace comm {

namespace {
thread_local ConnectionLog *t_current = nullptr;
// "[X]: " in front of the text of a line formatted without prefix or colour.
constexpr size_t kHeadLength = 5;
} // namespace

ConnectionLog::Scope::Scope(ConnectionLog &log) : m_previous(t_current) {
    t_current = &log;
}

ConnectionLog::Scope::~Scope() {
    t_current = m_previous;
}

ConnectionLog *ConnectionLog::current() {
    return t_current;
}

std::string ConnectionLog::summary(const std::string &text, size_t repeated) {
    return orvex::log::RepeatBound::summary(text, repeated);
}

ConnectionLog::Decision ConnectionLog::admit(int level, const std::string &text, uint64_t nowMs) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry &e) { return e.level == level && e.text == text; });
    if (it == m_entries.end()) {
        if (m_entries.size() >= kMaxTexts) {
            // Make room: the text written longest ago gives up its place (and its count).
            auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                           [](const Entry &a, const Entry &b) { return a.writtenMs < b.writtenMs; });
            writeHeld(*oldest);
            m_entries.erase(oldest);
        }
        m_entries.push_back(Entry{level, text, nowMs, 0});
        return Decision{true, 0};
    }
    if (nowMs - it->writtenMs < kWindowMs) {
        ++it->held;
        return Decision{false, 0};
    }
    Decision d{true, it->held == 0 ? 0 : it->held + 1};
    it->writtenMs = nowMs;
    it->held = 0;
    return d;
}

void ConnectionLog::writeHeld(const Entry &e) {
    if (e.held == 0)
        return;
    // Written outside any scope, so the summary itself is never held back.
    ConnectionLog *saved = t_current;
    t_current = nullptr;
    log_message(e.level, "%s", summary(e.text, e.held).c_str());
    t_current = saved;
}

void ConnectionLog::flush() {
    for (auto &e : m_entries) {
        writeHeld(e);
        e.held = 0;
    }
}

RepeatLimitedLogger::RepeatLimitedLogger(std::shared_ptr<orvex::log::Logger> sink)
    : Logger(sink->threshold(), "", false), m_sink(std::move(sink)) {}

void RepeatLimitedLogger::print(const std::string &line, int level) {
    // The line is "[X]: text\n": the sink formats the text again with its own prefix and colour.
    std::string text = line.size() > kHeadLength ? line.substr(kHeadLength, line.size() - kHeadLength - 1) : line;
    ConnectionLog *log = ConnectionLog::current();
    if (log == nullptr || level > orvex::log::kWarning) {
        m_sink->log(level, text.c_str());
        return;
    }
    ConnectionLog::Decision d = log->admit(level, text, thrd_getMonotonicMs());
    if (!d.write)
        return;
    if (d.repeated > 0)
        text = ConnectionLog::summary(text, d.repeated);
    m_sink->log(level, text.c_str());
}

} // namespace comm
