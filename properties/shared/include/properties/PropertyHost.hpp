// What the property model needs from the device application: the IPC link and
// the values and requests of the modules that keep their state outside the
// store (time, update, snapshots, paging, level-meter subscribers). The
// application installs one host at start-up; tests install their own.
//
// Without a host nothing is sent, GETs of module values answer 1 (no such
// property) and SETs that need a module answer 256 (not available).
#pragma once

#include "properties/PropertyStore.hpp"
#include "properties/SendContext.hpp"

#include <command/cmd_types.hpp>

#include <cstddef>

class PropertyHost : public prop::HostLink {
public:
    // The IPC link (appRunning, send, initSendData) comes from prop::HostLink.

    // ---- time ----

    /// The TIME record with its first field set to the current local time.
    virtual uint32_t time(prop_time_t *out) = 0;

    // ---- update ----

    /// The update module's request path (NUL-terminated inside size bytes).
    virtual uint32_t updateRequestPath(char *out, size_t size) = 0;

    /// Installs an update from a path text (SET of UPDATE_REQUEST_DIRECT); the
    /// module checks the access level, answers and announces.
    virtual uint32_t updateRequestInstall(const char *text, cmd_record_t *record, uint32_t accessLevel,
                                          cmd_sendData_t *sendData, uint32_t clampFlag) = 0;

    /// The update module's status record: read, and replaced by an accepted SET.
    virtual uint32_t updateStatus(prop_updateStatus_t *out) = 0;
    virtual void setUpdateStatus(const prop_updateStatus_t &value) = 0;

    // ---- snapshots ----

    /// The pending snapshot name (NUL-terminated inside size bytes), and
    /// setting it directly (an empty name).
    virtual uint32_t snapshotName(char *out, size_t size) = 0;
    virtual void setSnapshotName(const char *name) = 0;

    /// Checks a snapshot file and makes it the pending snapshot: 0 usable, 32
    /// no data, 1 cannot be opened, 2 not a snapshot file, 1024 read failure.
    virtual uint32_t snapshotCheck(const char *name) = 0;

    /// Starts the thread that applies the pending snapshot; its records are
    /// replayed at accessLevel, the level of the APPLY_SNAPSHOT request, so a
    /// snapshot changes only what its requester could change directly. False
    /// when the thread cannot start.
    virtual bool snapshotStart(const char *threadName, uint32_t accessLevel) = 0;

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
