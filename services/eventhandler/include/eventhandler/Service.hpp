#pragma once
// The running event handler: the store with the service's own properties, the
// request hooks of the shared request processor, the event timer, the contact
// triggers and the settings file. Everything outside the process (the wall
// clock, the messages it sends, the settings folder) comes in through small
// interfaces, so the tests step time and read what was sent.

#include "eventhandler/Actions.hpp"
#include "eventhandler/Store.hpp"

#include <command/cmd_processor.hpp>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ipc_msg_t;

namespace evt {

// The wall clock: seconds since the epoch; the local time is derived from it
// through the process's time zone.
class WallClockInterface {
public:
    virtual ~WallClockInterface() = default;
    virtual time_t now() = 0;
};

class SystemWallClock : public WallClockInterface {
public:
    time_t now() override { return ::time(nullptr); }
};

// Messages leaving the service: answers to a request (request set) and
// messages to everybody (request null); the move of the own IPC address.
class OutboxInterface {
public:
    virtual ~OutboxInterface() = default;
    virtual uint32_t send(const uint8_t *message, uint32_t length, const ipc_msg_t *request) = 0;
    virtual void setAddress(uint32_t product, uint16_t index) = 0;
};

// The process's IPC client.
class IpcOutbox : public OutboxInterface {
public:
    uint32_t send(const uint8_t *message, uint32_t length, const ipc_msg_t *request) override;
    void setAddress(uint32_t product, uint16_t index) override;
};

// Starts the process's IPC client at (product << 16) | index; every data
// message goes to onMessage on the listener thread. 0, or the client's code.
using RawMessageHandler =
    std::function<void(uint32_t type, const uint8_t *payload, uint32_t length, const ipc_msg_t *request)>;
int ipcStart(uint32_t product, uint16_t index, RawMessageHandler onMessage);
void ipcStop();

struct ServiceProperties {
    char name[33];
    char shortName[7];
    char version[32];
    uint16_t version2;
    uint16_t version3;
    uint32_t version4;
};
ServiceProperties defaultServiceProperties();

// One watched digital input.
struct InputEntry {
    uint32_t address = 0; // the watched GPI_VALUE address
    uint8_t value = 0;
    uint16_t event = 0; // the contact trigger that claimed it
    uint16_t contact = 0;
    uint8_t state = 0; // 0 not used, 1 requested, 2 known, 3 known without evaluation
};

inline constexpr uint16_t kInputs = 24;
inline constexpr uint32_t kInputMember = 150;
inline constexpr uint32_t kGpoNakMember = 151;

class EventHandler : public cmd::RequestHooks {
public:
    // settingsDir: the folder of eventhandler.sav and eventhandler.load (already below the root).
    EventHandler(WallClockInterface &clock, OutboxInterface &outbox, CommandSenderInterface &commands,
                 std::string settingsDir);

    Store &store() { return m_store; }
    PendingCommands &pending() { return m_pending; }
    const ServiceProperties &properties() const { return m_props; }

    // ---- request hooks ----
    uint32_t ownType() const override { return m_store.own.product; }
    uint16_t ownIndex() const override { return m_store.own.index; }
    bool appRunning() const override { return true; }
    bool answersText() const override { return false; }
    uint32_t handleGet(cmd_sendData_t *pSendData, cmd_record_t *pCmd) override;
    uint32_t handleSet(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData) override;
    void endUpdate(cmd_sendData_t *pSendData) override;
    uint32_t send(const cmd_msg_t &msg, const cmd_sendData_t &sendData) override;
    uint32_t sendText(const char *line, size_t len, const cmd_sendData_t &sendData) override;
    bool onReport(const cmd_msg_t &header, uint8_t kind, const cmd_record_t &record, cmd_sendData_t &sendData) override;

    // One received data message (type 2: text).
    void onMessage(uint32_t type, const uint8_t *payload, uint32_t length, const ipc_msg_t *request);

    // ---- time ----
    // --ntp: 0 follow the device's time status, 1 force not valid, 2 force valid.
    void setNtpOption(int ntp) { m_ntp = ntp; }
    bool timeValid() const { return m_timeValid.load(); }
    // Local seconds now: the local calendar time read as if it were UTC.
    int64_t localSeconds();
    // The reference time: the local seconds of the second the timer processed last.
    int64_t referenceTime() const { return m_reference.load(); }
    // One 100 ms round of the event timer.
    void timerStart();
    void timerTick();
    void timerStop();
    // The trigger table entry of event e.
    uint32_t triggerTime(uint16_t e) const { return m_table[e].time; }

    // ---- contacts ----
    // One 10 ms step of the input-request state machine.
    void contactStep();
    uint8_t contactState() const { return m_gpioState; }
    InputEntry input(uint16_t i);
    // An input report (GET_RSP or SET_UPD of GPI_VALUE at member 150).
    void inputReport(const cmd_record_t &record);

    // ---- settings file ----
    // Serialises the settings records under the store's mutex and writes the
    // image crash-safe outside it: 0, or 1024/512 when it could not.
    uint32_t save();
    // The records of the settings file in their order, serialised. Takes
    // the store's mutex only to copy the values.
    std::string settingsImage();
    // Defaults, then the .load (preferred) or .sav file, then the refresh;
    // writes the file at once when none was read. Sends the ADDRESS update.
    uint32_t restore();
    // Changes not yet in the file: the store is dirty, or the save countdown
    // that took its dirty flag has not run out.
    bool unsaved();
    std::string savePath() const { return m_dir + "/eventhandler.sav"; }
    std::string loadPath() const { return m_dir + "/eventhandler.load"; }

    // Figures of the last save, for the bench.
    uint64_t lastSaveLockedUs() const { return m_lastSaveLockedUs; }

private:
    uint32_t getService(cmd_record_t *pCmd);
    uint32_t setService(cmd_record_t *pCmd, bool clamp, uint16_t level, cmd_sendData_t *pSendData);
    uint32_t setDefault(const cmd_record_t &cmd, uint16_t level, cmd_sendData_t *pSendData);
    uint32_t getTree(cmd_sendData_t *sd, uint16_t code, uint32_t address);
    void appendAnswer(cmd_sendData_t *sd, const cmd_record_t &record);
    void appendUpdate(cmd_sendData_t *sd, const cmd_record_t &record);
    void serviceRecord(uint16_t code, cmd_record_t *out);
    void timeStatus(const cmd_record_t &record);
    void answerPending(const cmd_msg_t &header, const cmd_record_t &record, bool nak);
    void evaluateContacts(uint32_t address, uint8_t oldValue, uint8_t newValue);
    void sendInputRequest(uint16_t i, bool retry);
    void recomputeTable();
    void fireDue();
    void printTable();
    void countDown();

    class SinkAdapter;
    // The values of the settings file in their order, copied from the store
    // (see Settings.cpp).
    struct Snapshot {
        struct Entry {
            uint16_t code;
            uint32_t address;
            uint32_t offset; // of the value in bytes
        };
        std::string services; // VERSION, ADDRESS and NAME, serialised
        std::vector<Entry> entries;
        std::vector<uint8_t> bytes;
        uint32_t errors = 0;
        // A sizing walk only counts what a copy needs.
        bool sizing = false;
        size_t needEntries = 0;
        size_t needBytes = 0;

        void clear();
        void prepare();
        const void *take(Store &store, uint16_t code, uint32_t address);
        const void *expect(Store &store, const Ref &ref, uint16_t code);
    };
    void takeSnapshot(Snapshot &snap);
    std::string writeSnapshot(const Snapshot &snap);

    Store m_store;
    PendingCommands m_pending;
    ActionRunner m_runner;
    WallClockInterface &m_clock;
    OutboxInterface &m_outbox;
    std::string m_dir;
    ServiceProperties m_props;

    std::atomic<int> m_ntp{0};
    std::atomic<bool> m_timeValid{false};

    // Timer state.
    struct TableEntry {
        uint32_t time = 0;
        uint16_t ruleset = 0;
    };
    TableEntry m_table[kEvents];
    int m_triggerState = 0;
    struct tm m_prev {};
    uint64_t m_prevMono = 0; // monotonic ms when m_prev was read
    std::atomic<int64_t> m_reference{0};
    // Trigger times before this second have fired or were passed over by a
    // clock change; a recompute of the table starts here.
    int64_t m_handledBefore = 0;
    int64_t m_nextDay = 0;
    bool m_timeIncorrect = false;
    int m_saveCounter = 11;

    // Contacts (the input table is guarded by the store's mutex).
    InputEntry m_inputs[kInputs];
    uint8_t m_gpioState = 0;
    uint8_t m_retries = 0;
    uint64_t m_gpioBase = 0;

    // One save at a time; its copy of the values is kept for the next one.
    std::mutex m_saveMutex;
    Snapshot m_snapshot;
    uint64_t m_lastSaveLockedUs = 0;
};

} // namespace evt
