// The Vorn F build of the device application: it reads the board-type file
// the other build writes and runs with the model-F I/O board.
#include "app/app_run.hpp"

#include "gui/gui.hpp"

#include <command/cmd_types.hpp>

const app_model_t app_modelF = {
    .name = "Vorn_F",
    .displayName = "Vorn F",
    .boardTypeText = "eVORNMCU_Type_F",
    .mcuBoardType = 3,
    .deviceId = "vorn-f",
    .deviceType = eCmd_deviceType_VORN_F,
    .otherDeviceType = eCmd_deviceType_VORN_U,
    .boardTypeRole = app_boardTypeRole_e::reader,
    .ioBoardType = 1,
    .otherIoBoardType = 2,
    .panelPages = GUI_pagesF,
};
