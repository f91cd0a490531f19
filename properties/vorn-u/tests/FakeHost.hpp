// A property host for tests: records every message sent and every module
// request, and serves fixed module values.
#pragma once

#include "properties/PropertyHost.hpp"
#include "properties/SendData.hpp"

#include <cstring>
#include <string>
#include <vector>

// Registers itself as the property host for as long as it lives. A test sets the public fields to
// choose what the overrides answer, runs the code, then reads the recorded calls from the same
// object.
class FakeHost : public PropertyHost {
public:
    FakeHost() { properties_setHost(this); }
    // Clears the host whoever is registered, so with two overlapping fakes the end of either one
    // leaves no host.
    ~FakeHost() override { properties_setHost(nullptr); }

    bool appRunning() const override { return running; }
    uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *) override {
        // Keeps a copy in sending order; the accompanying IPC message is ignored.
        sent.push_back(msg);
        return 0;
    }
    void initSendData(cmd_sendData_t *sendData) override {
        *sendData = cmd_sendData_t{};
        // Everything else is reset first, so whatever the caller had in the struct is lost.
        sendData->updData.cfg.withUpdate = true;
    }
    uint32_t time(prop_time_t *out) override {
        *out = timeValue;
        return 0;
    }
    uint32_t updateRequestPath(char *out, size_t size) override {
        std::strncpy(out, requestPath, size - 1);
        return 0;
    }
    uint32_t updateRequestInstall(const char *text, cmd_record_t *, uint32_t, cmd_sendData_t *, uint32_t) override {
        installRequests.emplace_back(text);
        return installResult;
    }
    uint32_t updateStatus(prop_updateStatus_t *out) override {
        *out = status;
        return 0;
    }
    // Writes the field that updateStatus returns, so a stored status can be read back.
    void setUpdateStatus(const prop_updateStatus_t &value) override { status = value; }
    uint32_t snapshotName(char *out, size_t size) override {
        std::strncpy(out, snapshot.c_str(), size - 1);
        return 0;
    }
    void setSnapshotName(const char *name) override { snapshot = name; }
    uint32_t snapshotCheck(const char *name) override {
        // Only recorded, not compared with the current snapshot name; the result is whatever the
        // test chose.
        checkedSnapshot = name;
        return snapshotCheckResult;
    }
    // Starts no thread. The name and level are recorded even when the answer is false.
    bool snapshotStart(const char *threadName, uint32_t accessLevel) override {
        startedThread = threadName;
        snapshotLevel = accessLevel;
        return snapshotCanStart;
    }
    uint32_t paging(uint8_t zone, prop_paging_t *out) override {
        // paging and pagingStatus append to this one list, so it shows the zones of both in call
        // order. The zone doesn't affect the value served.
        pagingZones.push_back(zone);
        *out = pagingValue;
        return 0;
    }
    uint32_t pagingStatus(uint8_t zone, prop_pagingStatus_t *out) override {
        pagingZones.push_back(zone);
        *out = pagingStatusValue;
        return 0;
    }
    uint32_t pagingRequest(prop_address_t, prop_paging_t *request) override {
        // Copied, so later changes to the caller's request don't alter the record; the address is
        // dropped.
        pagingRequests.push_back(*request);
        return pagingRequestResult;
    }
    uint32_t addSubscriber(cmd_sendData_t *, cmd_record_t *record, prop_settings_t *) override {
        // Leaves the record without parameters, and the call is counted even when subscriberResult
        // reports a failure.
        record->paramListLen = 0;
        ++subscribers;
        return subscriberResult;
    }

    bool running = true;
    std::vector<cmd_msg_t> sent;
    prop_time_t timeValue{1700000000, 1, 0};
    const char *requestPath = "https://updates.example/vorn";
    std::vector<std::string> installRequests;
    uint32_t installResult = 0;
    prop_updateStatus_t status{3, 10, 20, 30, 40};
    std::string snapshot = "settings/snapshots/a.snapshot";
    std::string checkedSnapshot;
    uint32_t snapshotCheckResult = 0;
    std::string startedThread;
    uint32_t snapshotLevel = 0;
    bool snapshotCanStart = true;
    prop_paging_t pagingValue{};
    prop_pagingStatus_t pagingStatusValue{};
    std::vector<uint8_t> pagingZones;
    std::vector<prop_paging_t> pagingRequests;
    uint32_t pagingRequestResult = 0;
    int subscribers = 0;
    uint32_t subscriberResult = 0;
};
