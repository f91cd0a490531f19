#pragma once
// The board's monitor MCU: register protocol over the board I2C bus, its
// interrupt processing and the device status.
//
// The MCU pulls GPIO chip 1 line 4 low while it has news; callers check the
// line and then call VORNMONMCU_Progress, which reads the interrupt status
// (register 32) and handles each cause once, with the application hooks the
// caller was given.
#include "mcu/McuAppHooks.hpp"

#include <cstdint>

constexpr uint8_t VORNMCU_I2C_BUS = 1;
constexpr uint8_t VORNMCU_I2C_ADDRESS = 0x62;
constexpr int VORNMCU_IRQ_CHIP = 1;
constexpr int VORNMCU_IRQ_LINE = 4;

enum VORNMCU_Register_e : uint8_t {
    eVORNMCU_REG_FwVersion = 6,
    eVORNMCU_REG_HwInfo = 8,
    eVORNMCU_REG_Endianness = 10,
    eVORNMCU_REG_StartupReason = 12,
    eVORNMCU_REG_PllStatus = 14,
    eVORNMCU_REG_StackStatus = 16,
    eVORNMCU_REG_Voltage = 18,
    eVORNMCU_REG_PowerSupply = 20,
    eVORNMCU_REG_VoltageStatus = 22,
    eVORNMCU_REG_CommErrors = 24,
    eVORNMCU_REG_EventCount = 26,
    eVORNMCU_REG_Event = 28,
    eVORNMCU_REG_IrqStatus = 32,
    eVORNMCU_REG_DeviceStatus = 34,
    eVORNMCU_REG_DeviceStatusSet = 35,
    eVORNMCU_REG_Mac = 38,
    eVORNMCU_REG_Serial = 40,
    eVORNMCU_REG_SerialSet = 41,
    eVORNMCU_REG_PowerButton = 42,
    eVORNMCU_REG_Restart = 45,
};

enum VORNMCU_BoardType_e : uint8_t {
    eVORNMCU_Type_U = 1,
    eVORNMCU_Type_F = 3,
    eVORNMCU_Type_NotDefined = 4,
};

enum VORNMCU_HW_Ver_e : uint32_t {
    eVORNMCU_HWVer_V1_0_2 = 0,
    eVORNMCU_HWVer_V1_0_1 = 1,
    eVORNMCU_HWVer_V1_0_0 = 2,
    eVORNMCU_HWVer_V0_3_0 = 3,
    eVORNMCU_HWVer_NotDefined = 4,
    eVORNMCU_HWVer_VER_END = 4,
    eVORNMCU_HWVer_Max = 0xFFFFFFFF,
};

enum VORNMCU_BOOT_StatM_e : uint8_t {
    eVORNMCU_BOOT_StatM_Init = 1,
    eVORNMCU_BOOT_StatM_Off = 2,
    eVORNMCU_BOOT_StatM_NormalBooting = 3,
    eVORNMCU_BOOT_StatM_RecoveryBooting = 4,
    eVORNMCU_BOOT_StatM_Operational = 5,
    eVORNMCU_BOOT_StatM_Shutdown = 6,
    eVORNMCU_BOOT_StatM_Failsafe = 7,
    eVORNMCU_BOOT_StatM_Reboot = 8,
};

#pragma pack(push, 1)
struct VORNMCU_FW_version_t {
    uint8_t major;
    uint8_t minor;
    uint8_t patch;
    uint8_t dummy;
};

struct VORNMCU_HWinfo_t {
    uint32_t version;  // VORNMCU_HW_Ver_e
    uint8_t boardType; // VORNMCU_BoardType_e
};

// The MAC as the MCU sends it: the first byte read is data5, the last data0.
union VORNMCU_MAC_u {
    struct {
        uint8_t data5, data4, data3, data2, data1, data0;
    } bytes;
    uint8_t raw[6];
};

// One event of the MCU (register 28).
struct VornMcuEvent {
    uint16_t errorCode;
    uint8_t direction; // 0 RESET, otherwise SET
    uint8_t severity;  // 0 info, 1 warning, 2 error, 3 critical, larger: not logged
    uint32_t data;
};
#pragma pack(pop)

// Monitored-voltage status bits (register 22).
union VORNMCU_status_u {
    uint16_t value;
    struct {
        uint16_t Pwr_24V_Main : 1;
        uint16_t Temperature_NTC : 1;
        uint16_t VrefADC1 : 1;
        uint16_t Temperature_MCU : 1;
        uint16_t pwr_1V1 : 1;
        uint16_t pwr_1V2 : 1;
        uint16_t pwr_1V5 : 1;
        uint16_t pwr_VDD_3V3 : 1;
        uint16_t pwr_5V0 : 1;
        uint16_t pwr_24V_FuseIO : 1;
        uint16_t pwr_24V_Volt_INA : 1;
        uint16_t pwr_24V_Curr_INA : 1;
        uint16_t reserved : 4;
    } bits;
};

// Bus callbacks: non-zero on success.
using VORNMCU_readFnc_t = int (*)(uint8_t id, uint8_t slaveAddr, uint8_t reg, uint16_t param, uint8_t *pData,
                                  uint32_t size);
using VORNMCU_writeFnc_t = int (*)(uint8_t id, uint8_t slaveAddr, uint8_t reg, const uint8_t *pData, uint32_t size);

struct VORNMCU_Handler_t {
    uint8_t id;        // I2C bus number
    uint8_t slaveAddr; // I2C address of the MCU
    int (*pFnc_init)();
    int (*pFnc_deinit)();
    void (*pFnc_error)();
    VORNMCU_readFnc_t pFnc_read;
    VORNMCU_writeFnc_t pFnc_write;
};

struct VORNMONMCU_Handler_t {
    VORNMCU_Handler_t mcu_handler;
    VORNMCU_HWinfo_t mcu_hw_info;
    VORNMCU_FW_version_t mcu_fw_version;
    VORNMCU_MAC_u MAC_ethernet;
    uint64_t serialNbr;
    uint32_t comm_error_counter;
};

// Fills a handle for the board: bus 1, address 0x62, the board I2C bus
// functions. Nothing is opened.
void VORNMCU_setupHandle(VORNMCU_Handler_t *pHdlr);

// Makes pHdlr the handle VORNMCU_get_mac reads through (nullptr forgets it).
void VORNMCU_register(VORNMCU_Handler_t *pHdlr);

// Processes one MCU interrupt: events are logged and the power button acted
// on only while hooks.appRunning(); the MCU's shutdown state calls
// hooks.shutdownByButton(). A null handle is reported and nothing is read.
void VORNMONMCU_Progress(VORNMCU_Handler_t *pHdlr, VORNMCU_AppHooks &hooks);

// Writes the device status (register 35): the write callback's result, 0
// without one or for a null handle.
int VORNMCU_set_device_status(VORNMCU_Handler_t *pHdlr, uint8_t status);

// Reads the six MAC bytes (register 38) through the registered handle into
// pMac in the order received. 0; 1024 when the read fails and 256 without a
// registered read function, pMac then holding six zero bytes.
int VORNMCU_get_mac(uint8_t *pMac);
