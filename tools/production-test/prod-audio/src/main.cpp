// Vorn_prod_audio: the audio test menu of the production line.
#include <cstdio>
#include <cstring>

#include "app_menu.hpp"
#include "prodcommon/Clock.hpp"
#include "prodcommon/Info.hpp"
#include "prodcommon/InstanceLock.hpp"
#include "prodcommon/Services.hpp"
#include "prodcommon/StopFlag.hpp"
#include "test_audio_tests.hpp"
#include "utilities/StandardDescriptors.hpp"

namespace {

InstanceLock g_lock;

// Runs once when the program ends after it took the lock. The lock goes
// last, so a new instance never meets a restore still under way.
void exit_handler() {
    std::fputs("\nexit application\n", stdout);
    std::fflush(stdout);
    TSTAU_audio_restore_settings(false);
    TSTAU_audio_brooklyn_file();
    g_lock.release();
}

} // namespace

int main(int argc, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    prod_installSignalHandlers();
    prod_useSteppedWaitsFromEnvironment();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        info_printVersion(*INFO_GetApplicationInfo());
        return 0;
    }
    // An instance that does not get the lock has taken nothing.
    if (g_lock.acquire(argv[0]) != InstanceLock::result_e::locked)
        return 1;
    prod_setExitSteps(exit_handler);
    prod_exitIfStopRequested();
    if (!console_start_stop_app(eApp_stop, eTypeApp_main_app))
        prod_exit(1);
    menu_init();
    menu_head();
    prod_exit(0);
}
