/*
 * Takes over the process's logger for as long as a LogCapture lives: each printed line loses its
 * prefix and newline, is stored with its level and then goes to an optional callback. One mutex
 * guards the stored lines and the callback, so lines can be printed on one thread and read on
 * another.
 */
#include "simtest/LogCapture.hpp"

namespace simtest {

class LogCapture::Sink : public orvex::log::Logger {
public:
    explicit Sink(LogCapture &owner) : Logger(orvex::log::kDebug, "", false), m_owner(owner) {}
    void print(const std::string &line, int level) override {
        // line = "[X]: text\n"
        std::string text = line;
        // "[E]: full\n" ends up as "full"; a line without this five-character prefix keeps its
        // text.
        if (text.size() >= 5 && text[0] == '[' && text.compare(2, 3, "]: ") == 0)
            text = text.substr(5);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        LogLine entry{level, text};
        std::function<void(const LogLine &)> callback;
        {
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_lines.push_back(entry);
            callback = m_owner.m_callback;
        }
        // Called on the copy after the lock is released, so a callback may itself use lines() or
        // clear().
        if (callback)
            callback(entry);
    }

private:
    LogCapture &m_owner;
};

LogCapture::LogCapture() : m_sink(std::make_unique<Sink>(*this)) {
    orvex::log::setLogger(m_sink.get());
}

LogCapture::~LogCapture() {
    // Unhooked before m_sink is destroyed, or the logger would keep a dangling pointer.
    orvex::log::setLogger(nullptr);
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> LogCapture::texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto &l : m_lines)
        out.push_back(l.text);
    return out;
}

// Counts matching lines, not occurrences; an empty text matches every line.
size_t LogCapture::count(const std::string &text) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto &l : m_lines)
        n += l.text.find(text) != std::string::npos;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void LogCapture::onLine(std::function<void(const LogLine &)> callback) {
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

} // namespace simtest
