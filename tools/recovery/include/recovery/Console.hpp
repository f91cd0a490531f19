#pragma once
// The tool's console: every line it prints goes to standard output through
// here, flushed at once, so lines of the three threads never interleave
// within a line and tests can read what was printed.
#include <functional>
#include <string>

namespace recovery {

// printf-like; the text is printed as it stands (no line end added).
void rec_print(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Replaces standard output (tests); an empty function restores it.
void rec_setConsoleSink(std::function<void(const std::string &)> sink);

} // namespace recovery
