// SET, GET, DEFAULT and VOICE_FILE_TRIGGER of the voice file player, and the
// hooks through which the request processor calls them. Where a trigger may
// find its file is PathPolicy.cpp; the service's own status records are set
// through Status.cpp.
//
// Locking: the store's recursive mutex guards the stored bytes and the
// run-time copies; the status records have their own mutex. Neither is held
// while the queue is asked to admit or remove an event, so the queue's own
// locks never wait for the store's.
#include "voicefileplayer/Requests.hpp"
#include "RequestsInternal.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>
#include <log/Log.hpp>

#include <cstdio>
#include <cstring>
#include <memory>

namespace vfp {

// Answers reads and writes of the voice file player's properties, which are named by code and
// address. A write runs through one worker that checks the access level, decodes, checks or
// clamps, stores, and then adds the value as stored to the caller's update message, which leaves
// when it is full or the outermost update ends. Restoring defaults feeds prepared values through
// the same worker. A trigger stores no property: it resolves the event's file, fixes that location
// in the run-time copy and hands the event to the queue. Sender and queue are plugged in from
// outside; without a sender, messages are dropped.
bool isCurrentEventRef(uint32_t ref);
void ipcSetAddress(uint64_t address); // IpcSender.cpp

namespace {

// Guards just the two pointers below. sender() and queue() hand out shared_ptr copies, so a call
// in progress keeps its object alive when another thread replaces it, and no call into either
// object runs under this mutex.
std::mutex g_linkMutex;
std::shared_ptr<Sender> g_sender;
std::shared_ptr<EventQueue> g_queue;

std::shared_ptr<Sender> sender() {
    std::lock_guard lock(g_linkMutex);
    return g_sender;
}
std::shared_ptr<EventQueue> queue() {
    std::lock_guard lock(g_linkMutex);
    return g_queue;
}

// The top byte selects the group: 0 for the device's own version, address and name, 4 for the
// voice file properties.
uint8_t topByte(prop_address_t a) {
    return uint8_t(a >> 24);
}
// The low 16 bits are the event index. Address 0x04000003, for example, names event 3, provided
// kEventCount is greater than 3.
bool isEventAddress(prop_address_t a) {
    return topByte(a) == 4 && (a & 0xFFFF) < kEventCount;
}
// A null sd is allowed and means that nobody wants the change published.
bool withUpdate(const cmd_sendData_t *sd) {
    return sd != nullptr && sd->updData.cfg.withUpdate;
}

// Any value record of the set fits in here.
union ValueBuffer {
    // Values are copied in and out by the size their property type states, so the record of a new
    // property has to become a member here before its code is handled. The members overlap: just
    // the one that belongs to the code at hand may be read.
    VoiceFileEvent event;
    VersionValue version;
    AddressValue address;
    NameValue name;
    SlotSettings slots;
    TimeOutSettings timeOut;
    CurrentEventStatus current;
    PlaybackStatus playback;
    ProgressStatus progress;
    UpdateRequestDirect updateRequest;
    UpdateStatus updateStatus;
    uint8_t trigger;
    uint16_t code;
};

// Decides which of the two mutexes guards a value, and keeps a DEFAULT of a single code away from
// the status records.
bool isStatus(uint16_t code) {
    return code == eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS || code == eCmd_code_MEDIA_PLAYBACK_STATUS ||
           code == eCmd_code_MEDIA_PROGRESS_STATUS;
}

// Where a code's value lives for an address; null when the address names none.
void *storedValue(uint16_t code, prop_address_t address) {
    // Hands out a bare pointer and takes no lock, so the contents have to be read through
    // copyStored() or under the matching mutex. The three status codes exist once and accept
    // whatever address was given.
    State &st = state();
    switch (code) {
    case eCmd_code_VERSION:
        return topByte(address) == 0 ? &st.store.version : nullptr;
    case eCmd_code_ADDRESS:
        return topByte(address) == 0 ? &st.store.address : nullptr;
    case eCmd_code_NAME:
        return topByte(address) == 0 ? &st.store.name : nullptr;
    case eCmd_code_VOICE_FILE_SLOT_SETTINGS:
        return topByte(address) == 4 ? &st.store.slots : nullptr;
    case eCmd_code_VOICE_FILE_TIME_OUT_SETTINGS:
        return topByte(address) == 4 ? &st.store.timeOut : nullptr;
    case eCmd_code_VOICE_FILE_EVENT:
        return isEventAddress(address) ? &st.store.events[address & 0xFFFF] : nullptr;
    case eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS:
        return &st.status.current;
    case eCmd_code_MEDIA_PLAYBACK_STATUS:
        return &st.status.playback;
    case eCmd_code_MEDIA_PROGRESS_STATUS:
        return &st.status.progress;
    default:
        return nullptr;
    }
}

// A copy of a stored value, taken under its lock.
void copyStored(uint16_t code, const void *stored, size_t size, void *out) {
    if (isStatus(code)) {
        std::lock_guard lock(state().statusMutex);
        std::memcpy(out, stored, size);
    } else {
        std::lock_guard lock(state().mutex);
        std::memcpy(out, stored, size);
    }
}

// The list length is reset even when no sender is set, so the message can be filled again and old
// records do not pile up. An empty message is not sent.
void sendUpdateMessage(cmd_sendData_t *sd) {
    cmd_msg_t &msg = sd->updData.msg;
    if (msg.cmdListLen == 0)
        return;
    if (auto s = sender())
        s->send(msg, nullptr);
    msg.cmdListLen = 0;
}

// Appends one record to the update message; a full message leaves first.
void publish(cmd_sendData_t *sd, const cmd_record_t &record) {
    // A non-zero result of the append is taken as lack of room. sendUpdateMessage() then resets
    // the list, and the same record becomes the first of the next message.
    if (!withUpdate(sd))
        return;
    if (cmd_msgAppendRecord(&sd->updData.msg, &record, sd->updData.cfg.reserve) == 0)
        return;
    sendUpdateMessage(sd);
    cmd_msgAppendRecord(&sd->updData.msg, &record, sd->updData.cfg.reserve);
}

void publishValue(cmd_sendData_t *sd, const prop::ValueType &type, prop_address_t address, const void *value) {
    // Tested before encoding, so a change nobody listens to costs no record.
    if (!withUpdate(sd))
        return;
    auto record = std::make_unique<cmd_record_t>();
    if (prop::writeAnswer(type, record.get(), address, value) == 0)
        publish(sd, *record);
}

} // namespace

// The SET worker every property shares: access, decode (or a given value),
// per-code rules, check or clamp, store, publish.
uint32_t setWorker(const cmd_record_t *rec, const void *given, bool clamp, uint16_t level, cmd_sendData_t *sd) {
    // When a value is given, just the code and address of the record are used, and the value must
    // be at least as large as the property's type. Otherwise the value is decoded from the record.
    const uint16_t code = rec->code;
    const prop_address_t address = rec->address;
    const Property *p = findProperty(code);
    if (p == nullptr)
        return eErr_flag_error;
    // A record at an address this service does not have (a channel's NAME)
    // names no property of ours, whoever sends it.
    void *stored = storedValue(code, address);
    // These two codes are known but have no stored value. They are let through with a null pointer
    // so that their fields are still checked and the caller gets notSupported instead of a plain
    // error.
    const bool unimplemented = code == eCmd_code_UPDATE_REQUEST_DIRECT || code == eCmd_code_UPDATE_STATUS;
    if (stored == nullptr && !unimplemented)
        return eErr_flag_error;
    // Levels are ordered, a higher number granting more. The address was tested first, so a wrong
    // address is reported as such whatever the level.
    if (level < p->level)
        return eErr_flag_access;

    ValueBuffer value{};
    const size_t size = p->type->size;
    if (given != nullptr) {
        std::memcpy(&value, given, size);
    } else {
        // Decoding starts from the stored value, so a field that readFields() leaves untouched
        // keeps what it had. The current event status starts from an empty value instead.
        if (stored != nullptr && code != eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS)
            copyStored(code, stored, size, &value);
        const uint32_t r = prop::readFields(*p->type, rec, &value);
        if (r != 0)
            return r;
    }

    uint32_t result = 0;
    const uint16_t index = uint16_t(address & 0xFFFF);
    switch (code) {
    case eCmd_code_ADDRESS:
        // Only the device itself may change the product.
        if (level < eCmd_accessLevel_internal)
            value.address.product = static_cast<const AddressValue *>(stored)->product;
        break;
    case eCmd_code_VOICE_FILE_EVENT:
        // The queue finds an event's record by its number: it must be the index.
        if (value.event.eventNumber != index) {
            if (clamp) {
                value.event.eventNumber = uint8_t(index);
            } else {
                log_error("invalid event number: %u, event %u", unsigned(value.event.eventNumber), unsigned(index));
                // Marks the failure without returning, so the checks further down still run before
                // the SET is refused.
                result |= eErr_flag_invalid;
            }
        }
        if (clamp) {
            // The level rounds down to its step of 25 before it is held in range.
            int32_t level25 = value.event.level;
            // Integer division truncates towards zero, so negative levels need their own formula
            // to round down: -30 gives (30 + 24) / 25 = 2 steps, thus -50, while -25 gives 1 step
            // and stays. A level of 30 becomes 25 and is then held at 0. The sum is done in 32
            // bits because -32768 rounds to -32775, which an int16_t cannot hold.
            level25 = level25 >= 0 ? level25 - level25 % 25 : -((-level25 + 24) / 25) * 25;
            value.event.level = int16_t(level25 < -10000 ? -10000 : level25 > 0 ? 0 : level25);
        }
        break;
    case eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS:
        if (!isCurrentEventRef(value.current.eventRef)) {
            if (clamp) {
                value.current.eventRef = 0;
            } else {
                log_error("invalid event reference: 0x%08X", value.current.eventRef);
                result |= eErr_flag_invalid;
            }
        }
        break;
    default:
        break;
    }
    if (clamp)
        prop::clampFields(*p->type, p->limits, address, &value);
    else
        result |= prop::checkFields(*p->type, p->limits, &value);
    // The collected flags are folded into one. Nothing has been stored up to here, so a refused
    // SET leaves the old value in place.
    if (result != 0)
        return eErr_flag_invalid;

    // The first two cases must return from here, since their stored pointer is null and the code
    // after them uses it. Version and event go through functions of their own instead of the plain
    // copy in the default branch.
    switch (code) {
    case eCmd_code_UPDATE_REQUEST_DIRECT:
        log_warning("%s: not yet implemented!", "prop_setUpdateRequestDirect");
        return eErr_flag_notSupported;
    case eCmd_code_UPDATE_STATUS:
        log_warning("%s: not yet implemented!", "prop_setUpdateStatus");
        return eErr_flag_notSupported;
    case eCmd_code_VERSION:
        vfp_checkVersion(&state().store.version, &value.version);
        break;
    case eCmd_code_VOICE_FILE_EVENT:
        vfp_setEvent(index, &state().store.events[index], &value.event);
        break;
    default:
        if (isStatus(code)) {
            std::lock_guard lock(state().statusMutex);
            std::memcpy(stored, &value, size);
        } else {
            std::lock_guard lock(state().mutex);
            // Writing the same bytes again does not mark the store dirty, though the value is
            // still published below. Status records skip the dirty mark altogether.
            if (std::memcmp(stored, &value, size) != 0) {
                vfp_markDirty();
                std::memcpy(stored, &value, size);
            }
        }
        break;
    }

    // Read back from the store, because the version and event functions receive both the old and
    // the new value: what is published is what was kept, not what was asked for.
    ValueBuffer now{};
    copyStored(code, stored, size, &now);
    // Product and index are packed into one number: product 0x1234 with index 5 gives 0x12340005.
    // The product is widened first so that the shift cannot push its upper bits out.
    if (code == eCmd_code_ADDRESS)
        ipcSetAddress((uint64_t(now.address.product) << 16) | now.address.index);
    if (isStatus(code))
        printStatus(*p->type, address, &now);
    publishValue(sd, *p->type, address, &now);
    return 0;
}

namespace {

// Sends one default through setWorker() with clamping on, so it obeys the same access level and
// rules as a SET from outside. The record needs no parameters because the value is passed beside
// it.
uint32_t setDefaultOf(uint16_t code, prop_address_t address, uint16_t level, cmd_sendData_t *sd) {
    cmd_record_t rec;
    rec.address = address;
    rec.code = code;
    rec.paramListLen = 0;
    ValueBuffer value{};
    Store defaults{};
    setDefaults(defaults);
    switch (code) {
    case eCmd_code_VERSION:
        value.version = defaults.version;
        break;
    case eCmd_code_ADDRESS:
        value.address = defaults.address;
        break;
    case eCmd_code_NAME:
        value.name = defaults.name;
        break;
    case eCmd_code_VOICE_FILE_SLOT_SETTINGS:
        value.slots = defaults.slots;
        break;
    case eCmd_code_VOICE_FILE_TIME_OUT_SETTINGS:
        value.timeOut = defaults.timeOut;
        break;
    case eCmd_code_VOICE_FILE_EVENT:
        // An event address is tested before it indexes the defaults: a wrong group gives an error,
        // an index past the last event gives invalid. Other codes leave the address to
        // setWorker().
        if (topByte(address) != 4)
            return eErr_flag_error;
        if ((address & 0xFFFF) >= kEventCount)
            return eErr_flag_invalid;
        value.event = defaults.events[address & 0xFFFF];
        break;
    case eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS:
    case eCmd_code_MEDIA_PLAYBACK_STATUS:
    case eCmd_code_MEDIA_PROGRESS_STATUS:
        break; // all zero
    default:
        return eErr_flag_invalid;
    }
    return setWorker(&rec, &value, true, level, sd);
}

uint32_t setDefault(const cmd_record_t *rec, uint16_t level, cmd_sendData_t *sd) {
    const Property *p = findProperty(eCmd_code_DEFAULT);
    uint16_t code = 0;
    const uint32_t r = prop::readFields(*p->type, rec, &code);
    if (r != 0)
        return r;
    // A specific code resets one property, and status records are refused there. The code 0xFFFF
    // asks for everything and must come with the address 0xFFFFFFFF, which guards against a full
    // reset by a half-filled record.
    if (code != 0xFFFF)
        return isStatus(code) ? eErr_flag_invalid : setDefaultOf(code, rec->address, level, sd);
    if (rec->address != 0xFFFFFFFFu)
        return eErr_flag_invalid;
    // Results are or-ed together, so one refused property does not keep the rest from being reset.
    uint32_t result = setDefaultOf(eCmd_code_VERSION, 0, level, sd);
    result |= setDefaultOf(eCmd_code_ADDRESS, 0, level, sd);
    result |= setDefaultOf(eCmd_code_NAME, 0, level, sd);
    result |= setDefaultOf(eCmd_code_VOICE_FILE_SLOT_SETTINGS, kVoiceFileBase, level, sd);
    result |= setDefaultOf(eCmd_code_VOICE_FILE_TIME_OUT_SETTINGS, kVoiceFileBase, level, sd);
    for (uint16_t i = 0; i < kEventCount; ++i)
        result |= setDefaultOf(eCmd_code_VOICE_FILE_EVENT, kVoiceFileBase + i, level, sd);
    result |= setDefaultOf(eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS, kVoiceFileBase, level, sd);
    result |= setDefaultOf(eCmd_code_MEDIA_PLAYBACK_STATUS, kVoiceFileBase, level, sd);
    result |= setDefaultOf(eCmd_code_MEDIA_PROGRESS_STATUS, kVoiceFileBase, level, sd);
    // Properties above the caller's level are skipped silently. If just the address is refused for
    // its level, the others are reset and the result is still 0.
    return result & ~uint32_t(eErr_flag_access);
}

// The record's value chooses the action, non-zero to start and 0 to stop, and the low 8 bits of
// the address choose the event.
uint32_t setTrigger(const cmd_record_t *rec, bool clamp, uint16_t level, cmd_sendData_t *sd) {
    const Property *p = findProperty(eCmd_code_VOICE_FILE_TRIGGER);
    if (level < p->level)
        return eErr_flag_access;
    uint8_t value = 0;
    const uint32_t r = prop::readFields(*p->type, rec, &value);
    if (r != 0)
        return r;
    if (clamp)
        prop::clampFields(*p->type, p->limits, rec->address, &value);
    else if (prop::checkFields(*p->type, p->limits, &value) != 0)
        return eErr_flag_invalid;
    const uint16_t index = uint16_t(rec->address & 0xFF);
    if (index >= kEventCount)
        return eErr_flag_error;
    // Has to come before vfp_triggerEvent(), which reads the event's paths.
    vfp_relocateUsbPath(index);
    const uint32_t result = value != 0 ? vfp_triggerEvent(index) : vfp_stopEvent(index);
    // The trigger value is not kept anywhere; it is published just once, and not at all if the
    // queue or the path check refused it.
    if (result == 0)
        publishValue(sd, *p->type, rec->address, &value);
    return result;
}

} // namespace

// A null pointer detaches the sender; messages are then discarded.
void setSender(std::shared_ptr<Sender> s) {
    std::lock_guard lock(g_linkMutex);
    g_sender = std::move(s);
}

// With no queue set, a trigger still resolves its file and then reports success without playing.
void setEventQueue(std::shared_ptr<EventQueue> q) {
    std::lock_guard lock(g_linkMutex);
    g_queue = std::move(q);
}

Requests &requests() {
    static Requests r;
    return r;
}

// Prepares a change made by the service itself. The structure is wiped, so it must not hold
// records still waiting to be sent, and a matching endUpdate() is needed before the gathered
// records leave.
void beginOwnChange(cmd_sendData_t &sd, bool update) {
    std::memset(&sd, 0, sizeof sd);
    sd.updData.cfg.withUpdate = update;
    sd.updData.cfg.reserve = 4;
    requests().beginUpdate(&sd);
}

uint32_t Requests::ownType() const {
    std::lock_guard lock(state().mutex);
    return state().store.address.product;
}

uint16_t Requests::ownIndex() const {
    std::lock_guard lock(state().mutex);
    return state().store.address.index;
}

uint32_t Requests::handleGet(cmd_sendData_t *, cmd_record_t *pCmd) {
    return properties_handleGetRequest(pCmd);
}

uint32_t Requests::handleSet(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData) {
    return properties_handleSetRequest(pCmd, clamp, accessLevel, pSendData);
}

// Updates may be nested: at depth 2 the first end just counts down to 1 and the second one sends.
// An end without a begin is ignored, so the counter cannot drop below 0.
void Requests::endUpdate(cmd_sendData_t *pSendData) {
    cmd_updData_t &upd = pSendData->updData;
    if (upd.nesting == 0)
        return;
    if (--upd.nesting == 0)
        sendUpdateMessage(pSendData);
}

uint32_t Requests::send(const cmd_msg_t &msg, const cmd_sendData_t &sendData) {
    if (auto s = sender())
        s->send(msg, sendData.updData.cfg.pRequest);
    return 0;
}

uint32_t Requests::sendText(const char *, size_t, const cmd_sendData_t &) {
    // Text requests (IPC type 2) never reach this service's processor.
    return eErr_flag_notSupported;
}

} // namespace vfp

using namespace vfp;

// DEFAULT and VOICE_FILE_TRIGGER act rather than store, so they branch off before the shared
// worker.
uint32_t properties_handleSetRequest(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData) {
    if (pCmd == nullptr)
        return eErr_flag_invalid;
    switch (pCmd->code) {
    case eCmd_code_DISCOVERY:
    case eCmd_code_SERVICE_DISCOVERY:
        return eErr_flag_notFound;
    case eCmd_code_DEFAULT:
        return setDefault(pCmd, accessLevel, pSendData);
    case eCmd_code_VOICE_FILE_TRIGGER:
        return setTrigger(pCmd, clamp, accessLevel, pSendData);
    default:
        return setWorker(pCmd, nullptr, clamp, accessLevel, pSendData);
    }
}

// The answer is written into the request record itself, so the caller must not expect the
// request's parameters to survive.
uint32_t properties_handleGetRequest(cmd_record_t *pCmd) {
    if (pCmd == nullptr)
        return eErr_flag_invalid;
    switch (pCmd->code) {
    case eCmd_code_VOICE_FILE_TRIGGER:
        log_warning("%s: not yet implemented!", "prop_getVoiceFileTrigger");
        return eErr_flag_error;
    case eCmd_code_UPDATE_STATUS:
        log_warning("%s: not yet implemented!", "prop_getUpdateStatus");
        return eErr_flag_error;
    case eCmd_code_UPDATE_REQUEST_DIRECT:
        log_warning("%s: not yet implemented!", "prop_getUpdateRequestDirect");
        return eErr_flag_error;
    case eCmd_code_DISCOVERY:
        return eErr_flag_notFound;
    case eCmd_code_SERVICE_DISCOVERY: {
        NameValue name{};
        copyStored(eCmd_code_NAME, &state().store.name, sizeof name, &name);
        // Saved first, because the record is initialised anew in the next step.
        const prop_address_t address = pCmd->address;
        cmd_recordInit(pCmd, address, eCmd_code_SERVICE_DISCOVERY);
        pCmd->paramListLen = 0;
        uint32_t r = prop::writeText(pCmd, 1, name.name, sizeof name.name);
        r |= prop::writeText(pCmd, 2, versionText().c_str(), 32);
        return r;
    }
    default:
        break;
    }
    const Property *p = findProperty(pCmd->code);
    void *stored = p != nullptr ? storedValue(pCmd->code, pCmd->address) : nullptr;
    // An unknown code and an address the property does not have end in the same error.
    if (stored == nullptr)
        return eErr_flag_error;
    ValueBuffer value{};
    copyStored(pCmd->code, stored, p->type->size, &value);
    return prop::writeAnswer(*p->type, pCmd, pCmd->address, &value);
}

uint32_t vfp_triggerEvent(uint16_t index) {
    if (index >= kEventCount)
        return eErr_flag_error;
    // Brings the run-time copy up to date before its path is read below.
    vfp_refreshRuntimeEvent(index);
    std::string stored;
    std::string runtime;
    {
        // Both paths are copied out so that the file lookup runs without holding the store's
        // mutex.
        std::lock_guard lock(state().mutex);
        stored = state().store.events[index].filePath;
        runtime = state().store.runtime[index].filePath;
    }
    if (stored.empty()) {
        log_warning("empty path");
        return eErr_flag_failed;
    }
    const std::string real = resolvePlayable(runtime, stored);
    if (real.empty()) {
        log_warning("event %u: %s not found in the media folders", unsigned(index), runtime.c_str());
        return eErr_flag_failed;
    }
    // A longer path is refused here rather than cut short by snprintf(), which would name a
    // different file.
    if (real.size() > 255)
        return eErr_flag_length;
    {
        // The queue opens exactly the location that was checked.
        std::lock_guard lock(state().mutex);
        std::snprintf(state().store.runtime[index].filePath, sizeof state().store.runtime[index].filePath, "%s",
                      real.c_str());
    }
    // The lock ended with the block above, as admit() must not be called while holding it.
    if (auto q = queue())
        return q->admit(index);
    return 0;
}

// Stopping something that cannot be playing counts as done, so a bad index or a missing queue
// yields 0, unlike in vfp_triggerEvent().
uint32_t vfp_stopEvent(uint16_t index) {
    if (index >= kEventCount)
        return 0;
    if (auto q = queue())
        q->remove(index);
    return 0;
}

// The zeroed send data asks for no update message. The internal level lets a saved address bring
// back its product too, which setWorker() would otherwise replace by the stored one.
uint32_t vfp_restoreSettings(const uint8_t *pBuf, size_t len) {
    auto sd = std::make_unique<cmd_sendData_t>();
    std::memset(sd.get(), 0, sizeof *sd);
    return cmd_parseSetList(requests(), pBuf, len, sd.get(), eCmd_accessLevel_internal);
}
