/*
 * Gives each test a clean service state and feeds requests through the real message path. SetUp()
 * makes a temporary root, resets the global state and installs the two recorders. request() then
 * builds a message, serialises it and hands it to cmd_handleMessage, and what the service sends or
 * queues in reply lands in the recorders for the test to inspect. The state is process-wide, so
 * SetUp() has to reset it before each test.
 */
#pragma once
// Shared test support: a fresh store, a recording sender and queue, and
// records built from the service's own field tables.
#include "voicefileplayer/Properties.hpp"
#include "voicefileplayer/Requests.hpp"

#include <command/cmd_helpers.hpp>
#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace vfptest {

struct SentRecord {
    uint8_t kind;
    uint32_t dstType;
    prop_address_t address;
    uint16_t code;
    std::vector<uint8_t> list;
};

class RecordingSender : public vfp::Sender {
public:
    void send(const cmd_msg_t &msg, const ipc_msg_t *) override {
        std::lock_guard lock(mutex);
        const uint8_t *cursor = msg.cmdList;
        uint32_t remaining = msg.cmdListLen;
        // One record buffer serves the whole loop, so each parameter list is copied into its own
        // vector before the next read overwrites it.
        auto rec = std::make_unique<cmd_record_t>();
        while (cmd_readRecord(&cursor, &remaining, rec.get()) == 0)
            records.push_back({cmd_msgKind(msg.flags), msg.dstType, rec->address, rec->code,
                               std::vector<uint8_t>(rec->paramList, rec->paramList + rec->paramListLen)});
    }
    // Copies the matches, in arrival order, under the lock, so the caller can look at them while
    // other threads still send.
    std::vector<SentRecord> of(uint8_t kind) {
        std::lock_guard lock(mutex);
        std::vector<SentRecord> out;
        for (const auto &r : records)
            if (r.kind == kind)
                out.push_back(r);
        return out;
    }
    std::mutex mutex;
    std::vector<SentRecord> records;
};

class RecordingQueue : public vfp::EventQueue {
public:
    uint32_t admit(uint16_t index) override {
        admitted.push_back(index);
        return 0;
    }
    // Answers false even for a number that was admitted before; the call is only noted.
    bool remove(uint16_t number) override {
        removed.push_back(number);
        return false;
    }
    std::vector<uint16_t> admitted;
    std::vector<uint16_t> removed;
};

inline std::unique_ptr<cmd_record_t> eventRecord(prop_address_t address, const vfp::VoiceFileEvent &e) {
    auto rec = std::make_unique<cmd_record_t>();
    // EXPECT only marks the test as failed, so the record is returned even when the writer reports
    // an error.
    EXPECT_EQ(prop::writeAnswer(*vfp::findProperty(eCmd_code_VOICE_FILE_EVENT)->type, rec.get(), address, &e), 0u);
    return rec;
}

inline std::unique_ptr<cmd_record_t> record(prop_address_t address, uint16_t code) {
    auto rec = std::make_unique<cmd_record_t>();
    rec->address = address;
    rec->code = code;
    rec->paramListLen = 0;
    return rec;
}

class VfpTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/vfp-unit-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why dir is a writable array and not
        // a pointer to a literal.
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        std::filesystem::create_directories(root / "mnt/data/public");
        vfp::State &st = vfp::state();
        {
            std::lock_guard lock(st.mutex);
            // Zero first, then defaults: a field that setDefaults() leaves alone must not keep a
            // value from the test before.
            std::memset(&st.store, 0, sizeof st.store);
            vfp::setDefaults(st.store);
        }
        st.status = vfp::Status{};
        st.dirty = 0;
        sender = std::make_shared<RecordingSender>();
        queue = std::make_shared<RecordingQueue>();
        vfp::setSender(sender);
        vfp::setEventQueue(queue);
        vfp::setBrowseDirs({"/mnt/usb_front"});
    }
    void TearDown() override {
        // Detach the recorders so that the global state does not carry them into the next test.
        vfp::setSender(nullptr);
        vfp::setEventQueue(nullptr);
        std::filesystem::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }
    // One request through the processor, as the IPC callback hands it over.
    void request(uint8_t kind, uint16_t level, std::vector<const cmd_record_t *> recs) {
        // A failed ASSERT in here leaves only this function; the test body that called it goes on.
        auto msg = std::make_unique<cmd_msg_t>();
        std::memset(msg.get(), 0, sizeof *msg);
        msg->dstType = vfp::kProduct;
        msg->dstIndex = 1;
        msg->srcType = eCmd_deviceType_CLIENT;
        msg->srcIndex = 7;
        msg->accessLevel = level;
        msg->flags = cmd_msgFlags(kind, 1);
        for (const cmd_record_t *r : recs)
            ASSERT_EQ(cmd_msgAppendRecord(msg.get(), r, 0), 0u);
        std::vector<uint8_t> wire(eCmd_msgOffset_max + msg->cmdListLen);
        uint32_t len = uint32_t(wire.size());
        ASSERT_EQ(cmd_msgSerialise(msg.get(), wire.data(), &len), 0u);
        cmd_sendCfg_t cfg{0, true, 4, nullptr};
        cmd_handleMessage(vfp::requests(), false, wire.data(), len, &cfg);
    }
    // Returns a copy taken under the lock. The index is not checked, so it must lie within the
    // events array.
    vfp::VoiceFileEvent stored(uint16_t i) {
        std::lock_guard lock(vfp::state().mutex);
        return vfp::state().store.events[i];
    }
    std::filesystem::path root;
    std::shared_ptr<RecordingSender> sender;
    std::shared_ptr<RecordingQueue> queue;
    orvex::log::testing::LogCapture logs;
};

} // namespace vfptest
