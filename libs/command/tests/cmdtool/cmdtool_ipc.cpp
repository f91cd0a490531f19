// The IPC side of `cmdtool send`, kept apart from the command library's
// headers (their result-flag names collide with the IPC client's).

#include "ipc/Service.hpp"

#include <chrono>
#include <cstdint>
#include <thread>

int cmdtool_ipcStart(uint64_t address, void (*onMessage)(uint32_t type, const uint8_t *data, uint32_t length)) {
    return service_start(address, "/var/run/ipc.pid",
                         [onMessage](const ipc_msg_t &msg) { onMessage(msg.type, msg.payload, msg.length); });
}

bool cmdtool_ipcWaitOpen(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        ipc::Service *service = ipc::Service::instance();
        if (service != nullptr && service->isOpen() && service->handle() != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int cmdtool_ipcSend(const uint8_t *message, uint32_t length) {
    return ipc::Service::send(message, length, nullptr, eIpcMsg_data);
}

void cmdtool_ipcStop() {
    service_stop();
}
