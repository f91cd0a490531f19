#pragma once
// Test support: a logger that keeps every line of the process while it lives,
// so tests can check the exact texts and levels the code under test logs.
// It installs itself on construction and uninstalls itself on destruction.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/Logger.hpp"
#include "log/RepeatBound.hpp"

namespace orvex::log::testing {

struct LogLine {
    int level;
    std::string text; // the message: the line without "[X]: " and the newline
    std::string line; // the line as the logger formatted it
};

class LogCapture final : public Logger {
public:
    // A capture starts with a fresh bound of repeated lines (log/RepeatBound.hpp).
    explicit LogCapture(int threshold = kDebug) : Logger(threshold, "", false) {
        std::vector<RepeatBound::Line> dropped;
        processBound().flush(dropped);
        setLogger(this);
    }
    ~LogCapture() override { setLogger(nullptr); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    void print(const std::string &line, int level) override {
        LogLine entry{level, messageOf(line), line};
        std::function<void(const LogLine &)> callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(entry);
            callback = m_callback;
        }
        if (callback)
            callback(entry);
    }

    std::vector<LogLine> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.reserve(m_lines.size());
        for (const auto &l : m_lines)
            out.push_back(l.text);
        return out;
    }
    std::vector<std::string> rawLines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.reserve(m_lines.size());
        for (const auto &l : m_lines)
            out.push_back(l.line);
        return out;
    }
    // All lines so far.
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }
    // Lines holding text (as a substring of the formatted line).
    std::size_t count(const std::string &text) const {
        return countIf([&](const LogLine &l) { return l.line.find(text) != std::string::npos; });
    }
    // Lines at a level.
    std::size_t count(int level) const {
        return countIf([&](const LogLine &l) { return l.level == level; });
    }
    bool contains(const std::string &text) const { return count(text) > 0; }
    bool contains(int level, const std::string &text) const {
        return countIf([&](const LogLine &l) { return l.level == level && l.line.find(text) != std::string::npos; }) >
               0;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    // Called for each line as it is logged (on the logging thread).
    void onLine(std::function<void(const LogLine &)> callback) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = std::move(callback);
    }

private:
    static std::string messageOf(const std::string &line) {
        std::string text = line;
        if (text.size() >= 5 && text[0] == '[' && text.compare(2, 3, "]: ") == 0)
            text = text.substr(5);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    template <typename Pred> std::size_t countIf(Pred pred) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::size_t(std::count_if(m_lines.begin(), m_lines.end(), pred));
    }

    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
    std::function<void(const LogLine &)> m_callback;
};

} // namespace orvex::log::testing
