// hwtest_u: the model-U hardware test application of the production line.
// The same spine and parts as hwtest_f, built over the model-U libraries;
// this build asks the board MCU for the board type and tells hwtest_f
// through the board-type file.
#include "hwtest_parts.hpp"
#include "testapp/tapp_app.hpp"

#include "testapp/tcmd_values.hpp"
#include "testapp/tprop_store.hpp"
#include "utilities/StandardDescriptors.hpp"

#include <cstdio>

int main(int argc, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    static char stdoutBuffer[8192];
    std::setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer);
    tapp_parts_t parts{};
    parts.modelName = "Vorn_U";
    parts.boardDisplay = "Vorn U";
    parts.boardTypeText = "eVORNMCU_Type_U";
    parts.mcuBoardType = 1;
    parts.detectsBoard = true;
    parts.settingsLayout = TPROP_SETTINGS_LAYOUT;
    parts.ioBoardType = 2;
    parts.otherIoBoardType = 1;
    parts.deviceType = eCmd_deviceType_VORN_U;
    parts.otherDeviceType = eCmd_deviceType_VORN_F;
    // Pins 12..23 are the type-2 board's 12 outputs, 0..11 its 12 inputs.
    parts.gpioDirection = 0x00FFF000;
    hwtest_fillParts(parts);
    tapp_main(argc, argv, parts);
}
