#include "Server.hpp"

#include "ipc/Service.hpp"

namespace hub {

bool server_isRunning() {
    return ipc_serverRunning(SERVER_PID_FILE);
}

bool server_createQueues(Hub &hub) {
    return hub.createQueues();
}

void server_destroyQueues(Hub &hub) {
    hub.destroyQueues();
}

void server_resetQueue(Hub &hub, ClientQueue &queue, bool keepIncoming) {
    hub.resetQueue(queue, keepIncoming);
}

bool server_matchAddress(IpcAddress destination, IpcAddress address) {
    return ipc_matchAddress(destination, address);
}

bool server_receive(Hub &hub) {
    return hub.receive();
}

void server_run(Hub &hub, Thread &thread) {
    while (!thread.stopRequest && !hub.stopRequested()) {
        thread.running = 1;
        // Returns at once while anything can move, so a busy hub passes
        // without delay, and sleeps while nothing can.
        hub.wait(-1);
        if (hub.stopRequested())
            break;
        hub.pass();
    }
}

} // namespace hub
