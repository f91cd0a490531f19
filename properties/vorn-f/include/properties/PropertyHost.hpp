// What the property model needs from the device application: the IPC link and
// the values that other modules own (time, update state, snapshots, paging,
// level-meter subscribers). The application installs one host at start-up;
// tests install their own.
#pragma once

#include "properties/PropertyStore.hpp"

#include <command/cmd_types.hpp>

#include <cstddef>

struct ipc_msg_t;
struct cmd_sendData_t;

class PropertyHost {
public:
    virtual ~PropertyHost() = default;

    /// Start-up is complete; before it nothing is sent.
    virtual bool appRunning() const = 0;

    /// Sends one command message; request is the message being answered or
    /// null for updates. 0 or the IPC link's failure flags.
    virtual uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *request) = 0;

    /// The TIME record with its first field set to the current local time.
    virtual uint32_t time(prop_time_t *out) = 0;

    /// The update module's request path (NUL-terminated inside size bytes).
    virtual uint32_t updateRequestPath(char *out, size_t size) = 0;

    /// The update module's status record.
    virtual uint32_t updateStatus(prop_updateStatus_t *out) = 0;

    /// The snapshot module's pending snapshot name (NUL-terminated inside size bytes).
    virtual uint32_t snapshotName(char *out, size_t size) = 0;

    /// The paging record and paging status of one zone (0-31).
    virtual uint32_t paging(uint8_t zone, prop_paging_t *out) = 0;
    virtual uint32_t pagingStatus(uint8_t zone, prop_pagingStatus_t *out) = 0;

    /// Registers a level-meter subscriber (GET of SUBSCRIBER) and writes the answer into record.
    virtual uint32_t addSubscriber(cmd_sendData_t *sendData, cmd_record_t *record, prop_settings_t *pSettings) = 0;
};

/// Installs the host (null removes it). Without a host nothing is sent and
/// the values of other modules are not available (1, no such property).
void properties_setHost(PropertyHost *host);
PropertyHost *properties_host();
