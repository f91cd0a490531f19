#pragma once
// The hub's functions by the names the rest of the system uses for them: thin
// adapters over the Hub and Worker classes.
#include "Hub.hpp"
#include "ipc/Message.hpp"
#include "utilities/Thread.hpp"

namespace hub {

inline constexpr const char *SERVER_PID_FILE = "/var/run/ipc.pid";

// True when the hub's pid file names a live process.
bool server_isRunning();
// Creates pairs 0 to 10 and fills the table; false when pair 0 is missing.
bool server_createQueues(Hub &hub);
// Closes and removes every queue.
void server_destroyQueues(Hub &hub);
// Returns a pair to the free state (registry mutex held).
void server_resetQueue(Hub &hub, ClientQueue &queue, bool keepIncoming = false);
// The address rule of the routing.
bool server_matchAddress(IpcAddress destination, IpcAddress address);
// The receive step of one pass (registry mutex held); true when a message was read.
bool server_receive(Hub &hub);
// The worker's body: passes until the thread is asked to stop.
void server_run(Hub &hub, Thread &thread);

} // namespace hub
