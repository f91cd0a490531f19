#pragma once
// The queue memory of all POSIX message queues of a user is limited
// machine-wide (RLIMIT_MSGQUEUE, 819200 bytes), also across IPC namespaces,
// and one set of the hub's queues takes most of it. Tests run beside other
// programs that create queues, so they lift the limit for themselves and the
// processes they start (root may).
#include <sys/resource.h>

namespace ipctest {

inline void liftQueueMemoryLimit() {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_MSGQUEUE, &unlimited);
}

} // namespace ipctest
