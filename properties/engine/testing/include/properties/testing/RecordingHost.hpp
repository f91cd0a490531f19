// Hosts for tests: a host link that keeps every message sent, and the engine's
// host part (update request, snapshots) serving fixed values and recording
// every request. A model's fake host derives from FakeHostOf<its host
// interface> and adds the values whose records are the model's.
#pragma once

#include "properties/Host.hpp"
#include "properties/SendContext.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace prop::testing {

/// Every record of the given messages, in order.
inline std::vector<cmd_record_t> recordsOf(const std::vector<cmd_msg_t> &messages) {
    std::vector<cmd_record_t> out;
    for (const cmd_msg_t &m : messages) {
        const uint8_t *cursor = m.cmdList;
        uint32_t remaining = m.cmdListLen;
        cmd_record_t r{};
        while (cmd_readRecord(&cursor, &remaining, &r) == 0) {
            out.push_back(r);
        }
    }
    return out;
}

/// The IPC side of a host link for tests: running or not, every message kept.
template <typename Base> class RecordingLinkOf : public Base {
public:
    bool appRunning() const override { return running; }
    uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *) override {
        sent.push_back(msg);
        return 0;
    }
    void initSendData(cmd_sendData_t *sendData) override {
        *sendData = cmd_sendData_t{};
        sendData->updData.cfg.withUpdate = true;
    }

    bool running = true;
    std::vector<cmd_msg_t> sent;
};

/// A host link that keeps every message it is given.
using RecordingLink = RecordingLinkOf<HostLink>;

/// The engine's host part for tests over a host interface derived from prop::Host.
template <typename Base> class FakeHostOf : public RecordingLinkOf<Base> {
public:
    uint32_t updateRequestPath(char *out, size_t size) override {
        std::strncpy(out, requestPath, size - 1);
        return 0;
    }
    uint32_t updateRequestInstall(const char *text, cmd_record_t *, uint32_t, cmd_sendData_t *, uint32_t) override {
        installRequests.emplace_back(text);
        return installResult;
    }
    uint32_t snapshotName(char *out, size_t size) override {
        std::strncpy(out, snapshot.c_str(), size - 1);
        return 0;
    }
    void setSnapshotName(const char *name) override { snapshot = name; }
    uint32_t snapshotCheck(const char *name) override {
        checkedSnapshot = name;
        return snapshotCheckResult;
    }
    bool snapshotStart(const char *threadName, uint32_t accessLevel) override {
        startedThread = threadName;
        snapshotLevel = accessLevel;
        return snapshotCanStart;
    }

    const char *requestPath = "https://updates.example/vorn";
    std::vector<std::string> installRequests;
    uint32_t installResult = 0;
    std::string snapshot = "settings/snapshots/a.snapshot";
    std::string checkedSnapshot;
    uint32_t snapshotCheckResult = 0;
    std::string startedThread;
    uint32_t snapshotLevel = 0;
    bool snapshotCanStart = true;
};

/// The engine's host for tests, installed while it lives.
class FakeHost : public FakeHostOf<Host> {
public:
    FakeHost() { setHost(this); }
    ~FakeHost() override { setHost(nullptr); }
};

} // namespace prop::testing
