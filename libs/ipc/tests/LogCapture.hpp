#pragma once
// Collects the log lines of the code under test.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "log/Logger.hpp"

namespace ipctest {

class LogCapture : public orvex::log::Logger {
public:
    LogCapture() : Logger(orvex::log::kDebug, "", false) { orvex::log::setLogger(this); }
    ~LogCapture() override { orvex::log::setLogger(nullptr); }

    void print(const std::string &line, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    // Lines containing text.
    size_t count(const std::string &text) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return size_t(std::count_if(m_lines.begin(), m_lines.end(),
                                    [&](const std::string &line) { return line.find(text) != std::string::npos; }));
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace ipctest
