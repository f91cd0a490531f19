// hwtest_f: the model-F hardware test application of the production line.
// The spine (tools/testapp/app) is given the model's data and the parts of
// the program from their libraries.
#include "testapp/tapp_app.hpp"
#include "testapp/tapp_mcu.hpp"

#include "audioports/aumain.hpp"
#include "dante/DanteLink.hpp"
#include "front/front.hpp"
#include "testapp/taudio_writers.hpp"
#include "testapp/tcmd_values.hpp"
#include "testapp/tdante.hpp"
#include "testapp/tgpio.hpp"
#include "testapp/tio_board.hpp"
#include "testapp/tmon_io.hpp"
#include "testapp/tmon_update.hpp"
#include "testapp/tnet.hpp"
#include "testapp/tprop_paging.hpp"
#include "testapp/tprop_publisher.hpp"
#include "testapp/tprop_store.hpp"
#include "testapp/tthreads.hpp"
#include "testgui/tgui.hpp"
#include "testgui/tgui_front.hpp"

#include <cstdio>

namespace {

void restartConverters(tapp_context_t *) {
    (void)AUMAIN_restartConverters(&tio_audio());
}

void unmuteOutputs(tapp_context_t *) {
    (void)AUMAIN_MuteOutputs(&tio_audio(), 1);
}

void muteOutputs(tapp_context_t *) {
    (void)AUMAIN_MuteOutputs(&tio_audio(), 0);
}

void installPaging() {
    tpage_installDsp(tprop_paging());
}

void prepareMonitor(tcmd_context_t *messages) {
    static tmon_io_t io;
    io.out = messages;
    io.mcuHooks = &tapp_mcuHooks();
    tmon_setIo(&io);
}

void stopPanel() {
    tgui_stopPages();
    front_stopDial();
}

} // namespace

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
    parts.resetConverters = restartConverters;
    parts.unmuteOutputs = unmuteOutputs;
    parts.muteOutputs = muteOutputs;
    parts.pollInputs = gpio_pollInputs;
    parts.installWriters = taudio_installWriters;
    parts.installPaging = installPaging;
    parts.prepareMonitor = prepareMonitor;
    parts.startDante = dante_start;
    parts.stopDante = dante_stop;
    parts.frontInit = tgui::front_init; // the test expander table and the test dial dispatcher
    parts.buildPages = tgui_buildPages;
    parts.updateRecord = tmon_prepareUpdate;
    parts.stopPanel = stopPanel;

    parts.agc = taudio_agcThread;
    parts.audio = taudio_audioThread;
    parts.paging = tpage_thread;
    parts.pagingArg = &tprop_paging();
    parts.prio = tprio_thread;
    parts.ioEvents = tio_eventThread;
    parts.monitor = tmon_thread;
    parts.network = tnet_thread;
    parts.update = tmon_updateThread;
    parts.publisher = tprop_publishThread;
    tapp_main(argc, argv, parts);
}
