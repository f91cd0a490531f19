/*
 * Gives the property code one object through which it reaches the application's IPC sending,
 * clock, snapshots, paging, subscribers and updates. Each method hands its arguments on unchanged
 * and returns what the called function returns, so status codes and the filling of output
 * parameters are decided there. The methods add no locking or checks of their own.
 */
#include "app/app_host.hpp"

#include "app/app_context.hpp"
#include "app/ipc_comm.hpp"
#include "app/meters.hpp"
#include "app/paging.hpp"
#include "app/settings_state.hpp"
#include "app/snapshot.hpp"
#include "app/time.hpp"
#include "app/update.hpp"

bool AppHost::appRunning() const {
    return App_Hdlr.app_running.load();
}

// With a null request the message is addressed to every other client; otherwise it goes back to
// the sender of that request with its context.
uint32_t AppHost::send(const cmd_msg_t &msg, const ipc_msg_t *request) {
    return ipccomm_send(&msg, request);
}

void AppHost::initSendData(cmd_sendData_t *sendData) {
    prop_initSendData(sendData);
}

uint32_t AppHost::time(prop_time_t *out) {
    return time_get(out);
}

uint32_t AppHost::snapshotName(char *out, size_t size) {
    return snapshot_pendingName(out, size);
}

void AppHost::setSnapshotName(const char *name) {
    snapshot_setPendingName(name);
}

uint32_t AppHost::snapshotCheck(const char *name) {
    return snapshot_check(name);
}

bool AppHost::snapshotStart(const char *threadName, uint32_t accessLevel) {
    return snapshot_start(threadName, accessLevel);
}

uint32_t AppHost::paging(uint8_t zone, prop_paging_t *out) {
    return paging_getZone(zone, out);
}

uint32_t AppHost::pagingStatus(uint8_t zone, prop_pagingStatus_t *out) {
    return paging_getZoneStatus(zone, out);
}

uint32_t AppHost::pagingRequest(prop_address_t address, prop_paging_t *request) {
    return paging_handleRequest(address, request);
}

uint32_t AppHost::addSubscriber(cmd_sendData_t *route, cmd_record_t *request, prop_settings_t *pSettings) {
    return prop_addSubscriber(route, request, pSettings);
}

uint32_t AppHost::updateRequestPath(char *out, size_t size) {
    return update_requestPath(out, size);
}

uint32_t AppHost::updateRequestInstall(const char *text, cmd_record_t *record, uint32_t accessLevel,
                                       cmd_sendData_t *sendData, uint32_t clampFlag) {
    return update_requestInstall(text, record, accessLevel, sendData, clampFlag);
}

uint32_t AppHost::updateStatus(prop_updateStatus_t *out) {
    return update_getStatus(out);
}

void AppHost::setUpdateStatus(const prop_updateStatus_t &value) {
    update_storeStatus(value);
}

// The host is handed out by address to the property code, so it is a static that outlives any one
// caller.
AppHost &app_host() {
    static AppHost host;
    return host;
}
