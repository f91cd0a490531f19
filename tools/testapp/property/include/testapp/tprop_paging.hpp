#pragma once
// The paging control of the test application's zones: a PAGING request
// claims, starts, holds or releases zones under a priority scheme, switches
// the DSP paging route of each zone, and every change of a zone's status is
// announced as PAGING_STATUS at the zone number. The "Paging" thread counts
// the zones' countdowns down and releases them through the same release step.
//
// The zone records, statuses and countdowns change on the IPC thread and the
// "Paging" thread alike: they live under the engine's own mutex, taken after
// the image mutex (callers that read the image hold it first).

#include "testapp/tcmd_values.hpp"
#include "testapp/tprop_store.hpp"

#include <array>
#include <cstdint>
#include <mutex>

struct Thread;

inline constexpr uint32_t TPROP_PAGING_ZONES = 32;
inline constexpr uint32_t TPROP_RELEASE_AFTER_START = 170; ///< 100 ms ticks
inline constexpr uint32_t TPROP_RELEASE_AFTER_HOLD = 70;
inline constexpr uint32_t TPROP_CLAIM_TICKS = 20;

namespace tprop {

class PagingEngine {
public:
    /// The DSP side (each 0 on success).
    struct Dsp {
        /// The paging source input on (1) or back to its stored ENABLE.
        uint32_t (*setSourceEnable)(void *arg, uint32_t source, uint8_t value);
        /// Sets or clears the zone's paging route.
        uint32_t (*setPaging)(void *arg, uint32_t zone, uint32_t source, uint8_t on, int32_t volume);
        void *arg;
    };

    PagingEngine();

    /// Installs the DSP side (null members: the step succeeds without hardware).
    void setDsp(const Dsp &dsp);

    /// One request: 0, 2 unknown command, 128 zones of another owner or a
    /// priority too low, 1024 a DSP step failed or a zone index of 32 or more.
    uint32_t apply(const tcmd_paging_t &request, const tprop_store_t &store);

    /// Releases one zone for its owning record: 0 or 1024.
    uint32_t releaseZone(const tcmd_paging_t &owner, uint32_t zone, const tprop_store_t &store);

    /// One 100 ms tick: release countdowns run out into a release, a claim
    /// not started within its countdown falls back to idle.
    void tick(const tprop_store_t &store);

    /// The ticks due since the last call on the process clock.
    void advance(uint64_t nowMs, const tprop_store_t &store);

    tcmd_paging_t record(uint32_t zone) const;
    tcmd_pagingStatus_t status(uint32_t zone) const;
    uint32_t releaseCountdown(uint32_t zone) const;
    uint32_t claimCountdown(uint32_t zone) const;

private:
    struct Zone {
        tcmd_paging_t record;
        tcmd_pagingStatus_t status;
        uint32_t release;
        uint32_t claim;
    };
    uint32_t releaseLocked(const tcmd_paging_t &owner, uint32_t zone, const tprop_store_t &store);
    void releaseOwnersLocked(const tcmd_paging_t &request, const tprop_store_t &store);
    void publishZoneLocked(uint32_t zone);
    void setIdleLocked(const tcmd_paging_t &owner, uint32_t zone);
    uint32_t release(const tcmd_paging_t &request, const tprop_store_t &store);
    uint32_t start(const tcmd_paging_t &request, const tprop_store_t &store);
    uint32_t claim(const tcmd_paging_t &request, const tprop_store_t &store);
    uint32_t hold(const tcmd_paging_t &request);

    mutable std::mutex mutex_;
    Dsp dsp_{};
    std::array<Zone, TPROP_PAGING_ZONES> zones_{};
    uint64_t lastTickMs_ = 0;
    bool clockStarted_ = false;
};

} // namespace tprop

/// The process's paging engine.
tprop::PagingEngine &tprop_paging();

/// The names of the control: carry out one request; release one zone.
uint32_t tprop_applyPaging(tcmd_paging_t *pValue);
uint32_t tprop_pagingReleaseZone(const tcmd_paging_t *pValue, uint32_t zone);

/// Checks a status against the PAGING_STATUS limits and announces it at the
/// given address (the zone number): 0, 16 or 128.
uint32_t tprop_publishPagingStatus(uint32_t address, const tcmd_pagingStatus_t *pValue);

/// The body of the "Paging" thread: the due ticks under the image mutex every 100 ms.
void *tprop_pagingThread(Thread *thread);

/// The live answers of the running engines (meter subscriptions, paging
/// records and statuses), for tprop_installLive.
const struct tprop_live_t *tprop_engineLive();
