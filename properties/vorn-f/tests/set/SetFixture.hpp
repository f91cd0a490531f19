// A default store with recording property callbacks and a host that keeps
// every update message, for the tests of the SET side.
#pragma once

#include "../FakeHost.hpp"
#include "Recorders.hpp"
#include "SetRequest.hpp"

#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "properties/testing/ParamList.hpp"
#include "properties/testing/RecordingHost.hpp"

#include <command/cmd_helpers.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// ---- parameter lists ----

using prop::testing::Params;

// ---- the fixture ----

class SetTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<prop_settings_t>();
        properties_fillDefaults(store.get());
        installRecorders();
        Recorder::calls.clear();
        Recorder::failWith.clear();
        Recorder::failAt.clear();
        Recorder::marks = 0;
        Recorder::saves = 0;
        prop_hwApply = true;
        host.sent.clear();
    }
    void TearDown() override { prop_callbacks = prop_callbacks_t{}; }

    // A fresh send context as the request processor prepares it.
    cmd_sendData_t newSendData(uint32_t applyAlways = 0) { return requestSendData(applyAlways); }

    // One SET record served as a request: returns the result; the update
    // entries it produced are in updates().
    uint32_t set(prop_address_t address, uint16_t code, const Params &params, uint32_t clamp = 0, uint32_t level = 49,
                 uint32_t applyAlways = 0) {
        cmd_record_t record{};
        record.address = address;
        record.code = code;
        record.paramListLen = uint16_t(params.bytes.size());
        if (!params.bytes.empty()) {
            std::memcpy(record.paramList, params.bytes.data(), params.bytes.size());
        }
        return serveSetRequest(&record, store.get(), clamp, level, applyAlways);
    }

    // Every record of every update message sent so far.
    std::vector<cmd_record_t> updates() const { return prop::testing::recordsOf(host.sent); }
    int updatesFor(uint16_t code, prop_address_t address) const {
        int n = 0;
        for (const cmd_record_t &r : updates()) {
            n += r.code == code && r.address == address;
        }
        return n;
    }
    void clearTraces() {
        host.sent.clear();
        Recorder::calls.clear();
    }

    template <typename T> T value(uint16_t code, prop_address_t address) {
        void *p = nullptr;
        EXPECT_EQ(properties_getStructByCode(code, address, store.get(), &p), 0u);
        T v{};
        if (p != nullptr) {
            std::memcpy(&v, p, sizeof v);
        }
        return v;
    }
    template <typename T> T *at(uint16_t code, prop_address_t address) {
        void *p = nullptr;
        EXPECT_EQ(properties_getStructByCode(code, address, store.get(), &p), 0u);
        return static_cast<T *>(p);
    }

    std::unique_ptr<prop_settings_t> store;
    FakeHost host;
};

constexpr prop_address_t addr(uint8_t group, uint8_t member, uint8_t memberIndex, uint8_t channel) {
    return prop_addressMake(group, member, memberIndex, channel);
}
