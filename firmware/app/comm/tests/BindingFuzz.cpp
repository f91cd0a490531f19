// Fuzz target: any bytes as a received IPC message (binary or text, chosen by
// the first byte) through the application's binding into the Vorn F property
// model. Every message that leaves must fit one IPC payload and hold whole
// records; the process must not crash.
#include "app/app_context.hpp"
#include "app/app_host.hpp"
#include "app/callbacks.hpp"
#include "app/ipc_comm.hpp"
#include "app/live.hpp"
#include "app/settings_state.hpp"
#include "properties/Defaults.hpp"
#include "properties/PropertyHost.hpp"
#include "properties/set/Callbacks.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Logger.hpp>

#include <cstdlib>
#include <cstring>

namespace {

class CheckingTransport : public IpcTransport {
public:
    int send(const ipc_msg_t &msg) override {
        if (msg.length > IPC_PAYLOAD_MAX)
            std::abort();
        if (msg.type == eIpcMsg_data) {
            if (msg.length < eCmd_msgOffset_max)
                std::abort();
            const uint8_t *cursor = msg.payload + eCmd_msgOffset_max;
            uint32_t remaining = msg.length - eCmd_msgOffset_max;
            cmd_record_t record;
            while (remaining > 0 && cmd_readRecord(&cursor, &remaining, &record) == eErr_flag_ok) {
            }
            if (remaining != 0)
                std::abort();
        }
        return 0;
    }
    IpcAddress ownAddress() const override { return (IpcAddress(0x1160401) << 16) | 1; }
};

bool setUp() {
    orvex::log::setLogger(nullptr);
    settings_stateInit();
    prop_installCallbacks();
    prop_installLiveCallbacks();
    properties_setHost(&app_host());
    settings_setDefault();
    prop_hwApply = false;
    settings_state = eSettings_valid;
    App_Hdlr.app_running = true;
    static CheckingTransport transport;
    ipccomm_setTransport(&transport);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = setUp();
    (void)ready;
    if (size == 0)
        return 0;
    ipc_msg_t msg{};
    msg.type = (data[0] & 1) != 0 ? eIpcMsg_text : eIpcMsg_data;
    msg.source = 0x0001000000000000ULL;
    const size_t len = std::min<size_t>(size - 1, IPC_PAYLOAD_MAX);
    std::memcpy(msg.payload, data + 1, len);
    // A lying length is cut to the payload by the binding.
    msg.length = (data[0] & 2) != 0 ? 0xFFFFFFFFu : uint32_t(len);
    ipccomm_onMessage(msg);
    return 0;
}
