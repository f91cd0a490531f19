#pragma once
// Test helper: records every log line of the process while it lives.
#include "log/Logger.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace simtest {

struct LogLine {
    int level;
    std::string text;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<LogLine> lines() const;
    std::vector<std::string> texts() const;
    // How many lines hold text (as a substring).
    size_t count(const std::string &text) const;
    bool contains(const std::string &text) const { return count(text) > 0; }
    void clear();
    // Called for each line as it is logged (on the logging thread).
    void onLine(std::function<void(const LogLine &)> callback);

private:
    class Sink;
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
    std::function<void(const LogLine &)> m_callback;
    std::unique_ptr<Sink> m_sink;
};

} // namespace simtest
