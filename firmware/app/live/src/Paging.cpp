// The paging state machine: requests, starts, keep-alives and stops of the
// paging stations, zone by zone, and the PAGING_VOLUME callback.
#include "app/paging.hpp"
#include "properties/Model.hpp"

#include "app/callbacks.hpp"
#include "app/settings_state.hpp"
#include "properties/Accessors.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/AudioDsp.hpp"
#include "sharc/Mcdata.hpp"

#include <command/cmd_result.hpp>
#include <log/Assert.hpp>
#include <log/Log.hpp>

#include <algorithm>
#include <cstring>
#include <memory>

// Keeps one record per zone and moves it from stopped through requested and running to kept alive
// and back to stopped. paging_handleRequest picks the transition from the request's mode. The
// transitions check the owner, switch the DSP where sound starts or ends, write the zone's record,
// and finish in paging_setZoneStatus, which publishes it. paging_zones is the shared state: the
// request handlers and paging_tick both change it, and its tick counters give back zones whose
// owner goes quiet. Lower priority numbers win.
paging_zone_t paging_zones[PAGING_ZONES];

namespace {

// The request paths answer this for a zone number at or above PAGING_ZONES, while the getters and
// paging_setZoneContact answer eErr_flag_error.
constexpr uint32_t kZoneTooHigh = 0x8000;

// The mode alone decides. Owner, source and tick counters are not consulted, so a zone that is
// merely requested already counts as taken.
bool idle(const paging_zone_t &z) {
    return z.paging.mode == ePaging_stopped;
}

// Leaves the zone list as it is. Clearing the source matters, because requestZones compares
// sources across all zones without looking at their mode, and a leftover number would make a free
// input look busy. The idle owner index is 1, not 0.
void makeIdle(prop_paging_t &p) {
    p.mode = ePaging_stopped;
    p.source = 0;
    p.priority = PAGING_IDLE_PRIORITY;
    p.gain = 0;
    p.ownerType = 0;
    p.ownerIndex = 1;
}

// Compares only what the record itself names. Start and stop compare the sender's address
// separately; a keep-alive does not.
bool sameOwner(const prop_paging_t &a, const prop_paging_t &b) {
    return a.ownerType == b.ownerType && a.ownerIndex == b.ownerIndex;
}

// The listed zones of a request, bounded by the array it lives in.
unsigned listed(const prop_paging_t &request) {
    return std::min<unsigned>(request.zonesCount, PROP_PAGING_ZONES);
}
uint32_t zoneAt(const prop_paging_t &request, unsigned i) {
    // Only the low byte counts as the zone number, so 0x0105 would read as zone 5.
    return request.zones[i] & 0xFFu;
}
// Lets a request be refused before any zone has changed, and allows the callers to index
// paging_zones without a further range check. An empty list passes.
bool anyZoneTooHigh(const prop_paging_t &request) {
    for (unsigned i = 0; i < listed(request); ++i)
        if (zoneAt(request, i) >= PAGING_ZONES)
            return true;
    return false;
}

// The address carries the channel type in bits 24-31, the member type in bits 16-23 and the zone
// in the low bits. The result is null when the lookup fails, so callers must test it.
const prop_pagingVolume_t *pagingVolume(uint32_t zone) {
    void *p = nullptr;
    const prop_address_t a = uint32_t(eCmd_channelType_ZONE) << 24 | uint32_t(eCmd_memberType_PAGING) << 16 | zone;
    if (properties_getStructByCode(eCmd_code_PAGING_VOLUME, a, &properties_settingsStore, &p) != 0)
        return nullptr;
    return static_cast<const prop_pagingVolume_t *>(p);
}

// Without a volume property the level is 0, which leaves the paging's own gain unchanged.
int16_t zonePagingLevel(uint32_t zone) {
    const prop_pagingVolume_t *v = pagingVolume(zone);
    return v != nullptr ? v->level : 0;
}

// Switches the DSP's paging of a zone on or off with a source and gain.
uint32_t dspPaging(uint32_t zone, uint32_t source, int16_t gain, int on) {
    uint32_t base = 0, index = 0, stage = 0;
    // A source without a DSP channel ends here with the lookup's error, before the DSP is touched.
    if (const uint32_t r = prop_getDspChannel(source, &base, &index, &stage))
        return r;
    // The sum is formed as int, so two large 16-bit values cannot wrap: 30000 and 10000 give
    // 40000. Ordinary values simply add, -600 and -300 giving -900.
    const int total = int(gain) + zonePagingLevel(zone);
    return audio_setPaging(int(zone), int(base), int(index), on, total) == 0 ? 0u : 1024u;
}

// Reserves the listed zones without making them sound; startZones does that later. Priorities
// compare as numbers with the lower one stronger: against a zone held at 3, a request at 3 or 5 is
// refused and one at 2 takes over.
uint32_t requestZones(uint32_t address, prop_paging_t *request) {
    if (anyZoneTooHigh(*request))
        return kZoneTooHigh;
    log_debug("paging_ check if input busy");
    bool sourceBusy = false;
    // This looks at every zone, listed or not, because one input may already be paging elsewhere.
    for (const paging_zone_t &z : paging_zones)
        sourceBusy = sourceBusy || z.paging.source == request->source;
    if (sourceBusy) {
        log_debug("paging input busy");
        log_debug("paging input busy. check if higher prio busy in all zones");
        for (const paging_zone_t &z : paging_zones) {
            // Once the source is in use, the comparison covers all occupied zones, not just those
            // with this source. A single one of equal or higher priority refuses the request.
            if (!idle(z) && z.paging.priority <= request->priority) {
                log_debug("paging in zone busy with higher or equal prio");
                log_debug("paging with higher prio busy in all zone. No permission");
                return eErr_flag_access;
            }
        }
        log_debug("new paging has higher prio");
        (void)paging_stopZones(address, request);
    } else {
        log_debug("paging input free");
    }

    log_debug("paging check if paging busy in selected zones ");
    // Both flags are gathered over the whole list before anything is stopped, so a refusal here
    // leaves every listed zone as it was.
    bool busy = false, blocked = false;
    for (unsigned i = 0; i < listed(*request); ++i) {
        const paging_zone_t &z = paging_zones[zoneAt(*request, i)];
        busy = busy || !idle(z);
        blocked = blocked || (!idle(z) && z.paging.priority <= request->priority);
    }
    if (busy) {
        log_debug("paging in selected zones busy");
        if (blocked) {
            log_debug("paging in zone busy with higher or equal prio");
            log_debug("paging in selected zones busy, no permission");
            return eErr_flag_access;
        }
        log_debug("paging in selected zones busy, but new paging has higher prio");
        (void)paging_stopZones(address, request);
    } else {
        log_debug("paging in selected zones not busy");
    }

    log_debug("paging in selected zones allowed");
    for (unsigned i = 0; i < listed(*request); ++i) {
        const uint32_t zone = zoneAt(*request, i);
        paging_zone_t &z = paging_zones[zone];
        // Each zone gets its own copy of the whole request. The record must be complete before
        // paging_setZoneStatus runs, since that call publishes it and, seeing the requested mode,
        // arms the time allowed until the start.
        z.paging = *request;
        z.paging.mode = ePaging_requested;
        z.ownerAddress = address;
        (void)paging_setZoneStatus(zone, &z.paging);
    }
    return 0;
}

uint32_t startZones(uint32_t address, prop_paging_t *request) {
    if (anyZoneTooHigh(*request))
        return kZoneTooHigh;
    // All zones are checked before the first one is switched on. Each must still be requested, by
    // the same owner and from the same address, so a reservation that has timed out or been
    // pre-empted refuses the whole start.
    for (unsigned i = 0; i < listed(*request); ++i) {
        const paging_zone_t &z = paging_zones[zoneAt(*request, i)];
        if (z.paging.mode != ePaging_requested || !sameOwner(z.paging, *request) || z.ownerAddress != address)
            return eErr_flag_access;
    }
    for (unsigned i = 0; i < listed(*request); ++i) {
        const uint32_t zone = zoneAt(*request, i);
        // The DSP comes first: if it fails, this zone's record still says requested instead of
        // claiming a paging that does not sound.
        if (const uint32_t r = dspPaging(zone, request->source, request->gain, 1))
            return r;
        paging_zone_t &z = paging_zones[zone];
        // The first deadline for a keep-alive, counted down by paging_tick.
        z.keepAliveTicks = PAGING_START_TICKS;
        // The start's own source and gain replace those of the request, because a later release
        // needs the values that were given to the DSP.
        z.paging = *request;
        z.paging.mode = ePaging_running;
        z.ownerAddress = address;
        (void)paging_setZoneStatus(zone, &z.paging);
    }
    return 0;
}

// Renews each zone on its own. With three zones listed and the middle one held by another owner,
// the first and third are renewed and the result is eErr_flag_failed.
uint32_t keepAlive(uint32_t address, prop_paging_t *request) {
    uint32_t result = 0;
    for (unsigned i = 0; i < listed(*request); ++i) {
        const uint32_t zone = zoneAt(*request, i);
        if (zone >= PAGING_ZONES)
            return kZoneTooHigh;
        paging_zone_t &z = paging_zones[zone];
        // A zone that is only requested cannot be kept alive; it has to be started first.
        const bool running = z.paging.mode == ePaging_running || z.paging.mode == ePaging_keptAlive;
        if (!running || !sameOwner(z.paging, *request)) {
            result |= eErr_flag_failed;
            continue;
        }
        uint32_t base = 0, index = 0, stage = 0;
        // Only the return code is used: a source without a DSP channel must not renew a zone.
        if (const uint32_t r = prop_getDspChannel(request->source, &base, &index, &stage))
            return r;
        z.keepAliveTicks = PAGING_KEEPALIVE_TICKS;
        z.paging = *request;
        z.paging.mode = ePaging_keptAlive;
        // The sender's address was not compared, so the latest sender becomes the one startZones'
        // and stopZones' address rule applies to. No DSP call is made; the renewal touches the
        // countdown, the record and the status.
        z.ownerAddress = address;
        (void)paging_setZoneStatus(zone, &z.paging);
    }
    return result;
}

uint32_t stopZones(uint32_t address, prop_paging_t *request) {
    uint32_t result = 0;
    for (unsigned i = 0; i < listed(*request); ++i) {
        const uint32_t zone = zoneAt(*request, i);
        if (zone >= PAGING_ZONES)
            return kZoneTooHigh;
        const paging_zone_t &z = paging_zones[zone];
        // Owner and address must both match. An idle zone fails this test too, so stopping a zone
        // twice reports eErr_flag_access the second time, while the remaining zones are still
        // handled.
        if (!idle(z) && sameOwner(z.paging, *request) && z.ownerAddress == address) {
            // Switch off what sounds: the zone's own source and gain, which a
            // stop request need not repeat.
            prop_paging_t record = *request;
            record.source = z.paging.source;
            record.gain = z.paging.gain;
            // On a DSP error the zone keeps its record, and the zones after it are not reached.
            if (const uint32_t r = paging_releaseZone(address, &record, zone))
                return r;
        } else {
            log_debug("no permission to stop paging zone %d", int(zone));
            result |= eErr_flag_access;
        }
    }
    return result;
}

} // namespace

void paging_reset() {
    for (paging_zone_t &z : paging_zones) {
        z = paging_zone_t{};
        makeIdle(z.paging);
        // makeIdle covers the record but not the published status, so the status gets the matching
        // idle values here. Nothing is sent and the DSP is not called.
        z.status.priority = PAGING_IDLE_PRIORITY;
        z.status.ownerIndex = 1;
    }
}

namespace {
// Runs the reset during static initialisation. It must stay below paging_zones, because objects of
// one source file are initialised in the order of their definition.
[[maybe_unused]] const bool g_initialised = (paging_reset(), true);
}

uint32_t paging_getZone(uint8_t zone, prop_paging_t *out) {
    // On an error the caller's structure is left untouched.
    if (zone >= PAGING_ZONES || out == nullptr)
        return eErr_flag_error;
    *out = paging_zones[zone].paging;
    return 0;
}

// Returns what was last published for the zone, which paging_setZoneStatus copies from the record.
uint32_t paging_getZoneStatus(uint8_t zone, prop_pagingStatus_t *out) {
    if (zone >= PAGING_ZONES || out == nullptr)
        return eErr_flag_error;
    *out = paging_zones[zone].status;
    return 0;
}

uint32_t paging_handleRequest(uint32_t address, prop_paging_t *request) {
    if (!LIB_ASSERT(request != nullptr))
        return eErr_flag_failed;
    // The mode in the request is the wanted transition, not the zone's present state; each handler
    // checks the present state itself.
    switch (request->mode) {
    case ePaging_requested:
        return requestZones(address, request);
    case ePaging_running:
        return startZones(address, request);
    case ePaging_keptAlive:
        return keepAlive(address, request);
    case ePaging_stopped:
        return stopZones(address, request);
    default:
        log_error("received unsupported paging state %d", int(request->mode));
        return eErr_flag_unsupported;
    }
}

uint32_t paging_releaseZone(uint32_t, const prop_paging_t *record, uint32_t zone) {
    if (zone >= PAGING_ZONES)
        return kZoneTooHigh;
    if (!LIB_ASSERT(record != nullptr))
        return eErr_flag_failed;
    // Switch off first, forget afterwards. If the DSP refuses, owner, source and gain are still
    // there to stop the zone with.
    if (const uint32_t r = dspPaging(zone, record->source, record->gain, 0))
        return r;
    paging_zone_t &z = paging_zones[zone];
    z.keepAliveTicks = 0;
    z.requestTicks = 0;
    // Copying before makeIdle keeps the fields makeIdle does not set, such as the zone list.
    z.paging = *record;
    makeIdle(z.paging);
    z.ownerAddress = 0;
    return paging_setZoneStatus(zone, &z.paging);
}

uint32_t paging_stopZones(uint32_t address, const prop_paging_t *request) {
    if (!LIB_ASSERT(request != nullptr))
        return eErr_flag_failed;
    uint32_t result = 0;
    for (unsigned i = 0; i < listed(*request); ++i) {
        const uint32_t zone = zoneAt(*request, i);
        // Zones out of range or already idle are skipped without an error, so a zone listed twice
        // is harmless.
        if (zone >= PAGING_ZONES || idle(paging_zones[zone]))
            continue;
        log_debug("stop paging zone %d", int(zone));
        // A pre-empted zone is switched off with its own record, whoever
        // asked for it: the new request takes the zone in any case, so no
        // paging may keep sounding without a record to stop it.
        paging_zone_t &z = paging_zones[zone];
        // A copy, because releasing the zone overwrites the record that supplies its source and
        // gain.
        const prop_paging_t own = z.paging;
        if (own.mode == ePaging_running || own.mode == ePaging_keptAlive) {
            result |= paging_releaseZone(address, &own, zone);
        } else {
            // A zone that was only requested never reached the DSP, so clearing the record and
            // publishing it is enough.
            z.requestTicks = 0;
            z.keepAliveTicks = 0;
            z.ownerAddress = 0;
            makeIdle(z.paging);
            result |= paging_setZoneStatus(zone, &z.paging);
        }
    }
    return result;
}

uint32_t paging_setZoneStatus(uint32_t zone, const prop_paging_t *record) {
    if (zone >= PAGING_ZONES)
        return kZoneTooHigh;
    if (!LIB_ASSERT(record != nullptr))
        return eErr_flag_failed;
    paging_zone_t &z = paging_zones[zone];
    z.status.mode = record->mode;
    z.status.source = record->source;
    z.status.priority = record->priority;
    z.status.gain = record->gain;
    z.status.ownerType = record->ownerType;
    z.status.ownerIndex = record->ownerIndex;
    // Each publication of the requested mode restarts the request timeout; other modes leave the
    // counter alone.
    if (record->mode == ePaging_requested)
        z.requestTicks = PAGING_REQUEST_TICKS;

    auto sd = std::make_unique<cmd_sendData_t>();
    prop_initSendData(sd.get());
    cmd_msgBegin(sd.get(), &properties_settingsStore);
    cmd_record_t rec{};
    rec.address = zone;
    rec.code = eCmd_code_PAGING_STATUS;
    // The setter works on a copy, so z.status stays as written above whatever happens to the
    // value.
    prop_pagingStatus_t value = z.status;
    const uint32_t r =
        cmd_setPagingStatus(&value, &properties_settingsStore, &rec, eCmd_accessLevel_internal, sd.get(), 0);
    // The message opened by cmd_msgBegin is closed even when the setter failed, and the setter's
    // result is what the caller gets.
    properties_sendDataEnd(sd.get());
    return r;
}

// Pass a non-zero lock when the settings mutex is not yet held, as paging_threadPass does, and 0
// when the caller is already inside it.
uint32_t paging_setZoneContact(uint32_t zone, uint8_t value, int lock) {
    if (zone >= PAGING_ZONES)
        return eErr_flag_error;
    auto apply = [&]() -> uint32_t {
        const prop_pagingVolume_t *v = pagingVolume(zone);
        // The top byte of the trigger names its group. A trigger outside the contact outputs means
        // the zone has no contact to switch, which counts as success.
        if (v == nullptr || (v->trigger >> 24) != PROP_MODEL_GPO_GROUP)
            return 0;
        return cmd_notifyGpoEnable(v->trigger, value);
    };
    if (lock) {
        SettingsLock held;
        return apply();
    }
    return apply();
}

uint32_t prop_setPagingZoneSettings(prop_address_t a, prop_pagingVolume_t *pVal, prop_pagingVolume_t *pNewVal) {
    if (!LIB_ASSERT(pVal != nullptr) || !LIB_ASSERT(pNewVal != nullptr))
        return eErr_flag_failed;
    // With hardware application off, the value is stored without contacts or change marking.
    if (!prop_hwApply) {
        *pVal = *pNewVal;
        return 0;
    }
    const uint32_t zone = a & 0xFFu;
    const sharc::Window &w = MCDATA_window();
    // The order of the tests matters: the zone range and the window are checked before the DSP
    // word is read.
    const bool paging =
        zone < PAGING_ZONES && w.valid() && w.load(sharc::zoneFieldOffset(zone, sharc::zone::kPagingActive)) != 0;
    // paging_setZoneContact finds the contact through the stored trigger. So the old contact is
    // switched off before the new value is stored and the new one switched on after it; storing
    // first would leave the old contact on.
    if (paging && pNewVal->trigger != pVal->trigger) {
        (void)paging_setZoneContact(zone, 0, 0);
        *pVal = *pNewVal;
        (void)paging_setZoneContact(zone, 1, 0);
    }
    *pVal = *pNewVal;
    if (prop_callbacks.prop_markChanged != nullptr)
        prop_callbacks.prop_markChanged();
    return 0;
}
