#pragma once
// The device application's property host: the IPC side of the property
// model (whether the application runs, how a message leaves, the send
// context of the device's own changes) and the forwards to the modules that
// keep their values outside the store.
#include "properties/PropertyHost.hpp"

class AppHost : public PropertyHost {
public:
    bool appRunning() const override;
    uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *request) override;
    void initSendData(cmd_sendData_t *sendData) override;

    // ---- time and snapshots (the system periphery) ----
    uint32_t time(prop_time_t *out) override;
    uint32_t snapshotName(char *out, size_t size) override;
    void setSnapshotName(const char *name) override;
    uint32_t snapshotCheck(const char *name) override;
    bool snapshotStart(const char *threadName, uint32_t accessLevel) override;

    // ---- paging and level-meter subscribers ----
    uint32_t paging(uint8_t zone, prop_paging_t *out) override;
    uint32_t pagingStatus(uint8_t zone, prop_pagingStatus_t *out) override;
    uint32_t pagingRequest(prop_address_t address, prop_paging_t *request) override;
    uint32_t addSubscriber(cmd_sendData_t *route, cmd_record_t *request, prop_settings_t *pSettings) override;

    // ---- update triggers ----
    uint32_t updateRequestPath(char *out, size_t size) override;
    uint32_t updateRequestInstall(const char *text, cmd_record_t *record, uint32_t accessLevel,
                                  cmd_sendData_t *sendData, uint32_t clampFlag) override;
    uint32_t updateStatus(prop_updateStatus_t *out) override;
    void setUpdateStatus(const prop_updateStatus_t &value) override;
};

// The process's host, installed by the start-up (properties_setHost).
AppHost &app_host();
