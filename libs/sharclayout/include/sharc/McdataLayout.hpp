#pragma once
// Layout of the memory window shared between the ARM and the two SHARC cores.
// All words are 32-bit little-endian; offsets count from the start of the window.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace sharc {

static_assert(std::endian::native == std::endian::little, "the shared window is read in place as little-endian words");

inline constexpr std::uintptr_t kWindowPhysAddress = 0x20080000;
inline constexpr std::size_t kWindowSize = 8192;
inline constexpr std::uint32_t kStructSize = 7668; // written into checkParamSize

// The last two words of the window lie past every structure the cores use.
// The simulator keeps its own there while its cores' loop runs: kSimMark, and
// the count of the loop's passes. The mailbox clock of the firmware counts
// its time in those passes on the simulated board (sharc::PacedClock).
inline constexpr std::size_t kSimMarkOffset = kWindowSize - 8;
inline constexpr std::size_t kSimPassesOffset = kWindowSize - 4;
inline constexpr std::uint32_t kSimMark = 0x53494D50; // "SIMP"
static_assert(kStructSize <= kSimMarkOffset);

inline constexpr std::size_t kBlockSize = 304; // one parameter block, 76 words
inline constexpr std::size_t kBlockWords = kBlockSize / 4;

// Fields of the window written or read by the ARM.
namespace off {
inline constexpr std::size_t kCheckParamSize = 0;
inline constexpr std::size_t kBoardVariant = 4;
inline constexpr std::size_t kConstFour = 8;
inline constexpr std::size_t kDantePresent = 12;
inline constexpr std::size_t kBoardInfo = 16;
inline constexpr std::size_t kArmReady = 20;
inline constexpr std::size_t kIoBoardType = 24;
inline constexpr std::size_t kIoBoardVersion = 28;
inline constexpr std::size_t kCore1Zeroed = 200;
inline constexpr std::size_t kCore2Zeroed = 5388;
inline constexpr std::size_t kLineInLevel = 252; // + 24 i
inline constexpr std::size_t kFlexInLevel = 444; // + 24 i
inline constexpr std::size_t kInLevelStride = 24;
inline constexpr std::size_t kLineOutLevel = 2464; // + 4 i
inline constexpr std::size_t kFlexOutLevel = 2496; // + 4 i
inline constexpr std::size_t kOutLevelStride = 4;
inline constexpr std::size_t kMailbox0 = 2836;
inline constexpr std::size_t kMailbox1 = 7340;
inline constexpr std::size_t kZoneArea = 5420; // + 60 z
inline constexpr std::size_t kZoneStride = 60;
inline constexpr std::size_t kZoneVoiceFileActive = 5472; // + 60 z
inline constexpr std::size_t kZonePagingValue = 5476;     // + 60 z
} // namespace off

// Fields of one zone's 60-byte area (offsets inside the area).
namespace zone {
inline constexpr std::size_t kLevel = 0;         // i32 zone level, 0.01 dB (DSP)
inline constexpr std::size_t kSlotActive = 4;    // + 4 s: slot s (0-3) active (DSP)
inline constexpr std::size_t kPagingActive = 28; // paging active (DSP)
inline constexpr std::size_t kSlotTrigger = 32;  // + 4 s: slot s (0-3) trigger (ARM)
inline constexpr unsigned kSlots = 4;
} // namespace zone

inline constexpr unsigned kZoneCount = 32;

// Signal levels (i32, 0.01 dB) kept by the DSP per input/output channel from
// DSP channel 93 on: the line inputs are the first eight, the Flex inputs the
// next eight, and so on.
inline constexpr unsigned kLevelChannels = 93;
constexpr std::size_t inputLevelOffset(unsigned i) {
    return off::kLineInLevel + off::kInLevelStride * i;
}
constexpr std::size_t outputLevelOffset(unsigned i) {
    return off::kLineOutLevel + off::kOutLevelStride * i;
}
// A field of a zone's area (zone::k...).
constexpr std::size_t zoneFieldOffset(unsigned zone, std::size_t field) {
    return off::kZoneArea + off::kZoneStride * zone + field;
}

// The per-core status and event-log fields; the two cores use the same layout
// at different bases.
struct CoreFields {
    std::size_t load;     // f32 load accumulator
    std::size_t ledState; // u32
    std::size_t state;    // u32, 3 = running
    std::size_t command;  // u32, written by the ARM
    std::size_t eventPending;
    std::size_t cycleLow;
    std::size_t cycleHigh;
    std::size_t severity;
    std::size_t text;       // char[128]
    std::size_t dropped;    // dropped audio frames
    std::size_t interrupts; // interrupt counter
};
inline constexpr CoreFields kCoreFields[2] = {
    {36, 44, 48, 52, 56, 60, 64, 68, 72, 208, 212},
    {5224, 5232, 5236, 5240, 5244, 5248, 5252, 5256, 5260, 5396, 5400},
};
inline constexpr std::size_t kEventTextSize = 128;
inline constexpr std::uint32_t kCoreRunning = 3;
inline constexpr std::uint32_t kCoreCommandStart = 7;

// One parameter mailbox as the DSP firmware lays it out (328 bytes).
struct ShMailbox {
    std::uint32_t handshake;
    std::uint32_t channel;
    std::uint8_t direction; // 0 set, 1 get
    std::uint8_t zeroBytes[3];
    std::uint32_t zero;
    std::uint32_t stage;
    std::uint8_t data[kBlockSize]; // parameter block; its first word is the block type
    std::uint32_t check;
};
static_assert(sizeof(ShMailbox) == 328);

// Offsets inside a mailbox.
namespace mbox {
inline constexpr std::size_t kHandshake = offsetof(ShMailbox, handshake);
inline constexpr std::size_t kChannel = offsetof(ShMailbox, channel);
inline constexpr std::size_t kDirection = offsetof(ShMailbox, direction);
inline constexpr std::size_t kZero = offsetof(ShMailbox, zero);
inline constexpr std::size_t kStage = offsetof(ShMailbox, stage);
inline constexpr std::size_t kBlock = offsetof(ShMailbox, data);
inline constexpr std::size_t kCheck = offsetof(ShMailbox, check);
inline constexpr std::size_t kSize = sizeof(ShMailbox);
static_assert(kDirection == 8 && kZero == 12 && kStage == 16 && kBlock == 20 && kCheck == 324);
} // namespace mbox

inline constexpr std::uint32_t kHandshakeIdle = 0;
inline constexpr std::uint32_t kHandshakePosted = 0x55555555;
inline constexpr std::uint32_t kHandshakeDone = 0x5AAAAAAA;
inline constexpr std::uint32_t kHandshakeError = 3;
inline constexpr std::uint32_t kGetCheck = 0xDEADDEAD;

inline constexpr std::uint8_t kDirSet = 0;
inline constexpr std::uint8_t kDirGet = 1;
inline constexpr std::uint32_t kMaxStage = 3;

// Stage 1 (zone processing) has its own mailbox; stages 0, 2 and 3 share mailbox 0.
constexpr unsigned mailboxOfStage(std::uint32_t stage) {
    return stage == 1 ? 1u : 0u;
}
constexpr std::size_t mailboxOffset(unsigned mailbox) {
    return mailbox == 1 ? off::kMailbox1 : off::kMailbox0;
}

} // namespace sharc
