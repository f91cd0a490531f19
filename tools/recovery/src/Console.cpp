/*
 * Formats printf-style text and passes it, under one mutex, to the installed sink or else to
 * stdout, so texts from several threads do not mix.
 */
#include "recovery/Console.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace recovery {

namespace {
std::mutex g_mutex;
std::function<void(const std::string &)> g_sink;
} // namespace

void rec_print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up an argument list, so it runs on the copy and leaves args fresh for the
    // second pass.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    std::lock_guard lock(g_mutex);
    // Called with the mutex held: a sink that called rec_print would deadlock.
    if (g_sink) {
        g_sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void rec_setConsoleSink(std::function<void(const std::string &)> sink) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

} // namespace recovery
