#pragma once
// Seams of the command runner for its own tests and benchmark: the path
// without a process descriptor (kernels before 5.3, a pidfd_open that fails
// with EMFILE or under a seccomp filter) is otherwise taken only on such a
// system, and a failing poll of the pipe drain only at the descriptor limit
// or out of memory.
#include <chrono>
#include <poll.h>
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

// The poll(2) of the thread that reads the pipes of helpers whose commands
// have ended (PipeDrain): called from that thread, as poll is.
using DrainPoll = int (*)(pollfd *fds, nfds_t count, int timeoutMs);
// Replaces poll for the drain's waits that start after it; nullptr restores it.
void setDrainPoll(DrainPoll poll);

} // namespace orvex::command_runner
