// The Vorn U build of the device application: it asks the board MCU for the
// board type, publishes it in the board-type file and runs with the model-U
// I/O board.
#include "app/app_run.hpp"

#include "gui/gui.hpp"

#include <command/cmd_types.hpp>

const app_model_t app_modelU = {
    .name = "Vorn_U",
    .displayName = "Vorn U",
    .boardTypeText = "eVORNMCU_Type_U",
    .mcuBoardType = 1,
    .deviceId = "vorn-u",
    .deviceType = eCmd_deviceType_VORN_U,
    .otherDeviceType = eCmd_deviceType_VORN_F,
    .boardTypeRole = app_boardTypeRole_e::writer,
    .ioBoardType = 2,
    .otherIoBoardType = 1,
    .panelPages = GUI_pagesU,
};
