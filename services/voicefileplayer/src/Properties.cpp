// The property set: field tables and limits (walked by the property engine's
// field walk), defaults, the run-time copies and the settings image.
#include "voicefileplayer/Properties.hpp"
#include "voicefileplayer/Requests.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/Path.hpp>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#ifndef VFP_VERSION
#define VFP_VERSION "0.0.0"
#endif
#ifndef VFP_BUILD_ID
#define VFP_BUILD_ID 0
#endif

namespace vfp {
namespace {

using prop::Field;
using prop::FieldKind;
using prop::FieldLimit;
using prop::LimitKind;
using prop::ValueType;

// The row finds its member by byte offset, kept in 16 bits, so a record must stay below 64 KiB.
// For Text, cap is the size of the char array with its terminator; for a single number it is 1.
// Tags are written by hand, so renaming or moving a member leaves them alone.
#define VFP_F(tag, kind, type, member, cap)                                                                            \
    Field {                                                                                                            \
        tag, FieldKind::kind, uint16_t(offsetof(type, member)), cap, 0                                                 \
    }

// The order of the rows matters: kEventLimits carries no tags, so its entries belong to these rows
// by position. Row 9 (level) pairs with the ninth limit, kLevel. A field added here needs its
// limit at the same place there.
constexpr Field kEventFields[] = {
    VFP_F(1, U8, VoiceFileEvent, eventNumber, 1),  VFP_F(2, Text, VoiceFileEvent, eventName, 51),
    VFP_F(3, Text, VoiceFileEvent, filePath, 256), VFP_F(4, U8, VoiceFileEvent, playOrder, 1),
    VFP_F(5, U8, VoiceFileEvent, priority, 1),     VFP_F(6, U8, VoiceFileEvent, persistent, 1),
    VFP_F(7, U8, VoiceFileEvent, repeatCount, 1),  VFP_F(8, U8, VoiceFileEvent, auxValue, 1),
    VFP_F(9, I16, VoiceFileEvent, level, 1),       VFP_F(10, U8, VoiceFileEvent, auxFlag, 1),
    VFP_F(11, U8, VoiceFileEvent, timeout, 1),     VFP_F(12, U8, VoiceFileEvent, clearSamePriority, 1),
    VFP_F(13, U8, VoiceFileEvent, recursive, 1),   VFP_F(14, U8, VoiceFileEvent, resume, 1),
    VFP_F(15, U8, VoiceFileEvent, partial, 1),     VFP_F(16, U32, VoiceFileEvent, partialPosition, 1),
};
constexpr Field kTimeOutFields[] = {VFP_F(1, U32, TimeOutSettings, timeoutSeconds, 1),
                                    VFP_F(2, U8, TimeOutSettings, timeoutPeriods, 1)};
constexpr Field kSlotFields[] = {VFP_F(1, U16, SlotSettings, slots, 1)};
constexpr Field kNameFields[] = {VFP_F(1, Text, NameValue, name, 33), VFP_F(2, Text, NameValue, shortName, 7)};
constexpr Field kAddressFields[] = {VFP_F(1, U16, AddressValue, index, 1), VFP_F(2, U32, AddressValue, product, 1)};
constexpr Field kVersionFields[] = {VFP_F(1, Text, VersionValue, text, 32), VFP_F(2, U16, VersionValue, build, 1),
                                    VFP_F(3, U16, VersionValue, tag3, 1), VFP_F(4, U32, VersionValue, buildId, 1)};
constexpr Field kCurrentFields[] = {
    VFP_F(1, U16, CurrentEventStatus, eventNumber, 1), VFP_F(2, Text, CurrentEventStatus, eventName, 51),
    VFP_F(3, Text, CurrentEventStatus, fileName, 51), VFP_F(4, U32, CurrentEventStatus, eventRef, 1)};
constexpr Field kPlaybackFields[] = {VFP_F(1, U8, PlaybackStatus, status, 1)};
constexpr Field kProgressFields[] = {VFP_F(1, U32, ProgressStatus, duration, 1),
                                     VFP_F(2, U32, ProgressStatus, progress, 1)};
constexpr Field kUpdateRequestFields[] = {VFP_F(1, Text, UpdateRequestDirect, text, 65)};
constexpr Field kUpdateStatusFields[] = {
    VFP_F(1, U8, UpdateStatus, status, 1), VFP_F(2, U32, UpdateStatus, value[0], 1),
    VFP_F(3, U32, UpdateStatus, value[1], 1), VFP_F(4, U32, UpdateStatus, value[2], 1),
    VFP_F(5, U32, UpdateStatus, value[3], 1)};
// The value is a bare uint8_t without a struct around it, so offsetof has no member to work on and
// the row is written out with offset 0.
constexpr Field kTriggerFields[] = {Field{1, FieldKind::U8, 0, 1, 0}};
constexpr Field kDefaultFields[] = {Field{1, FieldKind::U16, 0, 1, 0}};
#undef VFP_F

// The code is used twice: pasted onto eCmd_code_ for the number, and turned into a string for the
// name that the log shows. The field count comes from the array and is kept in 8 bits, so a table
// can have at most 255 rows.
#define VFP_TYPE(code, type, fields)                                                                                   \
    ValueType {                                                                                                        \
        uint16_t(eCmd_code_##code), #code, sizeof(type), fields, uint8_t(std::size(fields))                            \
    }

const ValueType kEventType = VFP_TYPE(VOICE_FILE_EVENT, VoiceFileEvent, kEventFields);
const ValueType kTimeOutType = VFP_TYPE(VOICE_FILE_TIME_OUT_SETTINGS, TimeOutSettings, kTimeOutFields);
const ValueType kSlotType = VFP_TYPE(VOICE_FILE_SLOT_SETTINGS, SlotSettings, kSlotFields);
const ValueType kNameType = VFP_TYPE(NAME, NameValue, kNameFields);
const ValueType kAddressType = VFP_TYPE(ADDRESS, AddressValue, kAddressFields);
const ValueType kVersionType = VFP_TYPE(VERSION, VersionValue, kVersionFields);
const ValueType kCurrentType = VFP_TYPE(VOICE_FILE_CURRENT_EVENT_STATUS, CurrentEventStatus, kCurrentFields);
const ValueType kPlaybackType = VFP_TYPE(MEDIA_PLAYBACK_STATUS, PlaybackStatus, kPlaybackFields);
const ValueType kProgressType = VFP_TYPE(MEDIA_PROGRESS_STATUS, ProgressStatus, kProgressFields);
const ValueType kUpdateRequestType = VFP_TYPE(UPDATE_REQUEST_DIRECT, UpdateRequestDirect, kUpdateRequestFields);
const ValueType kUpdateStatusType = VFP_TYPE(UPDATE_STATUS, UpdateStatus, kUpdateStatusFields);
const ValueType kTriggerType = VFP_TYPE(VOICE_FILE_TRIGGER, uint8_t, kTriggerFields);
const ValueType kDefaultType = VFP_TYPE(DEFAULT, uint16_t, kDefaultFields);
#undef VFP_TYPE

// ---- limits ----
constexpr cmd_limitNumber_t kU8Any = cmd_limitRangeUnsigned(0, 255, 1);
constexpr cmd_limitNumber_t kU32Any = cmd_limitRangeUnsigned(0, 0xFFFFFFFFu, 1);
constexpr cmd_limitNumber_t kEventNumber = cmd_limitRangeUnsigned(0, 100, 1);
constexpr cmd_limitNumber_t kPriority = cmd_limitRangeUnsigned(0, 100, 1);
// As vfp_listFolder() reads them, 1 shuffles, 2 sorts by path and 0 keeps the order in which the
// directory iterator delivers the files.
constexpr uint32_t kPlayOrders[] = {0, 2, 1};
constexpr cmd_limitNumber_t kPlayOrder = cmd_limitSelectionUnsigned(kPlayOrders, 3);
constexpr cmd_limitNumber_t kLevel = cmd_limitRangeSigned(-10000, 0, 25);
// Text limits count characters without the terminator: 50 here fits the 51 bytes of eventName, as
// 255 below fits the 256 bytes of filePath. Raising a limit without its array would let in text
// that the field cannot hold.
constexpr cmd_limitString_t kEventName = cmd_limitStringLength(0, 50);
constexpr cmd_limitString_t kFilePath = cmd_limitStringLength(0, 255);
constexpr cmd_limitNumber_t kTimeoutSeconds = cmd_limitRangeUnsigned(1, 10000, 1);
constexpr cmd_limitNumber_t kTimeoutPeriods = cmd_limitRangeUnsigned(1, 50, 1);
constexpr cmd_limitNumber_t kSlots = cmd_limitRangeUnsigned(0, 50, 1);
constexpr cmd_limitString_t kName = cmd_limitStringLength(1, 32);
constexpr cmd_limitString_t kShortName = cmd_limitStringLength(1, 6);
constexpr cmd_limitNumber_t kIndex = cmd_limitRangeUnsigned(1, 65535, 1);
constexpr uint32_t kProducts[] = {kProduct};
constexpr cmd_limitNumber_t kProductLimit = cmd_limitSelectionUnsigned(kProducts, 1);
constexpr cmd_limitString_t kVersionText = cmd_limitStringLength(5, 31);
constexpr cmd_limitNumber_t kU16Any = cmd_limitRangeUnsigned(0, 0xFFFF, 1);
constexpr cmd_limitNumber_t kCurrentNumber = cmd_limitRangeUnsigned(0, 100, 1);
constexpr cmd_limitString_t kStatusText = cmd_limitStringLength(0, 50);
constexpr uint32_t kPlaybackOptions[] = {0, 1, 2};
constexpr cmd_limitNumber_t kPlayback = cmd_limitSelectionUnsigned(kPlaybackOptions, 3);
constexpr cmd_limitString_t kUpdateText = cmd_limitStringLength(5, 63);
constexpr cmd_limitNumber_t kUpdateStatusLimit = cmd_limitRangeUnsigned(0, 8, 1);

// The limit is kept by address, not copied, so l must outlive the table. The constants above have
// static storage; a temporary passed here would leave a dangling pointer.
constexpr FieldLimit num(const cmd_limitNumber_t &l, int32_t fallback = prop::kNoFallback) {
    return FieldLimit{LimitKind::Number, &l, nullptr, {}, fallback};
}
constexpr FieldLimit text(const cmd_limitString_t &l) {
    return FieldLimit{LimitKind::Text, nullptr, &l, {}, prop::kNoFallback};
}
constexpr FieldLimit boolean() {
    return FieldLimit{LimitKind::Bool, nullptr, nullptr, {}, prop::kNoFallback};
}

// A reference other than an event's own is no valid current-event reference.
bool isEventRef(uint32_t ref) {
    return ref == 0 || (ref >= kVoiceFileBase && ref < kVoiceFileBase + kEventCount);
}

// playOrder: values that are no option become the default order (2).
const FieldLimit kEventLimits[] = {
    num(kEventNumber), text(kEventName), text(kFilePath), num(kPlayOrder, kDefaultPlayOrder),
    num(kPriority),    boolean(),        num(kU8Any),     num(kU8Any),
    num(kLevel),       boolean(),        boolean(),       boolean(),
    boolean(),         boolean(),        boolean(),       num(kU32Any),
};
const FieldLimit kTimeOutLimits[] = {num(kTimeoutSeconds), num(kTimeoutPeriods)};
const FieldLimit kSlotLimits[] = {num(kSlots)};
const FieldLimit kNameLimits[] = {text(kName), text(kShortName)};
const FieldLimit kAddressLimits[] = {num(kIndex), num(kProductLimit)};
const FieldLimit kVersionLimits[] = {text(kVersionText), num(kU16Any), num(kU16Any), num(kU32Any)};
// The last limit admits any 32-bit eventRef. The narrower test is isCurrentEventRef(), which joins
// 0 to a separate range and so does not fit into one number limit.
const FieldLimit kCurrentLimits[] = {num(kCurrentNumber), text(kStatusText), text(kStatusText), num(kU32Any)};
const FieldLimit kPlaybackLimits[] = {FieldLimit{LimitKind::Number, &kPlayback, nullptr, {}, 0}};
const FieldLimit kProgressLimits[] = {num(kU32Any), num(kU32Any)};
const FieldLimit kUpdateRequestLimits[] = {text(kUpdateText)};
const FieldLimit kUpdateStatusLimits[] = {num(kUpdateStatusLimit), num(kU32Any), num(kU32Any), num(kU32Any),
                                          num(kU32Any)};
const FieldLimit kTriggerLimits[] = {boolean()};

template <std::size_t N> constexpr prop::Limits limitsOf(const FieldLimit (&l)[N]) {
    return prop::Limits{l, N};
}

struct Entry {
    uint16_t code;
    Property property;
};

// findProperty() returns the first row that matches, so a code needs exactly one row. DEFAULT has
// no limits, with a null pointer and a count of 0.
const Entry kProperties[] = {
    {eCmd_code_VERSION, {&kVersionType, limitsOf(kVersionLimits), 50}},
    {eCmd_code_ADDRESS, {&kAddressType, limitsOf(kAddressLimits), 40}},
    {eCmd_code_DEFAULT, {&kDefaultType, {nullptr, 0}, 0}},
    {eCmd_code_NAME, {&kNameType, limitsOf(kNameLimits), 40}},
    {eCmd_code_UPDATE_REQUEST_DIRECT, {&kUpdateRequestType, limitsOf(kUpdateRequestLimits), 40}},
    {eCmd_code_UPDATE_STATUS, {&kUpdateStatusType, limitsOf(kUpdateStatusLimits), 50}},
    {eCmd_code_VOICE_FILE_SLOT_SETTINGS, {&kSlotType, limitsOf(kSlotLimits), 40}},
    {eCmd_code_VOICE_FILE_TIME_OUT_SETTINGS, {&kTimeOutType, limitsOf(kTimeOutLimits), 40}},
    {eCmd_code_VOICE_FILE_EVENT, {&kEventType, limitsOf(kEventLimits), 10}},
    {eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS, {&kCurrentType, limitsOf(kCurrentLimits), 50}},
    {eCmd_code_VOICE_FILE_TRIGGER, {&kTriggerType, limitsOf(kTriggerLimits), 10}},
    {eCmd_code_MEDIA_PLAYBACK_STATUS, {&kPlaybackType, limitsOf(kPlaybackLimits), 50}},
    {eCmd_code_MEDIA_PROGRESS_STATUS, {&kProgressType, limitsOf(kProgressLimits), 50}},
};

// snprintf cuts text that is too long and still terminates it. Bytes after the terminator keep
// their old content, so setDefaults() resets the version and name records before it fills them.
void copyText(char *dst, size_t size, const char *src) {
    std::snprintf(dst, size, "%s", src);
}

} // namespace

bool isCurrentEventRef(uint32_t ref) {
    return isEventRef(ref);
}

// The State is built on the first call, which C++ makes thread-safe, and every caller gets the
// same object. The store in it is shared under state().mutex, while dirty and lastChange are used
// without that lock.
State &state() {
    static State s;
    return s;
}

// Returns null for a code that is not in the table, so the caller has to test the result.
const Property *findProperty(uint16_t code) {
    for (const Entry &e : kProperties) {
        if (e.code == code)
            return &e.property;
    }
    return nullptr;
}

// Index 0 gets number 0 but the name "voice file 1". Priority 100 is the weakest one allowed,
// since triggerEvent() lets the smaller number interrupt. With persistent 1 and repeatCount 1,
// initialRemaining() returns 1, a single play.
VoiceFileEvent defaultEvent(uint16_t index) {
    VoiceFileEvent e{};
    e.eventNumber = uint8_t(index);
    std::snprintf(e.eventName, sizeof e.eventName, "voice file %u", unsigned(index) + 1);
    e.playOrder = kDefaultPlayOrder;
    e.priority = 100;
    e.persistent = 1;
    e.repeatCount = 1;
    return e;
}

// Takes no lock, so a caller that passes the shared store must hold state().mutex. The run-time
// copies in store.runtime are not touched; vfp_refreshRuntimeEvent() brings them up to date one
// event at a time.
void setDefaults(Store &store) {
    store.version = VersionValue{};
    copyText(store.version.text, sizeof store.version.text, "0.0.0");
    store.address = AddressValue{1, kProduct};
    store.name = NameValue{};
    copyText(store.name.name, sizeof store.name.name, "VoiceFile Player");
    copyText(store.name.shortName, sizeof store.name.shortName, "V");
    store.slots.slots = 50;
    store.timeOut = TimeOutSettings{10000, 1};
    for (uint16_t i = 0; i < kEventCount; ++i)
        store.events[i] = defaultEvent(i);
}

const char *versionString() {
    return VFP_VERSION;
}

// "1.2.3+45" has its '+' at position 5 and gives "1.2.3". In "10.20.30-rc1+7" it stands at
// position 12, so the text is returned whole, though versionBuild() still reads 7 from it.
std::string versionText() {
    const std::string v = VFP_VERSION;
    // The '+' that ends the text is looked for among characters 2 to 9.
    const size_t plus = v.find('+', 2);
    return plus != std::string::npos && plus <= 9 ? v.substr(0, plus) : v;
}

// Reads the digits after the first '+': "1.2.3+45" gives 45, and a text without '+' gives 0. Only
// the low 16 bits are kept, so 70000 would come out as 4464.
uint16_t versionBuild() {
    const std::string v = VFP_VERSION;
    const size_t plus = v.find('+');
    return plus == std::string::npos ? 0 : uint16_t(std::strtoul(v.c_str() + plus + 1, nullptr, 10));
}

uint32_t versionBuildId() {
    return VFP_BUILD_ID;
}

const prop::ValueType &eventType() {
    return kEventType;
}

std::string settingsPath() {
    return orvex::devicePath("/mnt/settings/voicefileplayer.sav");
}

std::string loadPath() {
    return orvex::devicePath("/mnt/settings/voicefileplayer.load");
}

// Puts one serialised record after another, the version first and the events last. It works from a
// private copy, so all records show the same moment and the lock is free again while they are
// serialised. The copy lives on the heap because Store holds two sets of event records, each
// record with a 256-byte path.
std::vector<uint8_t> settingsImage() {
    auto copy = std::make_unique<Store>();
    {
        std::lock_guard lock(state().mutex);
        *copy = state().store;
    }
    std::vector<uint8_t> image;
    auto record = std::make_unique<cmd_record_t>();
    auto add = [&](const ValueType &type, prop_address_t address, const void *value) {
        // A value that does not fit is logged and left out; the records after it are still added.
        if (prop::writeAnswer(type, record.get(), address, value) != 0) {
            log_error("settings record 0x%08X %s does not fit", address, type.name);
            return;
        }
        uint8_t wire[eCmd_cmdOffset_max + eCmd_paramListMax];
        // Goes in as the room in wire and comes back as the length used, so it is set anew for
        // each record.
        uint32_t len = sizeof wire;
        if (cmd_serialise(record.get(), wire, &len) == 0)
            image.insert(image.end(), wire, wire + len);
    };
    add(kVersionType, 0, &copy->version);
    add(kAddressType, 0, &copy->address);
    add(kNameType, 0, &copy->name);
    add(kSlotType, kVoiceFileBase, &copy->slots);
    add(kTimeOutType, kVoiceFileBase, &copy->timeOut);
    // Event 0 has the same address as the slot and time-out records above; the command code tells
    // them apart.
    for (uint16_t i = 0; i < kEventCount; ++i)
        add(kEventType, kVoiceFileBase + i, &copy->events[i]);
    return image;
}

} // namespace vfp

using namespace vfp;

// The time is stored before the flag, so vfp_saveIfDue() cannot see a newly set flag together with
// the time of an older change. No lock is taken, so callers may hold state().mutex, as
// vfp_setEvent() does.
void vfp_markDirty() {
    state().lastChange.store(int64_t(std::time(nullptr)));
    state().dirty.store(1);
}

// Rebuilds the run-time copy of one event from its stored record. QueueManager plays from that
// copy, so a stored change has no effect on playback until this has run.
uint32_t vfp_refreshRuntimeEvent(uint16_t index) {
    if (index >= kEventCount)
        return eErr_flag_invalid;
    std::lock_guard lock(state().mutex);
    Store &s = state().store;
    VoiceFileEvent copy = s.events[index];
    // The source is the stored record and not copy, because snprintf must not read from the buffer
    // it writes. At most 226 characters of the path are used, which leaves 30 of the 256 bytes for
    // the root and the terminator.
    std::snprintf(copy.filePath, sizeof copy.filePath, "%s%.226s", kMediaRoot, s.events[index].filePath);
    s.runtime[index] = copy;
    return 0;
}

uint32_t vfp_setEvent(uint16_t index, VoiceFileEvent *pStored, const VoiceFileEvent *pNew) {
    if (pStored == nullptr || pNew == nullptr) {
        log_warning("Failed to set new voice file event (%p, %p)", static_cast<void *>(pStored),
                    static_cast<const void *>(pNew));
        return 0;
    }
    // The event is stopped even when the new record turns out to be equal. This comes before the
    // lock, so the stop does not run with state().mutex held.
    vfp_stopEvent(index);
    std::lock_guard lock(state().mutex);
    // All bytes of the record are compared, including those after the terminator of a text.
    // Writing an identical record again marks nothing and so causes no save.
    if (std::memcmp(pStored, pNew, sizeof *pStored) != 0) {
        vfp_markDirty();
        std::memcpy(pStored, pNew, sizeof *pStored);
    }
    return 0;
}

// Text, build and buildId come from the running program, and only tag3 is really taken from pNew.
// The result is stored in any case, but the settings are marked only when something differs.
uint32_t vfp_checkVersion(VersionValue *pStored, const VersionValue *pNew) {
    if (pStored == nullptr || pNew == nullptr)
        return eErr_flag_invalid;
    std::lock_guard lock(state().mutex);
    const VersionValue old = *pStored;
    VersionValue v = *pNew;
    // The memcmp below compares the whole array, so remains of the text in pNew would look like a
    // change.
    std::memset(v.text, 0, sizeof v.text);
    std::snprintf(v.text, sizeof v.text, "%s", versionText().c_str());
    v.build = versionBuild();
    v.buildId = versionBuildId();
    if (std::memcmp(old.text, v.text, sizeof v.text) != 0 || old.build != v.build || old.tag3 != v.tag3 ||
        old.buildId != v.buildId)
        vfp_markDirty();
    *pStored = v;
    return 0;
}

uint32_t vfp_saveSettings() {
    const std::vector<uint8_t> image = settingsImage();
    const Path path(settingsPath(), Path::type_e::file);
    const uint32_t r = path.write(std::string_view(reinterpret_cast<const char *>(image.data()), image.size()));
    if (r != 0)
        log_error("could not open (w): %s", path.c_str());
    return r;
}

// More than 3 seconds must have passed since the last change, so a burst of changes ends in one
// save: a change at 100 is not saved at 103 but at 104, and a new change restarts the wait. The
// caller passes now in the seconds of std::time(). True means that a save succeeded.
bool vfp_saveIfDue(int64_t now) {
    State &st = state();
    if (st.dirty.load() != 1 || now - st.lastChange.load() <= 3)
        return false;
    log_info("saving now!");
    // Cleared before the copy: a change during the save marks the settings again.
    st.dirty.store(0);
    if (vfp_saveSettings() != 0) {
        // A failed save keeps the settings marked: the next turn tries again.
        st.dirty.store(1);
        return false;
    }
    return true;
}
