// The sending half of comm_dispatch. It lives apart from the text checks
// because it needs the IPC client, the checks the command library.
#include "Dispatcher.hpp"
#include "ipc/Service.hpp"
#include "log/Log.hpp"

uint32_t comm_dispatch(const client_ref_t &ref, const uint8_t *data, size_t length) {
    ipc_msg_t msg;
    uint32_t result = comm::comm_buildForward(ref, data, length, msg);
    if (result != 0)
        return result;
    if (ipc::Service::instance() == nullptr) {
        lib_assertFailed("s_service.get() != nullptr", __FILE__, __LINE__);
        return 256u;
    }
    return static_cast<uint32_t>(ipc::Service::send(msg, comm::kSendTimeoutNs));
}
