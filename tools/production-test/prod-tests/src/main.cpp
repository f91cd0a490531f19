// Vorn_prod_tests: the production test program of the Vorn boards.
#include <cstdio>
#include <cstring>

#include "App.hpp"
#include "LayerBoard.hpp"
#include "LayerSuite.hpp"
#include "app_menu.hpp"
#include "prodcommon/Clock.hpp"
#include "prodcommon/Info.hpp"
#include "prodcommon/InstanceLock.hpp"
#include "prodcommon/Marker.hpp"
#include "prodcommon/Services.hpp"
#include "prodcommon/StopFlag.hpp"
#include "utilities/StandardDescriptors.hpp"

namespace {

InstanceLock g_lock;
App_Handler_t g_app;
LayerBoard g_board(g_app);

// Runs once when the program ends after it took the lock.
void exit_handler() {
    std::fputs("\nexit application\n", stdout);
    std::fflush(stdout);
    g_board.ioPowerOff();
    TSTAU_audio_brooklyn_file();
    g_board.stopPanel();
    g_lock.release();
}

} // namespace

App_Handler_t &App_Hdlr() {
    return g_app;
}

int main(int argc, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    prod_installSignalHandlers();
    prod_useSteppedWaitsFromEnvironment();
    bool unlockSerial = false;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        info_printVersion(*INFO_GetApplicationInfo());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--serial") == 0)
        unlockSerial = true;
    // An instance that does not get the lock has taken nothing.
    if (g_lock.acquire(argv[0]) != InstanceLock::result_e::locked)
        return 1;
    prod_setExitSteps(exit_handler);
    prod_exitIfStopRequested();
    if (!console_start_stop_app(eApp_stop, eTypeApp_main_app))
        prod_exit(1);
    g_app = App_Handler_t{};
    g_app.unlock_set_serialNbr = unlockSerial ? eTrue : eFalse;
    if (!g_board.bringUp())
        prod_exit(1);
    LayerSuite suite(g_app);
    menu_init(g_board, suite);
    g_board.ioPowerOff();
    menu_head();
    prod_exit(0);
}
