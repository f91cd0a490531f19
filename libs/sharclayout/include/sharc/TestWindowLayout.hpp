#pragma once
// Layout of the shared window as the SHARC test firmware (run under the
// hardware test application) uses it. The window is the same 8192 bytes of
// physical memory as the device firmware's, but its fields sit elsewhere:
// the structure ends at 7548 with mailbox B, a mailbox has five words ahead
// of its parameter block and no check value, and a request is posted once.
// All words are 32-bit little-endian; offsets count from the window's start.
#include "sharc/McdataLayout.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace sharc::testfw {

// The value the ARM writes at offset 0; the simulated cores tell the test
// firmware's window from the device's by it.
inline constexpr std::uint32_t kStructSize = 7548;

// Words of the window (byte offsets).
namespace off {
inline constexpr std::size_t kCheckParamSize = 0;
inline constexpr std::size_t kComponentMask = 4; // 31 with a Dante module, 29 without
inline constexpr std::size_t kConstFour = 8;
inline constexpr std::size_t kDantePresent = 12;
inline constexpr std::size_t kBoardInfo = 16;
inline constexpr std::size_t kArmReady = 20;
inline constexpr std::size_t kIoBoardType = 24;
inline constexpr std::size_t kIoBoardVersion = 28;
inline constexpr std::size_t kAgcRecord = 232; // + 24 i, analog inputs 0..15
inline constexpr std::size_t kAgcStride = 24;
inline constexpr std::size_t kMailboxA = 2724;
inline constexpr std::size_t kZoneRecord = 5308; // + 60 z, zones 0..31
inline constexpr std::size_t kZoneStride = 60;
inline constexpr std::size_t kMailboxB = 7224;
} // namespace off

// Words of one AGC record (offsets inside the record).
namespace agc {
inline constexpr std::size_t kGain = 0;    // float
inline constexpr std::size_t kActive1 = 8; // both non-zero while the AGC acts
inline constexpr std::size_t kActive2 = 12;
inline constexpr unsigned kInputs = 16;
} // namespace agc

// Words of one zone record (offsets inside the record).
namespace zone {
inline constexpr std::size_t kPriorityState = 0;   // words 0-3: slots 0-3 (DSP)
inline constexpr std::size_t kPriorityState4 = 20; // word 5: slot 4 (DSP)
inline constexpr std::size_t kTrigger = 28;        // words 7-10: trigger inputs 0-3 (ARM)
inline constexpr unsigned kTriggers = 4;
inline constexpr std::size_t kPagingActive = 52; // word 13 (ARM)
inline constexpr unsigned kZones = 32;
} // namespace zone

// The words each core keeps in the window.
struct TestCoreFields {
    std::size_t load;       // float, cleared by the ARM when read
    std::size_t status;     // status code 1..9
    std::size_t state;      // 3 = ready; cleared at mapping
    std::size_t armCleared; // written 0 at mapping
    std::size_t logPresent; // cleared by the ARM when taken
    std::size_t logTimeLow; // 64-bit time stamp, 500 000 000 ticks a second
    std::size_t logTimeHigh;
    std::size_t logSeverity;
    std::size_t logText;     // at most 127 characters and the NUL
    std::size_t tailCleared; // written 0 at mapping
    std::size_t statistics;  // not evaluated
};
inline constexpr std::size_t kLogTextSize = 128;
inline constexpr std::array<TestCoreFields, 2> kCoreFields{{
    {36, 44, 48, 52, 56, 60, 64, 68, 72, 200, 208},
    {5108, 5116, 5120, 5124, 5128, 5132, 5136, 5140, 5144, 5272, 5280},
}};
inline constexpr std::uint32_t kCoreReady = 3;

// Words written 0 when the window is mapped, in the order the ARM writes them.
inline constexpr std::array<std::size_t, 7> kClearedAtMapping{5124, 52, 48, 5120, 20, 200, 5272};

// One mailbox: five words, then the parameter block (its first word the block type).
namespace mbox {
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kChannel = 4;
inline constexpr std::size_t kDirection = 8; // 0 write, 1 read
inline constexpr std::size_t kReserved = 12;
inline constexpr std::size_t kStage = 16; // 0..3
inline constexpr std::size_t kBlock = 20;
inline constexpr std::size_t kSize = kBlock + kBlockSize; // 324
} // namespace mbox

enum MailboxStatus : std::uint32_t {
    kIdle = 0,
    kPosted = 1, // by the ARM
    kDone = 2,   // by the DSP
    kError = 3,  // by the DSP
};
inline constexpr std::uint32_t kDirWrite = 0;
inline constexpr std::uint32_t kDirRead = 1;
inline constexpr std::uint32_t kMaxStage = 3;
inline constexpr std::uint32_t kZoneStage = 1; // the only stage of mailbox B

// The mailbox a stage travels through: B for the zone stage, A for the others.
constexpr std::size_t mailboxOf(std::uint32_t stage) {
    return stage == kZoneStage ? off::kMailboxB : off::kMailboxA;
}
constexpr std::size_t agcOffset(unsigned input) {
    return off::kAgcRecord + off::kAgcStride * input;
}
constexpr std::size_t zoneOffset(unsigned z) {
    return off::kZoneRecord + off::kZoneStride * z;
}

static_assert(off::kMailboxB + mbox::kSize == kStructSize, "mailbox B ends the structure");
static_assert(off::kMailboxA + mbox::kSize <= kCoreFields[1].load, "mailbox A lies before core 2's words");
static_assert(zoneOffset(zone::kZones - 1) + zone::kPagingActive + 4 <= off::kMailboxB,
              "the zone words in use lie before mailbox B");
static_assert(kStructSize <= kWindowSize);

} // namespace sharc::testfw
