#pragma once
#include <sys/types.h>

#include "utilities/Path.hpp"

namespace ipc {

// The process id in the hub's pid file (already below the root folder) when
// it is a positive decimal number naming a live process; 0 otherwise.
pid_t readServerPid(const Path &pidFile);
// The process id the pid file names, live or not; 0 when it cannot be read
// or holds no positive decimal number.
pid_t readNamedPid(const Path &pidFile);

// Whether a process with this id runs: one that ended and was not reaped yet
// (a zombie) does not. Never asks about ids of 0 or less,
// which would address process groups and always "exist".
bool processAlive(pid_t pid);

// Whether process pid shares this process's IPC namespace, where the queues
// live. A hub of another namespace (another run over the same root folder)
// is not this process's hub, though its pid file is the same. True when the
// two cannot be compared (a process of another user, no /proc): only a
// positive sign counts.
bool inOwnIpcNamespace(pid_t pid);

} // namespace ipc
