// The paging control: claim, start, hold and release of zones by priority and
// owner, the DSP route of each zone, the countdowns, the status announcements.
#include "testapp/tprop_paging.hpp"

#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_tables.hpp"

#include <log/Log.hpp>
#include <utilities/ErrorFlags.hpp>
#include <utilities/Thread.hpp>
#include <utilities/ThreadUtils.hpp>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The values equal the command byte of a request, and the switch in apply() uses the bare numbers
// 0 to 3, so renumbering a state means changing both places.
enum State : uint8_t { kIdle = 0, kStarted = 1, kClaimed = 2, kHeld = 3 };

// The unit of the release and claim countdowns as well as the pause of the paging thread: a
// countdown of 50 lasts about 5 seconds.
constexpr uint32_t kTickMs = 100;

// Both fields must match. An idle zone holds 0 and 1 here, so a request with that pair matches
// idle zones too; callers therefore check the command as well.
bool ownedBy(const tcmd_paging_t &record, const tcmd_paging_t &request) {
    return record.f7 == request.f7 && record.f8 == request.f8;
}

// Only the low byte of f2 selects the source, so 0x0102 gives source 2, whereas claim() compares
// the whole of f2.
uint32_t sourceOf(const tcmd_paging_t &p) {
    return p.f2 & 0xFF;
}

bool anyZoneOutOfRange(const tcmd_paging_t &request) {
    for (uint16_t i = 0; i < request.zoneCount && i < 64; ++i)
        if (request.zones[i] >= TPROP_PAGING_ZONES)
            return true;
    return false;
}

// Caps the count of a request, so 200 becomes 64 and the loops over the list stop at zones[63].
uint16_t zoneCount(const tcmd_paging_t &p) {
    return p.zoneCount < 64 ? p.zoneCount : 64;
}

tcmd_pagingStatus_t statusOf(const tcmd_paging_t &r) {
    return {r.command, r.f2, r.priority, r.f4, r.f7, r.f8};
}

// Leaves the zone list alone. The priority of an idle zone has no influence on a claim, because
// claim() tests the command first.
void makeIdle(tcmd_paging_t &r) {
    r.command = kIdle;
    r.f2 = 0;
    r.priority = 100;
    r.f4 = 0;
    r.f7 = 0;
    r.f8 = 1;
}

int32_t zonePagingVolume(const tprop_store_t &store, uint32_t zone) {
    return store.zone[zone].pagingVolume.level;
}

} // namespace

namespace tprop {

PagingEngine::PagingEngine() {
    for (Zone &z : zones_) {
        makeIdle(z.record);
        z.status = statusOf(z.record);
    }
}

// Swapped under the mutex so that no request or tick sees a half-replaced set. Callbacks left null
// are skipped by the code that uses them.
void PagingEngine::setDsp(const Dsp &dsp) {
    std::lock_guard lock(mutex_);
    dsp_ = dsp;
}

// The caller holds mutex_, and the announcement goes out with it still held. Publishing a claimed
// zone also starts its claim countdown; a failed announcement does not undo the state change.
void PagingEngine::publishZoneLocked(uint32_t zone) {
    Zone &z = zones_[zone];
    z.status = statusOf(z.record);
    if (z.record.command == kClaimed)
        z.claim = TPROP_CLAIM_TICKS;
    (void)tprop_publishPagingStatus(zone, &z.status);
}

// The owner may be the zone's own record, as it is when releaseLocked passes it on, so after
// makeIdle it reads as idle and must not be consulted again.
void PagingEngine::setIdleLocked(const tcmd_paging_t &owner, uint32_t zone) {
    Zone &z = zones_[zone];
    z.record = owner;
    makeIdle(z.record);
    z.status = statusOf(z.record);
    (void)tprop_publishPagingStatus(zone, &z.status);
}

// Ownership is the caller's concern. The record goes idle only after both DSP calls succeed; a
// source outside the Dante inputs or a failing call returns early and leaves the record as it was.
uint32_t PagingEngine::releaseLocked(const tcmd_paging_t &owner, uint32_t zone, const tprop_store_t &store) {
    if (zone >= TPROP_PAGING_ZONES)
        return eErr_flag_failed;
    const uint32_t source = sourceOf(owner);
    const uint8_t *enable = nullptr;
    if (source < TPROP_INPUT_DANTE_COUNT)
        enable = &store.inputDante[source].enable;
    if (enable == nullptr)
        return eErr_flag_failed;
    // start() forces the source on, so the stored setting is put back here: an input disabled in
    // the settings falls silent again after the page.
    if (dsp_.setSourceEnable != nullptr && dsp_.setSourceEnable(dsp_.arg, source, *enable) != 0)
        return eErr_flag_failed;
    if (dsp_.setPaging != nullptr && dsp_.setPaging(dsp_.arg, zone, source, 0, zonePagingVolume(store, zone)) != 0)
        return eErr_flag_failed;
    zones_[zone].release = 0;
    setIdleLocked(owner, zone);
    return 0;
}

// Frees the whole page of each holder, not just the overlap: if a request names zone 3 and its
// holder lists 2, 3 and 4, all three are released. Zones that have since passed to another owner
// are skipped.
void PagingEngine::releaseOwnersLocked(const tcmd_paging_t &request, const tprop_store_t &store) {
    for (uint16_t i = 0; i < zoneCount(request); ++i) {
        if (request.zones[i] >= TPROP_PAGING_ZONES)
            continue;
        // A copy, because releasing the zone rewrites the record whose list and owner the inner
        // loop still needs.
        const tcmd_paging_t holder = zones_[request.zones[i]].record;
        if (holder.command == kIdle)
            continue;
        for (uint16_t k = 0; k < zoneCount(holder); ++k) {
            const uint32_t z = holder.zones[k];
            if (z >= TPROP_PAGING_ZONES)
                break;
            if (!ownedBy(zones_[z].record, holder) || zones_[z].record.command == kIdle)
                continue;
            if (releaseLocked(zones_[z].record, z, store) != 0)
                break;
        }
    }
}

// Works through the list in order without rollback. A zone that is idle or owned by someone else
// only sets the access error and the rest are still released, while an invalid zone or a DSP
// failure stops at once.
uint32_t PagingEngine::release(const tcmd_paging_t &request, const tprop_store_t &store) {
    uint32_t result = 0;
    for (uint16_t i = 0; i < zoneCount(request); ++i) {
        const uint32_t z = request.zones[i];
        if (z >= TPROP_PAGING_ZONES)
            return eErr_flag_failed;
        if (ownedBy(zones_[z].record, request) && zones_[z].record.command != kIdle) {
            if (releaseLocked(zones_[z].record, z, store) != 0)
                return eErr_flag_failed;
        } else {
            result = eErr_flag_access;
        }
    }
    return result;
}

uint32_t PagingEngine::start(const tcmd_paging_t &request, const tprop_store_t &store) {
    if (zoneCount(request) == 0)
        return 0;
    if (anyZoneOutOfRange(request))
        return eErr_flag_failed;
    // Every zone must be claimed by this owner before the first DSP call, so a refused start
    // changes nothing.
    for (uint16_t i = 0; i < zoneCount(request); ++i) {
        const Zone &z = zones_[request.zones[i]];
        if (!ownedBy(z.record, request) || z.record.command != kClaimed)
            return eErr_flag_access;
    }
    uint32_t result = 0;
    const uint32_t source = sourceOf(request);
    for (uint16_t i = 0; i < zoneCount(request); ++i) {
        const uint32_t zone = request.zones[i];
        // f4 is read as a signed 16-bit offset to the zone's paging level: 0xFFF6 is -10, which
        // with a level of -20 gives -30.
        const int32_t volume = int16_t(request.f4) + zonePagingVolume(store, zone);
        if ((dsp_.setSourceEnable != nullptr && dsp_.setSourceEnable(dsp_.arg, source, 1) != 0) ||
            (dsp_.setPaging != nullptr && dsp_.setPaging(dsp_.arg, zone, source, 1, volume) != 0)) {
            result = eErr_flag_failed;
            continue;
        }
        // Without a following hold or release, tick() ends the page when this countdown runs out.
        // A zone whose DSP call failed never gets here and keeps its claim.
        zones_[zone].release = TPROP_RELEASE_AFTER_START;
        zones_[zone].record = request;
        zones_[zone].record.command = kStarted;
        publishZoneLocked(zone);
    }
    return result;
}

uint32_t PagingEngine::claim(const tcmd_paging_t &request, const tprop_store_t &store) {
    if (anyZoneOutOfRange(request))
        return eErr_flag_failed;
    // A lower number wins and a tie goes to the holder: priority 5 displaces 6 but not 5. Idle
    // zones are ignored.
    const auto busyAllLose = [&](auto busyZones) {
        for (uint32_t z : busyZones)
            if (zones_[z].record.command != kIdle && zones_[z].record.priority <= request.priority)
                return false;
        return true;
    };
    std::array<uint32_t, TPROP_PAGING_ZONES> every{};
    for (uint32_t z = 0; z < TPROP_PAGING_ZONES; ++z)
        every[z] = z;
    // The same source already claimed or paged: it must give way first.
    for (const Zone &z : zones_) {
        // When the source is already in use, the request must outrank every busy zone, not just
        // those it lists. An f2 of 0 skips this test.
        if (request.f2 != 0 && z.record.command != kIdle && z.record.f2 == request.f2) {
            if (!busyAllLose(every))
                return eErr_flag_access;
            releaseOwnersLocked(request, store);
            break;
        }
    }
    if (zoneCount(request) == 0)
        return 0;
    std::vector<uint32_t> listed(request.zones, request.zones + zoneCount(request));
    bool allIdle = true;
    for (uint32_t z : listed)
        allIdle = allIdle && zones_[z].record.command == kIdle;
    if (!allIdle) {
        if (!busyAllLose(listed))
            return eErr_flag_access;
        releaseOwnersLocked(request, store);
    }
    // Each zone stores the complete request including the zone list, which releaseOwnersLocked
    // later uses to find the other zones of the same page.
    for (uint32_t z : listed) {
        zones_[z].record = request;
        zones_[z].record.command = kClaimed;
        publishZoneLocked(z);
    }
    return 0;
}

// Needs no DSP call, as the route is already on. Each hold restarts the release countdown, so
// repeated holds keep a page alive; a zone that is merely claimed is refused.
uint32_t PagingEngine::hold(const tcmd_paging_t &request) {
    uint32_t result = 0;
    for (uint16_t i = 0; i < zoneCount(request); ++i) {
        const uint32_t z = request.zones[i];
        if (z >= TPROP_PAGING_ZONES)
            return eErr_flag_failed;
        Zone &zone = zones_[z];
        if (!ownedBy(zone.record, request) || (zone.record.command != kStarted && zone.record.command != kHeld)) {
            result = eErr_flag_failed;
            continue;
        }
        zone.release = TPROP_RELEASE_AFTER_HOLD;
        zone.record = request;
        zone.record.command = kHeld;
        publishZoneLocked(z);
    }
    return result;
}

// Takes mutex_ for the whole request, so the functions it calls must not lock it again.
uint32_t PagingEngine::apply(const tcmd_paging_t &request, const tprop_store_t &store) {
    std::lock_guard lock(mutex_);
    switch (request.command) {
    case 0:
        return release(request, store);
    case 1:
        return start(request, store);
    case 2:
        return claim(request, store);
    case 3:
        return hold(request);
    default:
        return eErr_flag_unsupported;
    }
}

uint32_t PagingEngine::releaseZone(const tcmd_paging_t &owner, uint32_t zone, const tprop_store_t &store) {
    std::lock_guard lock(mutex_);
    return releaseLocked(owner, zone, store);
}

void PagingEngine::tick(const tprop_store_t &store) {
    std::lock_guard lock(mutex_);
    for (uint32_t z = 0; z < TPROP_PAGING_ZONES; ++z) {
        Zone &zone = zones_[z];
        // Zero means not running. A countdown of 3 fires on the third tick, and only once.
        if (zone.release != 0 && --zone.release == 0)
            (void)releaseLocked(zone.record, z, store);
        if (zone.record.command != kClaimed) {
            zone.claim = 0;
        } else if (zone.claim != 0 && --zone.claim == 0) {
            // A claim has no route yet: idle values only.
            setIdleLocked(zone.record, z);
        }
    }
}

// The first call only sets the clock. With the last tick at 1000 and now at 1250, two ticks run
// and the remaining 50 ms carry over. tick() locks mutex_ itself, so it must not be held here.
void PagingEngine::advance(uint64_t nowMs, const tprop_store_t &store) {
    if (!clockStarted_) {
        clockStarted_ = true;
        lastTickMs_ = nowMs;
        return;
    }
    // A late pass catches up on every tick due; after a stall of more than a
    // minute the rest is skipped (every countdown has run out by then).
    for (int n = 0; nowMs - lastTickMs_ >= kTickMs && n < 600; ++n) {
        lastTickMs_ += kTickMs;
        tick(store);
    }
    // True only when the loop stopped at its limit of 600 ticks; the backlog is then dropped.
    if (nowMs - lastTickMs_ >= kTickMs)
        lastTickMs_ = nowMs;
}

// Returns a copy made under the lock. at() rejects a zone beyond the table, so callers check the
// range first.
tcmd_paging_t PagingEngine::record(uint32_t zone) const {
    std::lock_guard lock(mutex_);
    return zones_.at(zone).record;
}

tcmd_pagingStatus_t PagingEngine::status(uint32_t zone) const {
    std::lock_guard lock(mutex_);
    return zones_.at(zone).status;
}

uint32_t PagingEngine::releaseCountdown(uint32_t zone) const {
    std::lock_guard lock(mutex_);
    return zones_.at(zone).release;
}

uint32_t PagingEngine::claimCountdown(uint32_t zone) const {
    std::lock_guard lock(mutex_);
    return zones_.at(zone).claim;
}

} // namespace tprop

tprop::PagingEngine &tprop_paging() {
    static tprop::PagingEngine engine;
    return engine;
}

uint32_t tprop_applyPaging(tcmd_paging_t *pValue) {
    return tprop_paging().apply(*pValue, tprop_settings.store);
}

uint32_t tprop_pagingReleaseZone(const tcmd_paging_t *pValue, uint32_t zone) {
    return tprop_paging().releaseZone(*pValue, zone, tprop_settings.store);
}

// The zone number serves as the address. Access level and field limits are checked before anything
// is encoded, and a model without an announce function counts as success.
uint32_t tprop_publishPagingStatus(uint32_t address, const tcmd_pagingStatus_t *pValue) {
    const prop::SetModel &model = tprop_setModel();
    if (model.accessLevel(eCmd_code_PAGING_STATUS, address) > 50)
        return eErr_flag_access;
    const prop::ValueType &vt = tcmd::kPagingStatus;
    if (const uint32_t r = prop::checkFields(vt, tprop_fieldLimits(eCmd_code_PAGING_STATUS, address), pValue); r != 0)
        return r;
    tcmd_record_t record{};
    record.address = address;
    record.code = eCmd_code_PAGING_STATUS;
    if (tcmd_putPagingStatus(&record, pValue) != 0)
        return eErr_flag_full;
    cmd_sendData_t sendData = tprop_sendContext(0x8000, 1, nullptr, nullptr);
    return model.announce != nullptr ? model.announce(&record, &sendData) : 0;
}

void *tprop_pagingThread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        pthread_cleanup_push(thrd_cleanupPaging, thread);
        {
            // The settings mutex is taken before the engine's own, which tick() locks; taking them
            // in the opposite order elsewhere could deadlock.
            std::lock_guard image(tprop_settings.mutex);
            tprop_paging().advance(thrd_getMonotonicMs(), tprop_settings.store);
        }
        // The argument 1 runs the cleanup handler on the normal path too, not only when the thread
        // is cancelled inside the block.
        pthread_cleanup_pop(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
    thread->running = 0;
    return nullptr;
}
