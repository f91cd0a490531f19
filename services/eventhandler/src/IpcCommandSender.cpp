// The command sender over the process's IPC client, kept apart from the
// command library's headers (their result-flag names collide with the IPC
// client's).

#include "eventhandler/Actions.hpp"
#include "eventhandler/Service.hpp"

#include "ipc/Service.hpp"

#include <cstring>
#include <unistd.h>

namespace evt {

uint32_t IpcCommandSender::send(const uint8_t *message, uint32_t length) {
    ipc::Service *service = ipc::Service::instance();
    if (service == nullptr) {
        return 256;
    }
    if (length > IPC_PAYLOAD_MAX) {
        return 16;
    }
    ipc_msg_t msg = ipc_controlMsg(eIpcMsg_data);
    msg.length = length;
    std::memcpy(msg.payload, message, length);
    msg.source = service->address();
    msg.destination = 0; // to everybody; the command header names the device
    return uint32_t(ipc::Service::send(msg));
}

} // namespace evt

namespace evt {

uint32_t IpcOutbox::send(const uint8_t *message, uint32_t length, const ipc_msg_t *request) {
    return uint32_t(ipc::Service::send(message, length, request));
}

void IpcOutbox::setAddress(uint32_t product, uint16_t index) {
    ipc::Service::setAddress((IpcAddress(product) << 16) | index);
}

int ipcStart(uint32_t product, uint16_t index, RawMessageHandler onMessage) {
    const int r =
        service_start((IpcAddress(product) << 16) | index, "/var/run/ipc.pid",
                      [onMessage](const ipc_msg_t &msg) { onMessage(msg.type, msg.payload, msg.length, &msg); });
    // What start-up sends next (the address announcement) needs the pair:
    // wait for it a little, then go on without.
    for (int waited = 0; r == 0 && waited < 2000 && !ipc::Service::instance()->isOpen(); waited += 10) {
        usleep(10000);
    }
    return r;
}

void ipcStop() {
    service_stop();
}

} // namespace evt
