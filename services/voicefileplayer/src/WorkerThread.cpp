#include "voicefileplayer/WorkerThread.hpp"

namespace vfp {

WorkerThread::WorkerThread(const char *name) {
    thrd_setName(&m_thread, name);
}

WorkerThread::~WorkerThread() {
    join();
}

bool WorkerThread::start(std::function<void()> body) {
    if (m_started)
        return false;
    m_body = std::move(body);
    m_started = Thread::start(m_thread, &WorkerThread::run, this) == 0;
    return m_started;
}

void WorkerThread::join() {
    if (!m_started)
        return;
    // The body leaves `running` set, so the wrapper joins it rather than
    // taking it for a thread that never ran.
    Thread::stop(m_thread);
    m_started = false;
}

void *WorkerThread::run(Thread *thread) {
    thread->running.store(1);
    static_cast<WorkerThread *>(thread->arg)->m_body();
    return nullptr;
}

} // namespace vfp
