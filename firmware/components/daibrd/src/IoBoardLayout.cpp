// The I/O-board types as data.
#include "daibrd/IoBoard.hpp"
#include "daibrd/dai_cmd.hpp"

namespace daibrd {

namespace {

constexpr uint32_t kAllChannels = 0x00FFFFFF;

// Model F's board: 24 channels, each an input or an output as its direction
// bit says; inputs and outputs share the GPIO group; Flex ports on relays.
constexpr IoBoardLayout kBoardF{
    .boardType = eDAIBRD_Board_F,
    .supported = true,
    .channels = DAICMD_MAX_GPIO_CHAN,
    .inputChannels = kAllChannels,
    .inputOnly = 0,
    .outputChannels = ~0u,
    .fixedDirection = false,
    .direction = 0,
    .inputGroup = kGroupGpio,
    .outputGroup = kGroupGpio,
    .firstOutput = 0,
    .outputCount = DAICMD_MAX_GPIO_CHAN,
    .flexRelays = true,
};

// Model U's board: channels 0 to 11 are the 12 GPIs, 12 to 23 the 12 GPOs.
constexpr IoBoardLayout kBoardU{
    .boardType = eDAIBRD_Board_U,
    .supported = true,
    .channels = DAICMD_MAX_GPIO_CHAN,
    .inputChannels = 0x00000FFF,
    .inputOnly = 0x00000FFF,
    .outputChannels = 0x00FFF000,
    .fixedDirection = true,
    .direction = 0x00FFF000,
    .inputGroup = kGroupGpi,
    .outputGroup = kGroupGpo,
    .firstOutput = 12,
    .outputCount = 12,
    .flexRelays = false,
};

// A board of an unknown type: channels as on model F's board, but no
// outputs are driven and there are no relays.
constexpr IoBoardLayout kBoardUnknown = [] {
    IoBoardLayout layout = kBoardF;
    layout.boardType = eDAIBRD_Board_NotDefined;
    layout.supported = false;
    layout.flexRelays = false;
    return layout;
}();

} // namespace

const IoBoardLayout &ioBoardLayout(uint8_t boardType) {
    for (const IoBoardLayout *known : {&kBoardF, &kBoardU})
        if (known->boardType == boardType)
            return *known;
    return kBoardUnknown;
}

} // namespace daibrd
