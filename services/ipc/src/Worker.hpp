#pragma once
// The "IPC" worker thread: repeated passes of the hub while it runs.
#include <string>

#include "Hub.hpp"
#include "utilities/Thread.hpp"

namespace hub {

class Worker {
public:
    // pidFilePath: the hub's pid file below the root folder; the worker
    // holds a shared lock on it while it runs, so no second writer gets in.
    Worker(Hub &hub, std::string pidFilePath);
    ~Worker();

    bool start();
    void stop();

private:
    static void *body(Thread *thread);

    Hub &m_hub;
    std::string m_pidFilePath;
    Thread m_thread;
};

} // namespace hub
