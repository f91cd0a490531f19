#pragma once
// Paging and input priorities.
//
// A paging station asks for zones (mode 2), starts (1), keeps the paging
// alive (3) and stops it (0); a smaller priority number pre-empts a larger
// one; a request not started within 20 ticks and a paging not kept alive
// fall back to idle by themselves. Every change is announced as the zone's
// PAGING_STATUS.
//
// "Paging" (10 ms passes, one tick every eleventh) runs the count-downs and
// mirrors the DSP's paging-active words onto the zones' PAGING_VOLUME
// contacts; "Prio" (100 ms) mirrors the DSP's priority slots onto their
// PRIORITY outputs and feeds GPIO contacts into the DSP's priority triggers.
// Each thread body is a thin loop around a pass function that tests step.
#include "properties/PropertyValues.hpp"
#include "utilities/Thread.hpp"

#include <cstdint>

inline constexpr unsigned PAGING_ZONES = 32;
inline constexpr uint32_t PAGING_REQUEST_TICKS = 20;
inline constexpr uint32_t PAGING_START_TICKS = 170;
inline constexpr uint32_t PAGING_KEEPALIVE_TICKS = 70;
inline constexpr uint32_t PAGING_PASSES_PER_TICK = 11;
inline constexpr uint8_t PAGING_IDLE_PRIORITY = 100;

enum paging_mode_e : uint8_t {
    ePaging_stopped = 0,
    ePaging_running = 1,
    ePaging_requested = 2,
    ePaging_keptAlive = 3,
};

struct paging_zone_t {
    prop_paging_t paging;       // the PAGING value of the zone
    uint32_t ownerAddress;      // the PAGING request's property address (0 idle)
    prop_pagingStatus_t status; // the PAGING_STATUS value of the zone
    uint32_t requestTicks;      // count-down of a pending request
    uint32_t keepAliveTicks;    // count-down of a running paging
};
extern paging_zone_t paging_zones[PAGING_ZONES];

// Every zone idle, counters 0, remembered DSP and contact states cleared.
void paging_reset();

// The host's PAGING and PAGING_STATUS of one zone (0-31); 1 for another zone.
uint32_t paging_getZone(uint8_t zone, prop_paging_t *out);
uint32_t paging_getZoneStatus(uint8_t zone, prop_pagingStatus_t *out);

// An accepted PAGING SET (under the settings mutex). 0; 128 no permission;
// 2 unsupported mode; 0x8000 a zone number above 31; 1024 DSP failure or an
// ownership mismatch on keep-alive; or the DSP channel map's error.
uint32_t paging_handleRequest(uint32_t address, prop_paging_t *request);
// Switches one zone's paging off in the DSP (with record's source and gain)
// and resets the zone to idle. 0x8000 for a zone above 31.
uint32_t paging_releaseZone(uint32_t address, const prop_paging_t *record, uint32_t zone);
// Stops the pagings that hold the zones listed in request (pre-emption).
uint32_t paging_stopZones(uint32_t address, const prop_paging_t *request);
// Copies record into the zone's PAGING_STATUS and announces it.
uint32_t paging_setZoneStatus(uint32_t zone, const prop_paging_t *record);
// Switches the zone's PAGING_VOLUME contact (a GPIO output) on or off.
uint32_t paging_setZoneContact(uint32_t zone, uint8_t value, int lock);

// The PAGING_VOLUME callback: moves a sounding paging's contact when its
// output changes, then stores.
uint32_t prop_setPagingZoneSettings(prop_address_t, prop_pagingVolume_t *pVal, prop_pagingVolume_t *pNewVal);

// ---- "Paging" ----
struct paging_threadState_t {
    uint32_t pass = 0;
    uint8_t pagingActive[PAGING_ZONES] = {};
};
// One 10 ms pass: a tick on every eleventh, then the paging-active words.
void paging_threadPass(paging_threadState_t *state);
// One tick: the keep-alive and request count-downs.
void paging_tick();
void *paging_thread(Thread *thread);

// ---- "Prio" ----
// The contact inputs a model has at most (model F's 24 GPIO channels).
inline constexpr unsigned PRIO_MAX_GPIS = 24;

// The state the "Prio" thread remembers of each zone's slots before its first
// pass: model data (app/vorn-f: 0; app/vorn-u: 85, so that zone 0's GPOs are
// driven on the first pass whatever the DSP reports).
extern const uint8_t prio_zone0StartState;

struct prio_threadState_t {
    prio_threadState_t() {
        for (uint8_t &slot : slotActive[0])
            slot = prio_zone0StartState;
    }
    uint8_t slotActive[PAGING_ZONES][4] = {};
    uint8_t gpiState[PRIO_MAX_GPIS] = {};
};
// One 100 ms pass: slot flags to PRIORITY outputs, contacts to trigger words.
void prio_threadPass(prio_threadState_t *state);
void *prop_prioThread(Thread *thread);

// Start-up: starts "Paging" (fatal "Can not init paging") and "Prio" (fatal
// "Can not init prio"); returns 0, or -1 with the fatal text logged. The
// exit handler stops them.
int paging_startThreads();
void paging_stopThreads();
