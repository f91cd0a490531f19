#pragma once
// Installs a logger that keeps the lines, so tests can check the exact texts
// the library logs.

#include <log/Log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class CapturingLogger : public orvex::log::Logger {
public:
    CapturingLogger() : Logger(7, "", false) {}
    void print(const std::string &line, int) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

class LogCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { orvex::log::setLogger(&m_logger); }
    void TearDown() override { orvex::log::setLogger(nullptr); }

    const std::vector<std::string> &lines() const { return m_logger.lines; }
    void clearLines() { m_logger.lines.clear(); }
    // True when some line holds the text.
    bool logged(const std::string &text) const {
        return std::any_of(m_logger.lines.begin(), m_logger.lines.end(),
                           [&](const std::string &l) { return l.find(text) != std::string::npos; });
    }

private:
    CapturingLogger m_logger;
};
