#include "log/Log.hpp"

#include <atomic>
#include <cstdio>
#include <vector>

#include "Line.hpp"
#include "log/RepeatBound.hpp"

using orvex::log::Level;
using orvex::log::LineRef;

namespace {
constexpr size_t kTextSize = 256;

// Writes one line, through the process's bound of repeated lines unless
// `site` is null (a program's own broken precondition is always written).
void emit(orvex::log::Logger &logger, const void *site, int level, const char *text) {
    if (site == nullptr || level < 0 || level >= Level::kNone) {
        logger.log(level, text);
        return;
    }
    std::vector<orvex::log::RepeatBound::Line> out;
    orvex::log::processBound().admit(site, level, text, orvex::log::clockMs(), out);
    for (const auto &line : out)
        logger.log(line.level, line.text.c_str());
}
// A line the current logger may write. Out of line, so that the front-end
// of a line that is filtered out sets up nothing for it.
[[gnu::noinline]] void writeLine(int level, const char *fmt, va_list args) {
    // A signal handler that interrupted this thread inside the library: no
    // lock, no allocation.
    if (orvex::log::InsideLog::here()) {
        orvex::log::dropInsideLog();
        return;
    }
    const orvex::log::InsideLog inside;
    const LineRef logger;
    if (!logger || level > logger->threshold())
        return;
    char text[kTextSize];
    std::vsnprintf(text, sizeof text, fmt, args);
    // The format stands for the call site.
    emit(*logger, fmt, level, text);
}
} // namespace

void log_vmessage(int level, const char *fmt, va_list args) {
    // A line the logger filters out costs one load: no lock, no reference,
    // no formatting.
    if (level > orvex::log::admittedLevel())
        return;
    writeLine(level, fmt, args);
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

namespace {
void assertReport(const void *site, const char *condition, const char *file, int line) {
    if (Level::kError > orvex::log::admittedLevel())
        return;
    if (orvex::log::InsideLog::here()) {
        orvex::log::dropInsideLog();
        return;
    }
    const orvex::log::InsideLog inside;
    const LineRef logger;
    if (!logger || Level::kError > logger->threshold())
        return;
    char text[kTextSize];
    if (g_assertStyle.load() == lib_assertStyle_e::monitor)
        std::snprintf(text, sizeof text, "%s\n %s:%d", condition, file, line);
    else
        std::snprintf(text, sizeof text, "%s in %s line %d", condition, file, line);
    emit(*logger, site, Level::kError, text);
}
} // namespace

void lib_assertFailed(const char *condition, const char *file, int line) {
    assertReport(nullptr, condition, file, line);
}

void lib_assertInputFailed(const char *condition, const char *file, int line) {
    // The source file stands for the call site; the condition tells the checks apart.
    assertReport(file, condition, file, line);
}

void lib_assertPrint(const char *condition, const char *file, int line) {
    std::printf("ASSERT failed: %s\n           in: %s:%d\n", condition, file, line);
}
