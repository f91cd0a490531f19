#pragma once
// Installs a logger that keeps the lines, so tests can check the exact texts
// the library logs.

#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class LogCaptureTest : public ::testing::Test {
protected:
    // The lines as the logger formatted them ("[E]: text\n").
    std::vector<std::string> lines() const { return m_logger.rawLines(); }
    void clearLines() { m_logger.clear(); }
    // True when some line holds the text.
    bool logged(const std::string &text) const { return m_logger.contains(text); }

private:
    orvex::log::testing::LogCapture m_logger;
};
