#include "app/app_host.hpp"

#include "app/app_context.hpp"
#include "app/ipc_comm.hpp"
#include "app/settings_state.hpp"

bool AppHost::appRunning() const {
    return App_Hdlr.app_running.load();
}

uint32_t AppHost::send(const cmd_msg_t &msg, const ipc_msg_t *request) {
    return ipccomm_send(&msg, request);
}

void AppHost::initSendData(cmd_sendData_t *sendData) {
    prop_initSendData(sendData);
}

AppHost &app_host() {
    static AppHost host;
    return host;
}
