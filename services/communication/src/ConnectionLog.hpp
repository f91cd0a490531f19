#pragma once
// Keeps one client from flooding the log. Warnings and errors that a
// connection's input causes (an invalid message, an unknown type, an overlong
// line) repeat as fast as the client sends them; on the device they would
// fill the volatile log and wear the flash of the persistent one. While a
// receive path handles a connection's bytes it holds that connection's
// ConnectionLog as the thread's current one (Scope); the process logger
// (RepeatLimitedLogger) then writes each warning or error text the first
// time, counts identical ones for a second, and writes the count once the
// second has passed ("<text> … repeated N times"). What is still counted when
// the connection ends is written then. Lines of other levels, and lines
// logged outside a scope, pass unchanged.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "log/Logger.hpp"

namespace comm {

class ConnectionLog {
public:
    static constexpr uint64_t kWindowMs = 1000;
    static constexpr size_t kMaxTexts = 512; // distinct texts followed at once (all 256 bytes of a type field fit)

    ConnectionLog() = default;
    ~ConnectionLog() { flush(); }
    ConnectionLog(const ConnectionLog &) = delete;
    ConnectionLog &operator=(const ConnectionLog &) = delete;

    // Makes a connection's log the current one of this thread while it lives.
    class Scope {
    public:
        explicit Scope(ConnectionLog &log);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        ConnectionLog *m_previous;
    };
    static ConnectionLog *current();

    // What to write for one warning or error text at nowMs: the text itself,
    // nothing (counted), or the text with the count of the ones held back.
    struct Decision {
        bool write = false;
        size_t repeated = 0; // > 0: write "<text> … repeated <repeated> times"
    };
    Decision admit(int level, const std::string &text, uint64_t nowMs);

    // Writes the counts still held back.
    void flush();

    static std::string summary(const std::string &text, size_t repeated);

private:
    struct Entry {
        int level;
        std::string text;
        uint64_t writtenMs;
        size_t held;
    };
    void writeHeld(const Entry &e);

    std::vector<Entry> m_entries;
};

// The process logger of the service: forwards every line to the real sink
// and applies the current connection's limit to warnings and errors.
class RepeatLimitedLogger final : public orvex::log::Logger {
public:
    explicit RepeatLimitedLogger(std::shared_ptr<orvex::log::Logger> sink);
    ~RepeatLimitedLogger() override { uninstall(); }
    // No lock of its own: a connection's log belongs to the thread that
    // holds its scope, and the sink frees its own in a forked child.
    void print(const std::string &line, int level) override;

private:
    std::shared_ptr<orvex::log::Logger> m_sink;
};

} // namespace comm
