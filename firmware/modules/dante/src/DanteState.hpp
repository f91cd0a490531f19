#pragma once
// The link state (one per process), shared by the link and its start-up.
#include "dante/DanteLink.hpp"
#include "dante/DantePacket.hpp"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace dante {

constexpr uint16_t kRingCapacity = 3016;

struct DanteState {
    dante_module_t *module = nullptr; // none: no transfers at all
    DanteNames *names = nullptr;
    uint32_t roundMs = 1; // the thread's pause after each pass

    // Receive mutex: the thread while it reads and handles frames, and the
    // request builder while it sends. Command mutex: pending bits, request
    // fields, outstanding sequence. State mutex: everything the module reported.
    pthread_mutex_t rxMutex{};
    pthread_mutex_t cmdMutex{};
    pthread_mutex_t stateMutex{};

    // receive ring (receive mutex)
    uint16_t ringWrite = 0, ringRead = 0, ringCount = 0, ringCapacity = 0;
    uint8_t ring[kRingCapacity]{};
    dante_assembler_t assembler{};
    uint8_t raw[DANTE_MAX_RAW]{};

    // sending (receive mutex)
    dante_txBuffer_t tx{};
    uint8_t frameOut[DANTE_LINK_MAX_FRAME]{};
    uint16_t sequence = 1;

    // command mutex
    std::atomic<uint16_t> outstanding{0}; // 0 nothing, 1 busy, else the request's sequence
    uint32_t pending = 0;
    uint16_t nameIndex = 0;
    char channelName[DANTE_TEXT_LEN + 1]{};
    uint16_t rangeFirst = 0, rangeLast = 0;
    char friendlyName[DANTE_TEXT_LEN + 1]{};

    // state mutex
    uint32_t commandResult = 0;
    uint8_t present = 0;
    uint8_t initBits = 0;
    uint16_t interfaceState = 0;
    dante_deviceInfo_t deviceInfo{};
    dante_manufacturerInfo_t manufacturer{};
    dante_identity_t identity{};
    dante_clockState_t clock{};
    dante_networkStatus_t network{};
    dante_networkConfig_t networkConfig{};
    dante_interfaceInfo_t interfaceInfo{};
    dante_channelCounts_t counts{};
    dante_channel_t rx[DANTE_MAX_CHANNELS]{};
    dante_channel_t txChannels[DANTE_MAX_CHANNELS]{};
    dante_channelTableEntry_t table[DANTE_MAX_CHANNELS]{};
    // names the module reported that wait for the settings mutex
    bool friendlyPending = false;
    uint64_t rxNamePending = 0, txNamePending = 0;

    std::atomic<uint32_t> framesDropped{0}, rawTooShort{0}, packetsAccepted{0};
    std::atomic<bool> startupDone{false};
};

extern DanteState g_state;

// Clears everything but the mutexes.
void resetState();

// ---- helpers of the link's parts ----

constexpr int kReadyChip = 1; // data-ready line: high while the module has bytes to send
constexpr int kReadyLine = 13;
constexpr uint32_t kCommandFailed = 1024;

void sleepMs(long ms);
// Unlocks, logging a failure.
void unlock(pthread_mutex_t *mutex);

// Holds one of the link's (robust) mutexes for its scope.
class Lock {
public:
    explicit Lock(pthread_mutex_t *mutex);
    ~Lock() { unlock(m_mutex); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    pthread_mutex_t *m_mutex;
};

// ---- transfer (DanteTransfer.cpp; receive mutex held) ----

// One 4-byte exchange; the received word is kept when ready (the module
// said it had something to send). false when the transfer failed.
bool exchangeWord(const uint8_t *tx, bool ready);
bool dataReady();
// Reads a burst when the ring is empty and the module has data; false when
// there is nothing to assemble.
bool readBurst();
// Takes up to max bytes out of the receive ring.
uint32_t ringTake(uint8_t *out, uint32_t max);

// ---- dispatch (DanteDispatch.cpp; receive mutex held) ----

// One complete frame of the assembler: decoded, its messages handled.
void frameComplete();
// Stores a channel list message (rx or tx); names to take over once the
// application runs.
void storeChannels(const dante_messageView_t &m, bool rx);

// ---- names (DanteNamesSync.cpp) ----

// Writes the names the module reported into the properties once the
// settings mutex is free; never waits for it.
void applyModuleNames();

} // namespace dante
