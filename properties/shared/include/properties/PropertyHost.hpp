// What model F needs from the device application: the engine's host (IPC link,
// update request, snapshots: prop::Host) and the values of the modules whose
// records are model F's (time, update status, paging, level-meter
// subscribers). The application installs one host at start-up; tests install
// their own.
//
// Without a host nothing is sent, GETs of module values answer 1 (no such
// property) and SETs that need a module answer 256 (not available).
#pragma once

#include "properties/Host.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendContext.hpp"

#include <command/cmd_types.hpp>

#include <cstddef>

class PropertyHost : public prop::Host {
public:
    // The IPC link, the update request and the snapshots come from prop::Host.

    // ---- time ----

    /// The TIME record with its first field set to the current local time.
    virtual uint32_t time(prop_time_t *out) = 0;

    // ---- update ----

    /// The update module's status record: read, and replaced by an accepted SET.
    virtual uint32_t updateStatus(prop_updateStatus_t *out) = 0;
    virtual void setUpdateStatus(const prop_updateStatus_t &value) = 0;

    // ---- paging ----

    /// The paging record and paging status of one zone (0-31).
    virtual uint32_t paging(uint8_t zone, prop_paging_t *out) = 0;
    virtual uint32_t pagingStatus(uint8_t zone, prop_pagingStatus_t *out) = 0;

    /// Carries out an accepted paging request (mode 0 stops, 1 starts, 2 checks
    /// the listed zones). 0 or the paging module's failure.
    virtual uint32_t pagingRequest(prop_address_t address, prop_paging_t *request) = 0;

    // ---- level-meter subscribers ----

    /// Registers a level-meter subscriber (GET of SUBSCRIBER) and writes the answer into record.
    virtual uint32_t addSubscriber(cmd_sendData_t *sendData, cmd_record_t *record, prop_settings_t *pSettings) = 0;
};

/// Installs the host (null removes it).
void properties_setHost(PropertyHost *host);
PropertyHost *properties_host();
