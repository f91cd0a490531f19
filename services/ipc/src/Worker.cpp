#include "Worker.hpp"

#include "Server.hpp"

#include "log/Log.hpp"

namespace hub {

Worker::Worker(Hub &hub) : m_hub(hub) {
    thrd_setName(&m_thread, "IPC");
}

Worker::~Worker() {
    stop();
}

bool Worker::start() {
    return Thread::start(m_thread, &Worker::body, this) == 0;
}

void Worker::stop() {
    // The worker may be asleep with no time limit: the hub wakes it.
    m_hub.requestStop();
    if (m_thread.running)
        Thread::stop(m_thread);
}

void *Worker::body(Thread *thread) {
    auto *self = static_cast<Worker *>(thread->arg);
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    server_run(self->m_hub, *thread);
    thread->running = 0;
    return nullptr;
}

} // namespace hub
