// hwtest_f: the model-F hardware test application of the production line.
// The spine (tools/testapp/app) is given the model's data and the parts of
// the program from their libraries.
#include "testapp/tapp_app.hpp"

#include "testapp/tcmd_values.hpp"
#include "testapp/tdante.hpp"
#include "testapp/tprop_publisher.hpp"
#include "testapp/tprop_store.hpp"

#include <cstdint>
#include <cstdio>

// The steps of the board, threads, writers and panel parts.
int tgpio_init();
int tio_startBoard(tapp_context_t *context);
uint32_t gpio_pollInputs(int force);
void taudio_installWriters(void (*scheduleSave)());
int front_init();
void tgui_buildPages();

int main(int argc, char **argv) {
    static char stdoutBuffer[8192];
    std::setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer);
    tapp_parts_t parts{};
    parts.modelName = "Vorn_F";
    parts.boardDisplay = "Vorn F";
    parts.boardTypeText = "eVORNMCU_Type_F";
    parts.mcuBoardType = 3;
    parts.settingsLayout = TPROP_SETTINGS_LAYOUT;
    parts.ioBoardType = 1;
    parts.otherIoBoardType = 2;
    parts.deviceType = eCmd_deviceType_VORN_F;
    parts.otherDeviceType = eCmd_deviceType_VORN_U;

    parts.gpioInit = tgpio_init;
    parts.startIoBoard = tio_startBoard;
    parts.pollInputs = gpio_pollInputs;
    parts.installWriters = taudio_installWriters;
    parts.startDante = dante_start;
    parts.frontInit = front_init;
    parts.buildPages = tgui_buildPages;

    parts.agc = taudio_agcThread;
    parts.audio = taudio_audioThread;
    parts.paging = tpage_thread;
    parts.prio = tprio_thread;
    parts.ioEvents = tio_eventThread;
    parts.monitor = tmon_thread;
    parts.network = tnet_thread;
    parts.update = tmon_updateThread;
    parts.publisher = tprop_publishThread;
    tapp_main(argc, argv, parts);
}
