#pragma once
// printf-style log front-ends. Each call formats into a 256-byte buffer (the
// text is cut to 255 characters) and hands it to the current logger; with no
// logger installed it returns at once.
#include <cstdarg>

#include "log/Assert.hpp"
#include "log/Logger.hpp"

#define ORVEX_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

void log_message(int level, const char *fmt, ...) ORVEX_PRINTF(2, 3);
void log_vmessage(int level, const char *fmt, va_list args) ORVEX_PRINTF(2, 0);
// Same behaviour as log_message under the name some services use.
void log_printf(int level, const char *fmt, ...) ORVEX_PRINTF(2, 3);

void log_critical(const char *fmt, ...) ORVEX_PRINTF(1, 2); // 2
void log_error(const char *fmt, ...) ORVEX_PRINTF(1, 2);    // 3
void log_warning(const char *fmt, ...) ORVEX_PRINTF(1, 2);  // 4
void log_notice(const char *fmt, ...) ORVEX_PRINTF(1, 2);   // 5
void log_info(const char *fmt, ...) ORVEX_PRINTF(1, 2);     // 6
void log_debug(const char *fmt, ...) ORVEX_PRINTF(1, 2);    // 7
