#pragma once
// The memory of all POSIX message queues of a user is limited machine-wide
// (RLIMIT_MSGQUEUE, 819200 bytes, across IPC namespaces), and one hub's set
// of queues takes most of it. Each test runs in its own namespace under a
// user id of its own (scripts/ipc-ns-run), but other programs of the same
// user may hold queues for a while: a test waits until a hub's worth of
// queues can be created.
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mqueue.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ipc/Message.hpp"

namespace ipctest {

// True once 22 queues like the hub's could be created (they are removed
// again); false after limitMs of "Too many open files".
inline bool waitForQueueMemory(int limitMs = 60000) {
    for (int waited = 0;; waited += 100) {
        std::vector<std::string> made;
        bool ok = true;
        for (uint32_t i = 0; i < 2 * IPC_PAIR_COUNT && ok; ++i) {
            const std::string name = "/ipc_probe_" + std::to_string(getpid()) + "_" + std::to_string(i);
            mq_attr attr{};
            attr.mq_maxmsg = IPC_QUEUE_DEPTH;
            attr.mq_msgsize = IPC_MSG_MAX;
            const mqd_t fd = mq_open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600, &attr);
            if (fd < 0) {
                ok = false;
                break;
            }
            mq_close(fd);
            made.push_back(name);
        }
        for (const std::string &name : made)
            mq_unlink(name.c_str());
        if (ok)
            return true;
        if (errno != EMFILE || waited >= limitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace ipctest
