// The I/O-board command frames over the board SPI bus.
#include "daibrd/dai_cmd.hpp"

#include "bsp/bsp_spi.hpp"
#include "hal/Check.hpp"
#include "log/Log.hpp"

#include <atomic>
#include <cstring>

namespace {

// Builds the board's command frames and sends each as one SPI transfer. Reads and writes first
// pass frameAllowed, which checks them against kCommands, so a refused frame never reaches the
// bus. BSPSPI_DAIBRD_Transmit and BSPSPI_DAIBRD_Receive return 1 on success and 0 on refusal or
// failure, while DAIBRD_Transmit returns 0 on success and 1 otherwise. The speed is loaded anew
// for each transfer, so a change applies from the next frame.
std::atomic<uint32_t> g_speed{DAIBRD_SPI_SPEED};

// Each entry gives the code, whether it is a write, whether the second byte is a channel, and the
// data length, which for a per-channel command is that of one channel.
constexpr DaiCmdInfo kCommands[] = {
    {eDaiCmd_FwVersion, false, false, 4},       {eDaiCmd_BoardInfo, false, false, 2},
    {eDaiCmd_Endianness, false, false, 4},      {eDaiCmd_StartupReason, false, false, 1},
    {eDaiCmd_PllStatus, false, false, 1},       {eDaiCmd_StackStatus, false, false, 1},
    {eDaiCmd_Voltage, false, true, 4},          {eDaiCmd_VoltageStatus, false, false, 2},
    {eDaiCmd_CommErrors, false, false, 6},      {eDaiCmd_CommErrorsClear, true, false, 0},
    {eDaiCmd_EventCount, false, false, 4},      {eDaiCmd_Event, false, false, 8},
    {eDaiCmd_DirectionGet, false, false, 4},    {eDaiCmd_DirectionSet, true, false, 4},
    {eDaiCmd_EnableGet, false, false, 4},       {eDaiCmd_EnableSet, true, false, 4},
    {eDaiCmd_OutputConfig, true, true, 5},      {eDaiCmd_AnalogConfig, true, true, 15},
    {eDaiCmd_IntMaskGet, false, false, 2},      {eDaiCmd_IntMaskSet, true, false, 2},
    {eDaiCmd_FlexRelayGet, false, false, 1},    {eDaiCmd_FlexRelaySet, true, false, 1},
    {eDaiCmd_AnalogResult, false, true, 2},     {eDaiCmd_AnalogVoltage, false, true, 2},
    {eDaiCmd_DigitalInputs, false, false, 4},   {eDaiCmd_OutputGet, false, false, 4},
    {eDaiCmd_OutputSet, true, false, 4},        {eDaiCmd_IntStatus, false, false, 2},
    {eDaiCmd_AnalogIntInputs, false, false, 4},
};

// Whether a frame of this command, second byte and length may go out.
bool frameAllowed(uint8_t command, uint8_t secondByte, uint32_t length, bool write) {
    auto info = DAICMD_info(command);
    if (!HAL_CHECK(info.has_value() && info->write == write, "DaiCmd valid"))
        return false;
    // Must precede the rounding below, which could otherwise wrap, and keeps an answer inside the
    // receive buffer.
    if (!HAL_CHECK(length <= DAIBRD_MAX_DATA, "len <= DAIBRD_MAX_DATA"))
        return false;
    if (info->perChannel) {
        // Rounds up, so a partly covered channel counts. Four bytes of eDaiCmd_AnalogResult span
        // two channels: from channel 22 the sum is 24 and passes, from 23 it is 25 and is refused.
        uint32_t count = info->length ? (length + info->length - 1) / info->length : 0;
        if (!HAL_CHECK(uint32_t(secondByte) + count <= DAICMD_MAX_GPIO_CHAN, "channels <= DAICMD_MAX_GPIO_CHAN"))
            return false;
    }
    return true;
}

} // namespace

void DAIBRD_setSpiSpeed(uint32_t hz) {
    g_speed = hz;
}

uint32_t DAIBRD_spiSpeed() {
    return g_speed;
}

std::optional<DaiCmdInfo> DAICMD_info(uint8_t code) {
    for (const DaiCmdInfo &c : kCommands)
        if (c.code == code)
            return c;
    return std::nullopt;
}

int BSPSPI_DAIBRD_Transmit(uint8_t command, uint8_t secondByte, const void *data, uint32_t length) {
    if (!HAL_CHECK(data != nullptr || length == 0, "pData != NULL"))
        return 0;
    if (!frameAllowed(command, secondByte, length, true))
        return 0;
    if (BSPSPI_Init() != 1)
        return 0;
    const uint8_t prologue[2] = {command, secondByte};
    spi_transceiver_t t{prologue, sizeof prologue, static_cast<const uint8_t *>(data), length, nullptr, 0};
    return BSPSPI_Transfer(DAIBRD_MUX, DAIBRD_SPI_MODE, g_speed.load(), &t, 1);
}

int DAIBRD_Transmit(uint8_t command, const void *data, uint32_t length) {
    // The second byte counts the two prologue bytes as well: 4 data bytes give 6. Per-channel
    // commands need a channel there, so they go through BSPSPI_DAIBRD_Transmit directly.
    return BSPSPI_DAIBRD_Transmit(command, static_cast<uint8_t>(length + 2), data, length) == 1 ? 0 : 1;
}

int BSPSPI_DAIBRD_Receive(uint8_t command, uint8_t secondByte, void *buffer, uint32_t length) {
    if (!HAL_CHECK(buffer != nullptr, "pData != NULL"))
        return 0;
    if (!frameAllowed(command, secondByte, length, false))
        return 0;
    if (BSPSPI_Init() != 1)
        return 0;
    const uint8_t prologue[5] = {command, secondByte, 0, 0, 0};
    uint8_t answer[DAIBRD_MAX_DATA] = {};
    spi_transceiver_t t{prologue, sizeof prologue, nullptr, length, answer, length};
    if (BSPSPI_Transfer(DAIBRD_MUX, DAIBRD_SPI_MODE, g_speed.load(), &t, 1) != 1)
        return 0;
    // Copied only after a good transfer, so a failed read leaves the caller's buffer as it was.
    std::memcpy(buffer, answer, length);
    return 1;
}
