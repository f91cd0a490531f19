// Vorn_prod_audio: the audio test menu of the production line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_menu.hpp"
#include "prodcommon/Info.hpp"
#include "prodcommon/InstanceLock.hpp"
#include "prodcommon/Services.hpp"
#include "prodcommon/StopFlag.hpp"
#include "test_audio_tests.hpp"

namespace {

InstanceLock g_lock;

// Runs once at process exit, only for an instance that took the lock.
void exit_handler() {
    if (!g_lock.isHeld())
        return;
    std::fputs("\nexit application\n", stdout);
    std::fflush(stdout);
    g_lock.release();
    TSTAU_audio_restore_settings(false);
    TSTAU_audio_brooklyn_file();
}

} // namespace

int main(int argc, char **argv) {
    std::atexit(exit_handler);
    prod_installSignalHandlers();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        info_printVersion(*INFO_GetApplicationInfo());
        return 0;
    }
    if (g_lock.acquire(argv[0]) != InstanceLock::result_e::locked)
        return 1;
    if (!console_start_stop_app(eApp_stop, eTypeApp_main_app))
        return 1;
    menu_init();
    menu_head();
    return 0;
}
