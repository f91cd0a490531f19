// The responder's IPC side, kept apart from the command library's headers.
#include "ipc/Service.hpp"

namespace ipc {
int service_send(const uint8_t *payload, uint32_t length, const ipc_msg_t *request, uint32_t type) {
    return Service::send(payload, length, request, type);
}
} // namespace ipc

int responder_start(IpcAddress address, void (*onMessage)(const ipc_msg_t &)) {
    return service_start(address, "/var/run/ipc.pid", [onMessage](const ipc_msg_t &msg) { onMessage(msg); });
}

void responder_stop() {
    service_stop();
}
