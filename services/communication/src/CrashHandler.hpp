#pragma once
// The service's crash handler (SIGSEGV): the line below with the process's
// id on standard output, then the end of the process with status 1, so the
// monitor starts it again. Only async-signal-safe calls: a crash inside the
// log library or inside malloc (a heap corruption) happens while the
// crashing thread holds their locks, and a handler that logged would wait
// for them for good, leaving the service hung instead of ended.
namespace comm {

// The text of the crash line, before the process's id.
inline constexpr const char *kCrashText = "-comm- [E]: Segmentation fault occurred in communication pid ";

// Installs the handler for SIGSEGV; a second fault inside it ends the
// process at once.
void installCrashHandler();

} // namespace comm
