// The service's messages leave through the IPC client.
#include "voicefileplayer/IpcSender.hpp"

#include <command/cmd_helpers.hpp>
#include <ipc/Service.hpp>

namespace vfp {

void IpcSender::send(const cmd_msg_t &msg, const ipc_msg_t *request) {
    if (ipc::Service::instance() == nullptr)
        return;
    uint8_t payload[IPC_PAYLOAD_MAX];
    uint32_t len = sizeof payload;
    if (cmd_msgSerialise(&msg, payload, &len) != 0)
        return;
    // Answers go back to the requester's queue; updates to the header's destination.
    ipc::Service::send(payload, len, msg.dstType == 0 && msg.dstIndex == 0 ? nullptr : request, eIpcMsg_data);
}

void ipcSetAddress(uint64_t address) {
    if (ipc::Service::instance() != nullptr)
        ipc::Service::setAddress(address);
}

} // namespace vfp
