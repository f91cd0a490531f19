#pragma once
// The I/O-board (DAI board) MCU: its command set, the frames on the board SPI
// bus and the three transfer operations.
//
// Frames (SPI mode 1, 2 MHz, multiplexer value 0, one message of two
// transfers): a write sends [command, second byte] and the data; a read sends
// [command, second byte, 0, 0, 0] and clocks in the answer. The second byte is
// the data length + 2 for a whole-board write, the answer length + 5 for a
// whole-board read, and the first channel for a per-channel command (whose
// data then holds count x element size bytes). Multi-byte values are
// little-endian. Even codes read, odd codes write.
#include <cstdint>
#include <optional>

namespace daibrd {
class IoBoard;
}

constexpr uint8_t DAICMD_MAX_GPIO_CHAN = 24;
constexpr uint8_t DAIBRD_MUX = 0;
constexpr uint8_t DAIBRD_SPI_MODE = 1;
constexpr uint32_t DAIBRD_SPI_SPEED = 2000000; // the device's bus speed of the I/O board
// The bus speed of the I/O-board frames: DAIBRD_SPI_SPEED unless a program
// (the production build) sets another.
void DAIBRD_setSpiSpeed(uint32_t hz);
uint32_t DAIBRD_spiSpeed();
constexpr int DAIBRD_IRQ_CHIP = 1; // the board pulls this line low while it has news
constexpr int DAIBRD_IRQ_LINE = 15;
constexpr uint32_t DAIBRD_MAX_DATA = 64; // longest frame data either way

enum DaiCmd : uint8_t {
    eDaiCmd_FwVersion = 6,
    eDaiCmd_BoardInfo = 8,
    eDaiCmd_Endianness = 10,
    eDaiCmd_StartupReason = 12,
    eDaiCmd_PllStatus = 14,
    eDaiCmd_StackStatus = 16,
    eDaiCmd_Voltage = 18,
    eDaiCmd_VoltageStatus = 20,
    eDaiCmd_CommErrors = 22,
    eDaiCmd_CommErrorsClear = 23,
    eDaiCmd_EventCount = 24,
    eDaiCmd_Event = 26,
    eDaiCmd_DirectionGet = 30,
    eDaiCmd_DirectionSet = 31,
    eDaiCmd_EnableGet = 32,
    eDaiCmd_EnableSet = 33,
    eDaiCmd_OutputConfig = 35,
    eDaiCmd_AnalogConfig = 37,
    eDaiCmd_IntMaskGet = 38,
    eDaiCmd_IntMaskSet = 39,
    eDaiCmd_FlexRelayGet = 40,
    eDaiCmd_FlexRelaySet = 41,
    eDaiCmd_AnalogResult = 44,
    eDaiCmd_AnalogVoltage = 46,
    eDaiCmd_DigitalInputs = 48,
    eDaiCmd_OutputGet = 50,
    eDaiCmd_OutputSet = 51,
    eDaiCmd_IntStatus = 52,
    eDaiCmd_AnalogIntInputs = 56,
};

// One command as data: its data length (per channel for per-channel commands).
struct DaiCmdInfo {
    DaiCmd code;
    bool write;
    bool perChannel;
    uint8_t length; // bytes of data, or bytes per channel
};

// The command's entry; nullopt for a code outside the set.
std::optional<DaiCmdInfo> DAICMD_info(uint8_t code);

enum DAIBRD_BoardType_e : uint8_t {
    eDAIBRD_Board_NotDefined = 0,
    eDAIBRD_Board_F = 1, // 24 channels, each input or output
    eDAIBRD_Board_U = 2, // channels 0 to 11 inputs, 12 to 23 outputs
};

enum DAIBRD_HW_Ver_e : uint8_t {
    eDAIBRD_NotDefined = 0,
    eDAIBRD_V1_0_0 = 1,
    eDAIBRD_V2_0_0 = 2,
    eDAIBRD_V0_1_0 = 3,
    eDAIBRD_V0_2_0,
    eDAIBRD_V0_2_1,
    eDAIBRD_V0_2_2,
    eDAIBRD_V0_3_0,
    eDAIBRD_V0_3_1,
    eDAIBRD_V0_3_2,
    eDAIBRD_V0_4_0,
    eDAIBRD_V0_4_1,
    eDAIBRD_V0_4_2,
    eDAIBRD_V0_5_0,
    eDAIBRD_V0_5_1 = 14,
    eDAIBRD_VER_END = 15,
};

enum eDAIBRD_STARTUP_Reason_e : uint8_t {
    eDAIBRD_STARTUP_Unknown = 0,
    eDAIBRD_STARTUP_HW_Reset = 1,
    eDAIBRD_STARTUP_SoftReset = 2,
    eDAIBRD_STARTUP_WDG_Reset = 3,
    eDAIBRD_STARTUP_LowPWR_Reset = 4,
    eDAIBRD_STARTUP_OptionBytes_Reset = 5,
    eDAIBRD_STARTUP_POR_Reset = 6,
};

#pragma pack(push, 1)
struct DAIBRD_prod_version_t {
    uint8_t major;
    uint8_t minor;
    uint8_t patch;
    uint8_t dummy;
};

struct DAIBRD_BoardInfo_t {
    uint8_t boardType; // DAIBRD_BoardType_e
    uint8_t HWversion; // DAIBRD_HW_Ver_e
};
#pragma pack(pop)

// Interrupt status and interrupt enable mask (commands 52, 38, 39).
union DAIBRD_INT_status_u {
    uint16_t value;
    struct {
        uint16_t startUp : 1;
        uint16_t paramsSaved : 1;
        uint16_t GPIO_Inp_Changed : 1;
        uint16_t mainVoltages : 1;
        uint16_t internalVoltage : 1;
        uint16_t softWare : 1;
        uint16_t hardware : 1;
        uint16_t defaultParams : 1;
        uint16_t internalTemp : 1;
        uint16_t event : 1;
        uint16_t paramsIncorrect : 1;
        uint16_t GPIO_AnaInp_Changed : 1;
        uint16_t reserved : 4;
    } bits;
};

struct DAIBRD_Handler_t {
    uint8_t deviceNr;
    uint8_t txBuffer[DAIBRD_MAX_DATA];
    uint8_t rxBuffer[DAIBRD_MAX_DATA];
    DAIBRD_prod_version_t fwBrdVersion;
    DAIBRD_BoardInfo_t hwBrdVersion; // its boardType is the board type of the GPIO channels
    eDAIBRD_STARTUP_Reason_e startUpStatus;
    DAIBRD_INT_status_u intStatus;
    // The board's GPIO channels, made by the application once the board type
    // is known (null until then); the I/O-board event thread scans through them.
    daibrd::IoBoard *gpio;
};

// Write frame with the given second byte: 1 when sent, 0 on failure. A
// per-channel command whose first channel plus count passes 24, a command
// outside the set, a read code, or more than 64 data bytes is refused
// without a transfer.
int BSPSPI_DAIBRD_Transmit(uint8_t command, uint8_t secondByte, const void *data, uint32_t length);

// Write frame with second byte length + 2: 0 when sent, 1 on failure.
int DAIBRD_Transmit(uint8_t command, const void *data, uint32_t length);

// Read frame: length bytes of the answer into buffer. 1 when read, 0 on
// failure (buffer untouched). Refused like the transmit above.
int BSPSPI_DAIBRD_Receive(uint8_t command, uint8_t secondByte, void *buffer, uint32_t length);

// Little-endian helpers of the channel words and 16-bit fields.
inline uint32_t daibrd_le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void daibrd_putLe32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void daibrd_putLe16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
