#pragma once
// The device application's property host: the IPC side of the property
// model (whether the application runs, how a message leaves, the send
// context of the device's own changes). The module values (time, update,
// snapshots, paging, level-meter subscribers) answer as a device without
// that module until the module installs itself here.
#include "properties/PropertyHost.hpp"

class AppHost : public PropertyHost {
public:
    bool appRunning() const override;
    uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *request) override;
    void initSendData(cmd_sendData_t *sendData) override;

    // ---- modules not present ----
    uint32_t time(prop_time_t *) override { return kAbsent; }
    uint32_t updateRequestPath(char *, size_t) override { return kAbsent; }
    uint32_t updateRequestInstall(const char *, cmd_record_t *, uint32_t, cmd_sendData_t *, uint32_t) override {
        return kUnavailable;
    }
    uint32_t updateStatus(prop_updateStatus_t *) override { return kAbsent; }
    void setUpdateStatus(const prop_updateStatus_t &) override {}
    uint32_t snapshotName(char *, size_t) override { return kAbsent; }
    void setSnapshotName(const char *) override {}
    uint32_t snapshotCheck(const char *) override { return kAbsent; }
    bool snapshotStart(const char *) override { return false; }
    uint32_t paging(uint8_t, prop_paging_t *) override { return kAbsent; }
    uint32_t pagingStatus(uint8_t, prop_pagingStatus_t *) override { return kAbsent; }
    uint32_t pagingRequest(prop_address_t, prop_paging_t *) override { return kUnavailable; }
    uint32_t addSubscriber(cmd_sendData_t *, cmd_record_t *, prop_settings_t *) override { return kAbsent; }

private:
    static constexpr uint32_t kAbsent = 1;        // no such property
    static constexpr uint32_t kUnavailable = 256; // the module is not available
};

// The process's host, installed by the start-up (properties_setHost).
AppHost &app_host();
