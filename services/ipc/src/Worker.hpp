#pragma once
// The "IPC" worker thread: repeated passes of the hub while it runs.
#include "Hub.hpp"
#include "utilities/Thread.hpp"

namespace hub {

class Worker {
public:
    explicit Worker(Hub &hub);
    ~Worker();

    bool start();
    void stop();

private:
    static void *body(Thread *thread);

    Hub &m_hub;
    Thread m_thread;
};

} // namespace hub
