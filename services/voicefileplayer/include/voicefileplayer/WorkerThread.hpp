#pragma once
// A joinable thread of the service started through the thread wrapper under
// its own name. The body runs once; join() waits for it to end.
#include <utilities/Thread.hpp>

#include <functional>

namespace vfp {

class WorkerThread {
public:
    explicit WorkerThread(const char *name);
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    /// Starts body on the thread; false when the thread could not be created.
    bool start(std::function<void()> body);
    /// Waits for the body to end (nothing when it never started or was joined).
    void join();
    bool started() const { return m_started; }

private:
    static void *run(Thread *thread);

    Thread m_thread;
    std::function<void()> m_body;
    bool m_started = false;
};

} // namespace vfp
