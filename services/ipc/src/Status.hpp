#pragma once
// The status file "/var/volatile/ipc/status": a snapshot of the table taken
// under the registry mutex, formatted and written outside it.
#include <cstdint>
#include <string>
#include <vector>

#include "ipc/Message.hpp"

namespace hub {

class Hub;

struct QueueStatus {
    IpcAddress address = 0;
    uint32_t id = 0;
    int32_t pid = 0;
    bool messagesPending = false;
    uint32_t ramBuffer = 0; // bytes in use in the send ring
    long tx = 0;            // waiting in the client-bound queue
    long rx = 0;            // waiting in the hub-bound queue
    long maximum = 0;       // depth of the client-bound queue
    uint32_t sent = 0;      // messages the client has taken
    uint32_t received = 0;
};

struct ServerStatus {
    uint32_t totalReceived = 0;
    uint32_t totalSent = 0;
    QueueStatus requestQueue;
    uint32_t waiting = 0;            // clients waiting for a pair
    std::vector<QueueStatus> active; // pairs 1..10 not free or locked, in id order
};

// Takes the snapshot (all zero when serverRunning is false).
ServerStatus server_snapshot(Hub &hub, bool serverRunning);

// The text of one pair; indent starts every line after the first.
std::string server_formatQueueStatus(const QueueStatus &status, const std::string &indent);
std::string server_formatStatus(const ServerStatus &status);

// Snapshot, text, and one whole-file write of statusPath.
void server_writeStatus(Hub &hub, bool serverRunning, const std::string &statusPath);

} // namespace hub
