#include "log/Log.hpp"

#include <atomic>
#include <cstdio>

using orvex::log::Level;

namespace {
constexpr size_t kTextSize = 256;
}

void log_vmessage(int level, const char *fmt, va_list args) {
    auto logger = orvex::log::currentLogger();
    // A line the logger filters out is not even formatted.
    if (!logger || level > logger->threshold())
        return;
    char text[kTextSize];
    std::vsnprintf(text, sizeof text, fmt, args);
    logger->log(level, text);
}

#define ORVEX_LOG_FRONT_END(name, level)                                                                               \
    void name(const char *fmt, ...) {                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, fmt);                                                                                           \
        log_vmessage(level, fmt, args);                                                                                \
        va_end(args);                                                                                                  \
    }

ORVEX_LOG_FRONT_END(log_critical, Level::kCritical)
ORVEX_LOG_FRONT_END(log_error, Level::kError)
ORVEX_LOG_FRONT_END(log_warning, Level::kWarning)
ORVEX_LOG_FRONT_END(log_notice, Level::kNotice)
ORVEX_LOG_FRONT_END(log_info, Level::kInfo)
ORVEX_LOG_FRONT_END(log_debug, Level::kDebug)

void log_message(int level, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    log_vmessage(level, fmt, args);
    va_end(args);
}

void log_printf(int level, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    log_vmessage(level, fmt, args);
    va_end(args);
}

namespace {
std::atomic<lib_assertStyle_e> g_assertStyle{lib_assertStyle_e::standard};
}

void lib_setAssertStyle(lib_assertStyle_e style) {
    g_assertStyle.store(style);
}

void lib_assertFailed(const char *condition, const char *file, int line) {
    if (g_assertStyle.load() == lib_assertStyle_e::monitor)
        log_error("%s\n %s:%d", condition, file, line);
    else
        log_error("%s in %s line %d", condition, file, line);
}

void lib_assertPrint(const char *condition, const char *file, int line) {
    std::printf("ASSERT failed: %s\n           in: %s:%d\n", condition, file, line);
}
