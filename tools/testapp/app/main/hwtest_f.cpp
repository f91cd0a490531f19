// hwtest_f: the model-F hardware test application of the production line.
// The spine (tools/testapp/app) is given the model's data and the parts of
// the program from their libraries.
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
    parts.modelName = "Vorn_F";
    parts.boardDisplay = "Vorn F";
    parts.boardTypeText = "eVORNMCU_Type_F";
    parts.mcuBoardType = 3;
    parts.settingsLayout = TPROP_SETTINGS_LAYOUT;
    parts.ioBoardType = 1;
    parts.otherIoBoardType = 2;
    parts.deviceType = eCmd_deviceType_VORN_F;
    parts.otherDeviceType = eCmd_deviceType_VORN_U;
    hwtest_fillParts(parts);
    tapp_main(argc, argv, parts);
}
