// A property host for tests: records every message sent and serves fixed
// module values.
#pragma once

#include "properties/PropertyHost.hpp"
#include "properties/SendData.hpp"

#include <cstring>
#include <vector>

class FakeHost : public PropertyHost {
public:
    FakeHost() { properties_setHost(this); }
    ~FakeHost() override { properties_setHost(nullptr); }

    bool appRunning() const override { return running; }
    uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *) override {
        sent.push_back(msg);
        return 0;
    }
    uint32_t time(prop_time_t *out) override {
        *out = timeValue;
        return 0;
    }
    uint32_t updateRequestPath(char *out, size_t size) override {
        std::strncpy(out, requestPath, size - 1);
        return 0;
    }
    uint32_t updateStatus(prop_updateStatus_t *out) override {
        *out = status;
        return 0;
    }
    uint32_t snapshotName(char *out, size_t size) override {
        std::strncpy(out, snapshot, size - 1);
        return 0;
    }
    uint32_t paging(uint8_t zone, prop_paging_t *out) override {
        pagingZones.push_back(zone);
        *out = pagingValue;
        return 0;
    }
    uint32_t pagingStatus(uint8_t zone, prop_pagingStatus_t *out) override {
        pagingZones.push_back(zone);
        *out = pagingStatusValue;
        return 0;
    }
    uint32_t addSubscriber(cmd_sendData_t *, cmd_record_t *record, prop_settings_t *) override {
        record->paramListLen = 0;
        ++subscribers;
        return subscriberResult;
    }

    bool running = true;
    std::vector<cmd_msg_t> sent;
    prop_time_t timeValue{1700000000, 1, 0};
    const char *requestPath = "https://updates.example/vorn";
    prop_updateStatus_t status{3, 10, 20, 30, 40};
    const char *snapshot = "settings/snapshots/a.snapshot";
    prop_paging_t pagingValue{};
    prop_pagingStatus_t pagingStatusValue{};
    std::vector<uint8_t> pagingZones;
    int subscribers = 0;
    uint32_t subscriberResult = 0;
};
