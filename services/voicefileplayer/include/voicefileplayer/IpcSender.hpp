#pragma once
// The sender of the running service: command messages over the IPC client.
#include "voicefileplayer/Requests.hpp"

namespace vfp {

class IpcSender : public Sender {
public:
    void send(const cmd_msg_t &msg, const ipc_msg_t *request) override;
};

} // namespace vfp
