#pragma once
// The current logger as one line holds it: taken from the logger's slot
// under its short lock, kept alive until the line is written. Front-ends
// look at admittedLevel() first: a line that is not written takes nothing.
#include <memory>

#include "log/Logger.hpp"

namespace orvex::log {

class LineRef {
public:
    LineRef();
    ~LineRef();
    LineRef(const LineRef &) = delete;
    LineRef &operator=(const LineRef &) = delete;

    explicit operator bool() const { return m_logger != nullptr; }
    Logger *operator->() const { return m_logger.get(); }
    Logger &operator*() const { return *m_logger; }

private:
    std::shared_ptr<Logger> m_logger;
    bool m_counted = false; // in this thread's lines
};

} // namespace orvex::log
