/*
 * Connects the audio and board MCU code to the application: the host forwards locking, publish
 * checks and load figures to the settings and property code, while the hooks refer to the
 * context's run and exit flags.
 */
#include "app/audio_links.hpp"

#include "app/app_context.hpp"
#include "app/notify_load.hpp"
#include "app/settings_state.hpp"

void AppAudioHost::lock() {
    pthread_mutex_lock(&settings_mutex);
}

void AppAudioHost::unlock() {
    pthread_mutex_unlock(&settings_mutex);
}

// The valid bit alone is not enough: a snapshot being applied also blocks publishing.
bool AppAudioHost::publishAllowed() const {
    return (settings_state.load() & eSettings_valid) != 0 && !snapshot_applying.load();
}

void AppAudioHost::initSendData(cmd_sendData_t *sendData) {
    prop_initSendData(sendData);
}

void AppAudioHost::notifyLoad(const audio_load_t &load) {
    const app_load_t figures{load.core1, load.core2, load.arm};
    prop_notifyLoad(&figures);
}

AppAudioHost &app_audioHost() {
    static AppAudioHost host;
    return host;
}

VORNMCU_AppHooks &app_mcuHooks() {
    // The context is one global record that app_resetContext clears in
    // place, so the references stay valid for the process.
    static VORNMCU_FlagHooks hooks(App_Hdlr.app_running, App_Hdlr.stop, App_Hdlr.shutdownRequest,
                                   App_Hdlr.exitByButton);
    return hooks;
}
