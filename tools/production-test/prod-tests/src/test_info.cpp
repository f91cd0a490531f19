/*
 * Prints the program's record and the type, version, MAC and serial strings of the I/O and MPU
 * boards as one framed table on the console. The board strings are gathered into local buffers
 * before the screen is cleared, then printed in order. The report judges nothing: it waits for the
 * operator and returns true in every case.
 */
#include "test_info.hpp"

#include <cstdio>
#include <string>

#include "prodcommon/Console.hpp"
#include "prodcommon/Info.hpp"
#include "prodlayers/daibrd.hpp"
#include "prodlayers/monitor_mcu.hpp"

namespace {

// Copies a fixed-size text field that may fill its array with no terminator: the length stops at
// the first zero byte or at size, so a full 4-byte field gives 4 characters and no byte beyond it
// is read.
std::string text(const char *field, size_t size) {
    size_t length = 0;
    while (length < size && field[length])
        ++length;
    return std::string(field, length);
}

} // namespace

bool TEST_board_info(App_Handler_t *app) {
    const info_prod_t &info = *INFO_GetApplicationInfo();
    const DAIBRD_Handler_t &io = app->audio.audioPorts.daiBoard;
    const VORNMONMCU_Handler_t &mcu = app->audio.mon_mcu;
    char ioType[8] = "", ioHw[16] = "", ioFw[10] = "";
    DAIBRD_Get_HW_IO_TypeString(&io, ioType);
    DAIBRD_Get_HW_IO_VersionString(&io, ioHw);
    DAIBRD_Get_FW_IO_VersionString(&io, ioFw);
    // These calls are given no buffer size, so each array must hold the longest text its call
    // writes, with the terminator; six hex pairs with separators make 17 characters, hence 18 for
    // mac.
    char mcuType[8] = "", mcuHw[12] = "", mcuFw[10] = "", mac[18] = "", serial[24] = "";
    VORNMONMCU_Get_HW_MCU_TypeString(&mcu, mcuType);
    VORNMONMCU_Get_HW_MCU_VersionString(&mcu, mcuHw);
    VORNMONMCU_Get_FW_MCU_VersionString(&mcu, mcuFw);
    VORNMONMCU_Get_HW_MCU_MACString(&mcu, mac);
    VORNMONMCU_Get_HW_MCU_SNString(&mcu, serial);

    console_clear();
    const std::string stars(43, '*');
    std::printf("%s\n", stars.c_str());
    std::printf("***          %s\t\t\t***\n", text(info.manufacturer, sizeof info.manufacturer).c_str());
    std::fputs("*** \t\t\t\t\t***\n", stdout);
    std::fputs("*** \t\t\t\t\t***\n", stdout);
    std::printf("*** FW name    : %s\t***\n", text(info.productName, sizeof info.productName).c_str());
    std::printf("*** FW version : V%d.%d.%d\t\t\t***\n", info.prodVersion.major, info.prodVersion.minor,
                info.prodVersion.patch);
    std::printf("*** Build date : %s\t\t***\n", text(info.buildTime.date, sizeof info.buildTime.date).c_str());
    std::printf("*** Build time : %s\t\t***\n", text(info.buildTime.time, sizeof info.buildTime.time).c_str());
    std::fputs("*** \t\t\t\t\t***\n", stdout);
    std::fputs("*** I/O board\t\t\t\t***\n", stdout);
    std::printf("*** HW type    : %s\t\t***\n", ioType);
    std::printf("*** HW version : %s\t\t***\n", ioHw);
    std::printf("*** FW version : %s\t\t***\n", ioFw);
    std::fputs("*** \t\t\t\t\t***\n", stdout);
    std::fputs("*** MPU board\t\t\t\t***\n", stdout);
    // The space after absent makes both words seven characters, so the right border stays in
    // place.
    std::printf("*** BrookLyn   : %s\t\t***\n", app->IsBrookLyn_Present ? "present" : "absent ");
    std::printf("*** HW type    : %s\t\t\t***\n", mcuType);
    std::printf("*** HW version : %s\t\t\t***\n", mcuHw);
    std::printf("*** MCU FW ver : %s\t\t***\n", mcuFw);
    std::printf("*** MAC        : %s\t***\n", mac);
    std::printf("*** SN         : %s\t\t***\n", serial);
    std::printf("%s\n", stars.c_str());
    std::fputs("\n***   Press Q   ***\n", stdout);
    std::fflush(stdout);
    console_waitForQ();
    return true;
}
