// Model F's host for tests: the engine's fake host (messages, update request,
// snapshots) and the values whose records are model F's (time, update status,
// paging, subscribers), fixed values served and every request recorded.
#pragma once

#include "properties/PropertyHost.hpp"
#include "properties/SendData.hpp"
#include "properties/testing/RecordingHost.hpp"

#include <vector>

// Registers itself for as long as it lives, so a test gets a host just by holding one as a member.
// Keep one alive at a time: the destructor clears the registration whichever object it belongs to.
class FakeHost : public prop::testing::FakeHostOf<PropertyHost> {
public:
    FakeHost() { properties_setHost(this); }
    ~FakeHost() override { properties_setHost(nullptr); }

    uint32_t time(prop_time_t *out) override {
        *out = timeValue;
        return 0;
    }
    uint32_t updateStatus(prop_updateStatus_t *out) override {
        *out = status;
        return 0;
    }
    // Writes the same field that updateStatus serves, so a value set through the host is read back
    // by the next query.
    void setUpdateStatus(const prop_updateStatus_t &value) override { status = value; }
    // Notes the zone before answering, which lets a test check which zone index was taken from the
    // address.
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
    // Keeps a copy of the request, so tests can inspect it after the caller's record is gone.
    uint32_t pagingRequest(prop_address_t, prop_paging_t *request) override {
        pagingRequests.push_back(*request);
        return pagingRequestResult;
    }
    // Empties the parameter list and counts the call even when subscriberResult is set to an
    // error.
    uint32_t addSubscriber(cmd_sendData_t *, cmd_record_t *record, prop_settings_t *) override {
        record->paramListLen = 0;
        ++subscribers;
        return subscriberResult;
    }

    prop_time_t timeValue{1700000000, 1, 0};
    prop_updateStatus_t status{3, 10, 20, 30, 40};
    prop_paging_t pagingValue{};
    prop_pagingStatus_t pagingStatusValue{};
    std::vector<uint8_t> pagingZones;
    std::vector<prop_paging_t> pagingRequests;
    // This and subscriberResult are returned as they stand; a test sets them to something other
    // than 0 to play a failing host.
    uint32_t pagingRequestResult = 0;
    int subscribers = 0;
    uint32_t subscriberResult = 0;
};
