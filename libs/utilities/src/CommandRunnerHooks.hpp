#pragma once
// Seams of the command runner for its own tests and benchmark: the path
// without a process descriptor (kernels before 5.3, a pidfd_open that fails
// with EMFILE or under a seccomp filter) is otherwise taken only on such a
// system.
#include <chrono>
#include <sys/types.h>

namespace orvex::command_runner {

// Opens the process descriptor of a started command: a descriptor, or -1
// with errno set.
using ProcessFdOpener = int (*)(pid_t pid);
// Replaces pidfd_open for the runs that start after it; nullptr restores it.
void setProcessFdOpener(ProcessFdOpener opener);

// Told the length of each wait that the runner, with no process descriptor,
// makes before it looks again whether the command has ended.
using EndCheckObserver = void (*)(std::chrono::microseconds step);
// nullptr: none.
void setEndCheckObserver(EndCheckObserver observer);

} // namespace orvex::command_runner
