// The board port tables and the default set-up tables.
#include "audioports/aumain.hpp"

namespace {

// Describes the wiring of the two board models as constant data: which volume chip, DAC, ADC and
// switch serve a port, which chips are fitted, and which default set-up applies. AUMAIN_boardTable
// picks one of the tables by board type, and the port setters and the start-up code index it by
// port or by column. The rows are positional, so their order must stay in step with the port
// numbers. The value below fills the switch masks of rows that have no expander pin, and setSwitch
// refuses it.
constexpr uint16_t kNone = 0xFFFF;

// DAC entries of both boards: columns 0-7 (ports 16-23) are slots 7, 4, 5, 6
// left then right; columns 8-15 (Flex ports) slots 0-3 left then right.
#define AUMAIN_DAC_ENTRIES                                                                                             \
    {                                                                                                                  \
        {7, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 1}, {4, 1}, {5, 1}, {6, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1},        \
            {1, 1}, {2, 1}, {                                                                                          \
            3, 1                                                                                                       \
        }                                                                                                              \
    }

} // namespace

// All converters are fitted here, and the microphone and phantom switches hang on DAC output pins.
// Ports 0 and 4 share the register of DAC slot 0, with bits 2 and 4 for one and 16 and 8 for the
// other, so a write has to keep the neighbour's bits. The DAC data offsets follow the port order,
// not the slot order: ports 16 to 19 use slots 7, 4, 5, 6 with offsets 0, 64, 128, 192.
const AUMAIN_PortTable_t AUMAIN_chan_to_dev_F = {
    {{0, 0, 0},
     {1, 0, 1},
     {2, 1, 0},
     {3, 1, 1},
     {4, 0, 2},
     {5, 0, 3},
     {6, 1, 2},
     {7, 1, 3},
     {8, 2, 0},
     {9, 2, 1},
     {10, 3, 0},
     {11, 3, 1},
     {12, 2, 2},
     {13, 2, 3},
     {14, 3, 2},
     {15, 3, 3}},
    {1, 1, 1, 1},
    AUMAIN_DAC_ENTRIES,
    {{1, 0}, {1, 64}, {1, 128}, {1, 192}, {1, 64}, {1, 128}, {1, 192}, {1, 0}},
    {{0, 0, 0, 0},
     {1, 0, 2, 2},
     {2, 1, 0, 4},
     {3, 1, 2, 6},
     {4, 0, 1, 1},
     {5, 0, 3, 3},
     {6, 1, 1, 5},
     {7, 1, 3, 7},
     {8, 2, 0, 0},
     {9, 2, 2, 2},
     {10, 3, 0, 4},
     {11, 3, 2, 6},
     {12, 2, 1, 1},
     {13, 2, 3, 3},
     {14, 3, 1, 5},
     {15, 3, 3, 7}},
    {1, 1, 1, 1},
    {{1, kNone, kNone, 0, 2, 4, 0, 1},
     {1, kNone, kNone, 1, 2, 4, 0, 4},
     {1, kNone, kNone, 2, 2, 4, 0, 16},
     {1, kNone, kNone, 3, 2, 4, 0, 64},
     {1, kNone, kNone, 0, 16, 8, 0, 2},
     {1, kNone, kNone, 1, 16, 8, 0, 8},
     {1, kNone, kNone, 2, 16, 8, 0, 32},
     {1, kNone, kNone, 3, 16, 8, 0, 128},
     {1, kNone, kNone, 7, 2, 4, 1, 1},
     {1, kNone, kNone, 4, 2, 4, 1, 4},
     {1, kNone, kNone, 5, 2, 4, 1, 16},
     {1, kNone, kNone, 6, 2, 4, 1, 64},
     {1, kNone, kNone, 7, 16, 8, 1, 2},
     {1, kNone, kNone, 4, 16, 8, 1, 8},
     {1, kNone, kNone, 5, 16, 8, 1, 32},
     {1, kNone, kNone, 6, 16, 8, 1, 128}},
    1,
    0,
    AUMAIN_audio_setup_default_F,
    "Vorn F",
};

// DAC slots 0 to 3 and the last volume chip and ADC are not fitted, so the Flex columns have no
// usable output and ports 12 to 15 no input path. Most input switches are pins of the 16-bit
// expander, such as 0x0040 and 0x0080 for port 0, while ports 4, 5, 10 and 11 use DAC pins. Ports
// 12 to 15 have a switch kind that setSwitch answers with 1.
const AUMAIN_PortTable_t AUMAIN_chan_to_dev_U = {
    {{0, 0, 0},
     {1, 0, 1},
     {2, 1, 0},
     {3, 1, 1},
     {4, 2, 0},
     {5, 2, 1},
     {6, 0, 2},
     {7, 0, 3},
     {8, 1, 2},
     {9, 1, 3},
     {10, 2, 2},
     {11, 2, 3},
     {12, 3, 0},
     {13, 3, 1},
     {14, 3, 2},
     {15, 3, 3}},
    {1, 1, 1, 0},
    AUMAIN_DAC_ENTRIES,
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 64}, {1, 128}, {1, 192}, {1, 0}},
    {{0, 0, 0, 0},
     {1, 0, 2, 2},
     {2, 1, 0, 4},
     {3, 1, 2, 6},
     {4, 2, 0, 0},
     {5, 2, 2, 2},
     {6, 0, 1, 1},
     {7, 0, 3, 3},
     {8, 1, 1, 5},
     {9, 1, 3, 7},
     {10, 2, 1, 1},
     {11, 2, 3, 3},
     {12, 3, 0, 0},
     {13, 3, 1, 1},
     {14, 3, 2, 2},
     {15, 3, 3, 3}},
    {1, 1, 1, 0},
    {{0, 0x0040, 0x0080, 0, 0, 0, 0, 1},
     {0, 0x0200, 0x0100, 0, 0, 0, 0, 4},
     {0, 0x4000, 0x8000, 0, 0, 0, 0, 16},
     {0, 0x0004, 0x0008, 0, 0, 0, 0, 64},
     {1, kNone, kNone, 7, 2, 4, 1, 1},
     {1, kNone, kNone, 4, 2, 4, 1, 4},
     {0, 0x0010, 0x0020, 0, 0, 0, 0, 2},
     {0, 0x0800, 0x0400, 0, 0, 0, 0, 8},
     {0, 0x1000, 0x2000, 0, 0, 0, 0, 32},
     {0, 0x0001, 0x0002, 0, 0, 0, 0, 128},
     {1, kNone, kNone, 7, 16, 8, 1, 2},
     {1, kNone, kNone, 4, 16, 8, 1, 8},
     {2, kNone, kNone, 0, 0, 0, 1, 128},
     {2, kNone, kNone, 0, 0, 0, 1, 128},
     {2, kNone, kNone, 0, 0, 0, 1, 128},
     {2, kNone, kNone, 0, 0, 0, 1, 128}},
    0,
    1,
    AUMAIN_audio_setup_default_U,
    "Vorn U",
};

// The first argument reaches only ports 12 to 15, as ports 0 to 11 are fixed at mode 1; the second
// sets ports 16 to 23. With (0, 4), port 11 gets mode 1, port 12 mode 0 and port 16 mode 4.
#define AUMAIN_SETUP(m0_15, m16_23)                                                                                    \
    {                                                                                                                  \
        {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, m0_15}, \
            {13, m0_15}, {14, m0_15}, {15, m0_15}, {16, m16_23}, {17, m16_23}, {18, m16_23}, {19, m16_23},             \
            {20, m16_23}, {21, m16_23}, {22, m16_23}, {                                                                \
            23, m16_23                                                                                                 \
        }                                                                                                              \
    }

// Model F: every input a line input, every output on; model U: ports 12-15 off.
const AUMAIN_Setup_t AUMAIN_audio_setup_default_F[eAUMAIN_PORT_MAX] = AUMAIN_SETUP(1, 4);
// An input mode on ports 12 to 15 would make AUMAIN_ConfigPort fail on this model, and with it the
// whole default set-up.
const AUMAIN_Setup_t AUMAIN_audio_setup_default_U[eAUMAIN_PORT_MAX] = AUMAIN_SETUP(0, 4);
