// The command sender over the process's IPC client, kept apart from the
// command library's headers (their result-flag names collide with the IPC
// client's).

#include "eventhandler/Actions.hpp"

#include "ipc/Service.hpp"

#include <cstring>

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
