#pragma once
// The hub's queues as an end-to-end test looks at them from outside.
#include <fcntl.h>
#include <mqueue.h>
#include <string>

#include "ipc/Message.hpp"
#include "ipc/Queue.hpp"

namespace ipctest {

// Messages waiting in the queue of that name; -1 when it cannot be opened.
inline long waitingIn(const std::string &name) {
    const mqd_t fd = mq_open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    mq_attr attr{};
    const int got = mq_getattr(fd, &attr);
    mq_close(fd);
    return got == 0 ? long(attr.mq_curmsgs) : -1;
}

// Removes all 22 queues: a hub that had to be killed leaves them (and their
// memory) behind.
inline void unlinkAllQueues() {
    for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h) {
        mq_unlink(mq::mosiName(h).c_str());
        mq_unlink(mq::misoName(h).c_str());
    }
}

} // namespace ipctest
