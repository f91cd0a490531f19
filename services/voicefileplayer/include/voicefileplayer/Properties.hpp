#pragma once
// The voice file player's property set: the records another process can read
// or change, the store that holds them, their field tables (one description
// for decoding, limits, GET answers and the settings file) and the store
// operations the rest of the service calls.
#include <command/cmd_types.hpp>
#include <properties/FieldWalk.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace vfp {

inline constexpr uint16_t kEventCount = 100;
inline constexpr prop_address_t kVoiceFileBase = 0x04000000;
inline constexpr uint32_t kProduct = 0x401301; // VOICE_FILE_PLAYER
inline constexpr const char *kMediaRoot = "/mnt/data/public/";
inline constexpr uint8_t kDefaultPlayOrder = 2;

struct TimeOutSettings {
    uint32_t timeoutSeconds;
    uint8_t timeoutPeriods;
};

struct SlotSettings {
    uint16_t slots;
};

struct VoiceFileEvent {
    uint8_t eventNumber;
    char eventName[51];
    char filePath[256];
    uint8_t playOrder;
    uint8_t priority;
    uint8_t persistent;
    uint8_t repeatCount;
    uint8_t auxValue;
    int16_t level;
    uint8_t auxFlag;
    uint8_t timeout;
    uint8_t clearSamePriority;
    uint8_t recursive;
    uint8_t resume;
    uint8_t partial;
    uint32_t partialPosition;
};

struct NameValue {
    char name[33];
    char shortName[7];
};

struct AddressValue {
    uint16_t index;
    uint32_t product;
};

struct VersionValue {
    char text[32];
    uint16_t build;
    uint16_t tag3;
    uint32_t buildId;
};

struct CurrentEventStatus {
    uint16_t eventNumber;
    char eventName[51];
    char fileName[51];
    uint32_t eventRef;
};

struct PlaybackStatus {
    uint8_t status; // 0 STOP, 1 PAUSE, 2 PLAY
};

struct ProgressStatus {
    uint32_t duration;
    uint32_t progress;
};

struct UpdateRequestDirect {
    char text[65];
};

struct UpdateStatus {
    uint8_t status;
    uint32_t value[4];
};

/// The stored settings and the run-time copies, guarded by `mutex`.
struct Store {
    TimeOutSettings timeOut;
    SlotSettings slots;
    VoiceFileEvent events[kEventCount];
    NameValue name;
    AddressValue address;
    VersionValue version;
    VoiceFileEvent runtime[kEventCount];
};

/// The status records, written by several threads: readers take copies under `mutex`.
struct Status {
    CurrentEventStatus current;
    PlaybackStatus playback;
    ProgressStatus progress;
};

/// The process-wide property state.
struct State {
    Store store{};
    std::recursive_mutex mutex;
    Status status{};
    std::mutex statusMutex;
    std::atomic<int> dirty{0};
    std::atomic<int64_t> lastChange{0};
};

State &state();

// ---- descriptions ----------------------------------------------------------

/// One property of the set: its value type, limits and access level.
struct Property {
    const prop::ValueType *type;
    prop::Limits limits;
    uint16_t level;
};

/// The description of a code, or null when the service has no such property.
const Property *findProperty(uint16_t code);

/// The default event i.
VoiceFileEvent defaultEvent(uint16_t index);
/// Sets every stored value to its default (run-time copies and status untouched).
void setDefaults(Store &store);

// ---- version -------------------------------------------------------------

/// The running version string ("1.2.3+385"), its text up to '+', build number and identifier.
const char *versionString();
std::string versionText();
uint16_t versionBuild();
uint32_t versionBuildId();

// ---- settings file ------------------------------------------------------------

/// The records of the settings file in their order, as one image (copied under the store lock).
std::vector<uint8_t> settingsImage();
std::string settingsPath();
std::string loadPath();

} // namespace vfp

// ---- store operations --------------------------------------------------------

/// Marks the settings for saving, now.
void vfp_markDirty();
/// Makes the run-time copy of event index. 16 for an index outside the table.
uint32_t vfp_refreshRuntimeEvent(uint16_t index);
/// Stops the event, then stores the new value (dirty when it differs).
uint32_t vfp_setEvent(uint16_t index, vfp::VoiceFileEvent *pStored, const vfp::VoiceFileEvent *pNew);
/// Copies pNew into pStored with the running version forced (dirty when it differs).
uint32_t vfp_checkVersion(vfp::VersionValue *pStored, const vfp::VersionValue *pNew);
/// Writes the settings file crash-safe. 0, or the write's error (the caller keeps the dirty flag).
uint32_t vfp_saveSettings();
/// The main loop's turn: saves when marked and the last change is more than 3 s before now.
/// True when a save was written.
bool vfp_saveIfDue(int64_t now);
