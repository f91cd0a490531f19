// The status records of the voice file player (current event, playback,
// progress): the setters the queue and the player call, and their printer.
#include "voicefileplayer/Requests.hpp"
#include "RequestsInternal.hpp"

#include <command/cmdstr.hpp>
#include <log/Log.hpp>

#include <cstdio>
#include <cstring>
#include <memory>

namespace vfp {

namespace {

// The status is an index into the table, so 0 gives STOP and 2 gives PLAY, while 4 and above falls
// back to UNKNOWN instead of reading past the end.
const char *playbackName(uint8_t status) {
    static const char *const kNames[] = {"STOP", "PAUSE", "PLAY", "RECORD"};
    return status < 4 ? kNames[status] : "UNKNOWN";
}

} // namespace

// Writes the record's heading first and then one line for each field. The type's field list
// supplies offset and kind, so one loop serves all three status records.
void printStatus(const prop::ValueType &type, prop_address_t address, const void *value) {
    char text[512];
    size_t pos = cmdstr_recordText(text, sizeof text, address, type.code);
    const auto *base = static_cast<const uint8_t *>(value);
    static const char *const kCurrentNames[] = {"eventNumber", "eventName", "fileName", "eventRef"};
    static const char *const kProgressNames[] = {"duration", "progress"};
    for (uint8_t i = 0; i < type.fieldCount && pos < sizeof text; ++i) {
        const prop::Field &f = type.fields[i];
        // The name tables are indexed by field position, so they must keep the order of the fields
        // in the type description.
        const char *name = type.code == eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS ? kCurrentNames[i]
                           : type.code == eCmd_code_MEDIA_PROGRESS_STATUS         ? kProgressNames[i]
                                                                                  : "status";
        int n = 0;
        const uint8_t *p = base + f.offset;
        if (type.code == eCmd_code_MEDIA_PLAYBACK_STATUS) {
            n = std::snprintf(text + pos, sizeof text - pos, "\n      %-16s: %s", name, playbackName(*p));
        } else if (f.kind == prop::FieldKind::Text) {
            // The precision limits the read to the field's capacity, so a text that fills its
            // field without a terminator is not read past.
            n = std::snprintf(text + pos, sizeof text - pos, "\n      %-16s: '%.*s'", name, int(f.capacity),
                              reinterpret_cast<const char *>(p));
        } else {
            // Zeroed first because the copy may fill fewer than four bytes. This relies on
            // little-endian order: a two-byte 300 then reads as 300.
            uint32_t v = 0;
            std::memcpy(&v, p, prop::fieldElementSize(f.kind));
            n = std::snprintf(text + pos, sizeof text - pos, "\n      %-16s: %u", name, v);
        }
        if (n < 0)
            break;
        // snprintf returns the length the whole text needed, even when it was cut. With pos at 500
        // and n at 40, pos becomes 540 and the loop condition ends the printing before the
        // remaining size could wrap around.
        pos += size_t(n);
    }
    log_debug("%s", text);
}

} // namespace vfp

using namespace vfp;

namespace {
// The common path of the three setters: it builds a record header without parameters and passes
// the value separately, at internal access level. The same sd must go through beginOwnChange,
// setWorker and endUpdate in that order, and endUpdate also runs when setWorker reports an error.
uint32_t internalSet(uint16_t code, prop_address_t address, const void *value, bool update, bool force) {
    auto rec = std::make_unique<cmd_record_t>();
    rec->address = address;
    rec->code = code;
    rec->paramListLen = 0;
    cmd_sendData_t sd;
    beginOwnChange(sd, update);
    const uint32_t r = setWorker(rec.get(), value, force, eCmd_accessLevel_internal, &sd);
    requests().endUpdate(&sd);
    return r;
}
} // namespace

uint32_t vfp_setCurrentEventStatus(prop_address_t address, const CurrentEventStatus &value, bool update, bool force) {
    return internalSet(eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS, address, &value, update, force);
}

uint32_t vfp_setPlaybackStatus(prop_address_t address, uint8_t status, bool update, bool force) {
    const PlaybackStatus value{status};
    return internalSet(eCmd_code_MEDIA_PLAYBACK_STATUS, address, &value, update, force);
}

uint32_t vfp_setProgressStatus(prop_address_t address, const ProgressStatus &value, bool update, bool force) {
    return internalSet(eCmd_code_MEDIA_PROGRESS_STATUS, address, &value, update, force);
}

