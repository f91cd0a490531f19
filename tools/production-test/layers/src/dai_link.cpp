// The I/O-board link of the production build: handle calls over the device's
// frames, and the command set as one table with its board-type rules.
#include "prodlayers/board.hpp"
#include "prodlayers/daibrd.hpp"

#include <cstring>

namespace {

// Turns each I/O-board command into an SPI exchange; the calls that talk to the board return 0 for
// success and 1 for failure. A DAICMD_ call supplies its command code and data size, then goes
// through DAIBRD_Transmit, DAIBRD_Receive or their channel variants to the BSPSPI driver. Calls
// restricted by board type consult ruleAllows, which finds the code in kCommands and reads the
// type from the handle, so hwBrdVersion has to be filled in before they are used. DAIBRD_Init also
// keeps the handle in g_board for the type and version getters that take none.
constexpr uint32_t kLowChannelBits = 0x000FFF; // channels 0-11, inputs on a type-2 board
constexpr uint32_t kChannelBits = 0xFFFFFF;
constexpr uint32_t kEndianWord = 0x12345678;
constexpr uint8_t kMaxVoltageChannels = 13;

// A code without a row here is refused by ruleAllows. The rule column takes effect just in the
// calls that go through ruleAllows; the plain readers send their command without looking at it.
constexpr DAICMD_Entry_t kCommands[] = {
    {eDaiCmd_FwVersion, eDAICMD_Any},
    {eDaiCmd_BoardInfo, eDAICMD_Any},
    {eDaiCmd_Endianness, eDAICMD_Any},
    {eDaiCmd_StartupReason, eDAICMD_Any},
    {eDaiCmd_PllStatus, eDAICMD_Any},
    {eDaiCmd_StackStatus, eDAICMD_Any},
    {eDaiCmd_Voltage, eDAICMD_Any},
    {eDaiCmd_VoltageStatus, eDAICMD_Any},
    {eDaiCmd_CommErrors, eDAICMD_Any},
    {eDaiCmd_CommErrorsClear, eDAICMD_Any},
    {eDaiCmd_EventCount, eDAICMD_Any},
    {eDaiCmd_Event, eDAICMD_Any},
    {eDaiCmd_DirectionGet, eDAICMD_Any},
    {eDaiCmd_DirectionSet, eDAICMD_Type2Bits},
    {eDaiCmd_EnableGet, eDAICMD_Any},
    {eDaiCmd_EnableSet, eDAICMD_Max24Bits},
    {eDaiCmd_OutputConfig, eDAICMD_Type2Channels},
    {eDaiCmd_AnalogConfig, eDAICMD_Any},
    {eDaiCmd_FlexRelayGet, eDAICMD_Type1Only},
    {eDaiCmd_FlexRelaySet, eDAICMD_Type1Only},
    {eDaiCmd_AnalogResult, eDAICMD_Any},
    {eDaiCmd_AnalogVoltage, eDAICMD_Any},
    {eDaiCmd_DigitalInputs, eDAICMD_Any},
    {eDaiCmd_OutputGet, eDAICMD_OutputWord},
    {eDaiCmd_OutputSet, eDAICMD_OutputWord},
    {eDaiCmd_IntStatus, eDAICMD_Any},
    {eDaiCmd_AnalogIntInputs, eDAICMD_Any},
};

DAIBRD_Handler_t *g_board = nullptr; // the handle DAIBRD_Init was last given

uint8_t boardType(const DAIBRD_Handler_t *h) {
    return h->hwBrdVersion.boardType;
}

// Whether the command's rule lets a word (or a channel's bit) through on this board.
bool ruleAllows(const DAIBRD_Handler_t *h, uint8_t code, uint32_t word) {
    const DAICMD_Entry_t *e = DAICMD_entry(code);
    if (e == nullptr)
        return false;
    const uint8_t type = boardType(h);
    switch (e->rule) {
    case eDAICMD_Any:
        return true;
    case eDAICMD_Type2Bits:
    case eDAICMD_Type2Channels:
        // The inner mask works out as 0xFFFFFF & ~0x000FFF = 0xFFF000, so a U board may use
        // channels 12-23: 0x001000 passes, 0x000800 is refused, and so is any bit above 23. Other
        // board types pass unchecked.
        return type != eDAIBRD_Board_U || (word & ~(kChannelBits & ~kLowChannelBits)) == 0;
    case eDAICMD_Max24Bits:
        return word <= kChannelBits;
    case eDAICMD_Type1Only:
        return type == eDAIBRD_Board_F;
    case eDAICMD_OutputWord:
        // Stricter than the two Type2 rules: a board type that is neither F nor U is refused
        // whatever the word is.
        return type == eDAIBRD_Board_F || (type == eDAIBRD_Board_U && (word & ~(kChannelBits & ~kLowChannelBits)) == 0);
    }
    // Reached by a rule value that has no case above; it refuses the command.
    return false;
}

// Gives the bytes per channel for channel commands and the whole data size for the others. A code
// that DAICMD_info does not know gives 0.
uint32_t elementSize(uint8_t code) {
    auto info = DAICMD_info(code);
    return info ? info->length : 0;
}

int readWhole(DAIBRD_Handler_t *h, uint8_t code, void *out) {
    if (out == nullptr)
        return 1;
    return DAIBRD_Receive(h, code, out, elementSize(code));
}

// The bytes land in a local buffer first, so *out keeps its old value when the read fails.
int readWord(DAIBRD_Handler_t *h, uint8_t code, uint32_t *out) {
    if (out == nullptr)
        return 1;
    uint8_t bytes[4];
    if (DAIBRD_Receive(h, code, bytes, sizeof bytes) != 0)
        return 1;
    *out = daibrd_le32(bytes);
    return 0;
}

int writeWord(DAIBRD_Handler_t *h, uint8_t code, uint32_t word) {
    // The null test must come first because ruleAllows reads the board type through the handle. A
    // refused word is not sent.
    if (h == nullptr || !ruleAllows(h, code, word))
        return 1;
    uint8_t bytes[4];
    daibrd_putLe32(bytes, word);
    return DAIBRD_Transmit(h, code, bytes, sizeof bytes);
}

bool channelsFit(uint8_t firstChannel, uint8_t count) {
    // The sum is formed in 32 bits, so first channel 250 with count 10 gives 260 instead of
    // wrapping to 4. A count of 0 is refused too.
    return count != 0 && uint32_t(firstChannel) + count <= DAICMD_MAX_GPIO_CHAN;
}

int readChannels(DAIBRD_Handler_t *h, uint8_t code, uint8_t firstChannel, uint8_t count, void *out) {
    if (out == nullptr)
        return 1;
    return DAIBRD_ReceiveChannel(h, code, firstChannel, count, out, elementSize(code));
}

} // namespace

const DAICMD_Entry_t *DAICMD_entry(uint8_t code) {
    for (const DAICMD_Entry_t &e : kCommands)
        if (e.code == code)
            return &e;
    return nullptr;
}

int DAIBRD_Init(DAIBRD_Handler_t *h, uint8_t deviceNr) {
    if (h == nullptr)
        return 1;
    h->deviceNr = deviceNr;
    h->intStatus.value = 0;
    // Stored before the driver starts, so the handle stays registered even if this call returns 1.
    // It is a bare pointer and must outlive later calls of the type and version getters.
    g_board = h;
    return BSPSPI_DAIBRD_Init() == 1 ? 0 : 1;
}

int DAIBRD_Transmit(DAIBRD_Handler_t *h, uint8_t command, const void *data, uint32_t length) {
    if (h == nullptr || length > DAIBRD_MAX_DATA)
        return 1;
    // Derived from the data length: 4 data bytes give 6 here, while DAIBRD_Receive adds 5 and
    // gives 9. The channel variants pass the first channel in this position instead.
    const auto second = static_cast<uint8_t>(length + 2);
    return BSPSPI_DAIBRD_Transmit(h->deviceNr, command, second, data, length) == 1 ? 0 : 1;
}

int DAIBRD_TransmitChannel(DAIBRD_Handler_t *h, uint8_t command, uint8_t firstChannel, uint8_t count, const void *data,
                           uint32_t elementSize) {
    if (h == nullptr || !channelsFit(firstChannel, count))
        return 1;
    // The caller's data must hold count * elementSize bytes: three channels of 4 bytes send 12.
    return BSPSPI_DAIBRD_Transmit(h->deviceNr, command, firstChannel, data, count * elementSize) == 1 ? 0 : 1;
}

int DAIBRD_Receive(DAIBRD_Handler_t *h, uint8_t command, void *buffer, uint32_t length) {
    if (h == nullptr || length > DAIBRD_MAX_DATA)
        return 1;
    const auto second = static_cast<uint8_t>(length + 5);
    return BSPSPI_DAIBRD_Receive(h->deviceNr, command, second, buffer, length) == 1 ? 0 : 1;
}

int DAIBRD_ReceiveChannel(DAIBRD_Handler_t *h, uint8_t command, uint8_t firstChannel, uint8_t count, void *buffer,
                          uint32_t elementSize) {
    if (h == nullptr || !channelsFit(firstChannel, count))
        return 1;
    return BSPSPI_DAIBRD_Receive(h->deviceNr, command, firstChannel, buffer, count * elementSize) == 1 ? 0 : 1;
}

void DAIBRD_power_enable() {
    BSPGPIO_IO_power_enable();
}

void DAIBRD_power_disable() {
    BSPGPIO_IO_power_disable();
}

uint8_t DAIBRD_Get_HW_IO_Type() {
    // Reports 0 until DAIBRD_Init has been given a handle.
    return g_board != nullptr ? g_board->hwBrdVersion.boardType : 0;
}

uint8_t DAIBRD_Get_HW_IO_Version() {
    return g_board != nullptr ? g_board->hwBrdVersion.HWversion : 0;
}

int DAICMD_Get_FirmwareVersion(DAIBRD_Handler_t *h, DAIBRD_prod_version_t *out) {
    return readWhole(h, eDaiCmd_FwVersion, out);
}

int DAICMD_Get_HW_BoardVersion(DAIBRD_Handler_t *h, DAIBRD_BoardInfo_t *out) {
    return readWhole(h, eDaiCmd_BoardInfo, out);
}

int DAICMD_CheckEndian(DAIBRD_Handler_t *h) {
    uint32_t word = 0;
    if (readWord(h, eDaiCmd_Endianness, &word) != 0)
        return 1;
    // A word that arrives but differs also returns 1, so the result does not tell a mismatch from
    // a failed read.
    return word == kEndianWord ? 0 : 1;
}

int DAICMD_GetStartUpReason(DAIBRD_Handler_t *h, uint8_t *out) {
    return readWhole(h, eDaiCmd_StartupReason, out);
}

int DAICMD_GetMCUPLL_Status(DAIBRD_Handler_t *h, uint8_t *out) {
    return readWhole(h, eDaiCmd_PllStatus, out);
}

int DAICMD_GetMCU_Stack_Status(DAIBRD_Handler_t *h, uint8_t *out) {
    return readWhole(h, eDaiCmd_StackStatus, out);
}

int DAICMD_GetVoltage_Input(DAIBRD_Handler_t *h, uint8_t firstChannel, uint8_t count, void *out) {
    // Limits the count alone; a count of 0 gets past this test and is refused later by
    // channelsFit.
    if (count > kMaxVoltageChannels)
        return 1;
    return readChannels(h, eDaiCmd_Voltage, firstChannel, count, out);
}

int DAICMD_GetVoltage_Status(DAIBRD_Handler_t *h, uint16_t *out) {
    return readWhole(h, eDaiCmd_VoltageStatus, out);
}

int DAICMD_GetCommErrors(DAIBRD_Handler_t *h, uint8_t out[6]) {
    return readWhole(h, eDaiCmd_CommErrors, out);
}

int DAICMD_ClearCommErrors(DAIBRD_Handler_t *h) {
    return DAIBRD_Transmit(h, eDaiCmd_CommErrorsClear, nullptr, 0);
}

int DAICMD_GetEventsNbr(DAIBRD_Handler_t *h, uint32_t *out) {
    return readWord(h, eDaiCmd_EventCount, out);
}

int DAICMD_GetEvent(DAIBRD_Handler_t *h, uint8_t out[8]) {
    return readWhole(h, eDaiCmd_Event, out);
}

int DAICMD_GPIO_GetPortDirection(DAIBRD_Handler_t *h, uint32_t *out) {
    return readWord(h, eDaiCmd_DirectionGet, out);
}

int DAICMD_GPIO_SetPortDirection(DAIBRD_Handler_t *h, uint32_t word) {
    return writeWord(h, eDaiCmd_DirectionSet, word);
}

int DAICMD_GPIO_GetEnabledGPIO_Pins(DAIBRD_Handler_t *h, uint32_t *out) {
    return readWord(h, eDaiCmd_EnableGet, out);
}

int DAICMD_GPIO_EnableGPIO_Pins(DAIBRD_Handler_t *h, uint32_t word) {
    return writeWord(h, eDaiCmd_EnableSet, word);
}

int DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(DAIBRD_Handler_t *h, uint8_t channel, const uint8_t config[5]) {
    // The channel must be range-checked before the shift, since shifting by 32 or more is
    // undefined. The shift turns the channel into the word form the rule expects: channel 12
    // becomes 0x1000 and passes on a U board, channel 11 becomes 0x800 and does not.
    if (h == nullptr || config == nullptr || channel >= DAICMD_MAX_GPIO_CHAN ||
        !ruleAllows(h, eDaiCmd_OutputConfig, 1u << channel))
        return 1;
    return DAIBRD_TransmitChannel(h, eDaiCmd_OutputConfig, channel, 1, config, elementSize(eDaiCmd_OutputConfig));
}

int DAICMD_GPIO_SetGPIO_AnalogInputPinConfig(DAIBRD_Handler_t *h, uint8_t channel, const uint8_t config[15]) {
    if (config == nullptr)
        return 1;
    // No board-type rule is consulted here; DAIBRD_TransmitChannel tests the handle and the
    // channel range.
    return DAIBRD_TransmitChannel(h, eDaiCmd_AnalogConfig, channel, 1, config, elementSize(eDaiCmd_AnalogConfig));
}

int DAICMD_GetFlexRelay(DAIBRD_Handler_t *h, uint8_t *out) {
    if (h == nullptr || out == nullptr)
        return 1;
    // On a board other than F nothing is sent; the caller gets a defined 0 in *out along with the
    // failure result.
    if (!ruleAllows(h, eDaiCmd_FlexRelayGet, 0)) {
        *out = 0;
        return 1;
    }
    return readWhole(h, eDaiCmd_FlexRelayGet, out);
}

int DAICMD_SetFlexRelay(DAIBRD_Handler_t *h, uint8_t value) {
    // The word passed is 0 because the rule for this command looks at the board type and ignores
    // the word.
    if (h == nullptr || !ruleAllows(h, eDaiCmd_FlexRelaySet, 0))
        return 1;
    return DAIBRD_Transmit(h, eDaiCmd_FlexRelaySet, &value, 1);
}

int DAICMD_GetGPIO_AnalogResult_Input(DAIBRD_Handler_t *h, uint8_t firstChannel, uint8_t count, void *out) {
    return readChannels(h, eDaiCmd_AnalogResult, firstChannel, count, out);
}

int DAICMD_GetGPIO_AnalogVolt_Input(DAIBRD_Handler_t *h, uint8_t firstChannel, uint8_t count, void *out) {
    return readChannels(h, eDaiCmd_AnalogVoltage, firstChannel, count, out);
}

int DAICMD_GetGPIO_Digital_Input(DAIBRD_Handler_t *h, uint32_t *out) {
    return readWord(h, eDaiCmd_DigitalInputs, out);
}

int DAICMD_GetGPIO_Digital_Output(DAIBRD_Handler_t *h, uint32_t *out) {
    // Reading first also covers a null handle: the read fails and ruleAllows is not reached.
    if (readWord(h, eDaiCmd_OutputGet, out) != 0)
        return 1;
    // The rule is applied to what the board reported, so *out already holds the word read even
    // when this returns 1.
    return ruleAllows(h, eDaiCmd_OutputGet, *out) ? 0 : 1;
}

int DAICMD_SetGPIO_Digital_Output(DAIBRD_Handler_t *h, uint32_t word) {
    return writeWord(h, eDaiCmd_OutputSet, word);
}

int DAICMD_GetInterruptStatus(DAIBRD_Handler_t *h, DAIBRD_INT_status_u *out) {
    if (out == nullptr)
        return 1;
    uint8_t bytes[2];
    if (DAIBRD_Receive(h, eDaiCmd_IntStatus, bytes, sizeof bytes) != 0)
        return 1;
    // Low byte first: the bytes 00 02 give 0x0200, which is bit 9.
    out->value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return 0;
}

int DAICMD_GetGPIO_analog_int_Input(DAIBRD_Handler_t *h, uint32_t *out) {
    return readWord(h, eDaiCmd_AnalogIntInputs, out);
}
