#pragma once
// The Dante module link: the "Dante" thread that collects the module's
// frames and keeps its state, the request builder with its command
// handshake, the readiness test, the start-up exchange, and the two-way
// synchronisation of the device name and the Dante channel names with the
// NAME properties.
//
// Locks: the settings mutex of the application may be held when a link mutex
// is taken, never the other way round. The thread therefore never waits for
// the settings mutex: names reported by the module are collected while it
// holds the receive mutex and written into the properties afterwards, when
// the settings mutex is free (it tries again on its next pass otherwise).
#include "dante/DanteFrame.hpp"
#include "dante/DanteRecords.hpp"

#include <atomic>
#include <cstdint>
#include <pthread.h>

struct spi;
struct Thread;

// ---- request bits ----
enum : uint32_t {
    DANTE_REQ_NETWORK = 0x1,
    DANTE_REQ_DEVICE_INFO = 0x40,
    DANTE_REQ_CLOCK = 0x80,
    DANTE_REQ_INTERFACE = 0x200,
    DANTE_REQ_RX_CHANNELS = 0x2000,
    DANTE_REQ_TX_CHANNELS = 0x4000,
    DANTE_REQ_RX_NAME = 0x8000,
    DANTE_REQ_TX_NAME = 0x10000,
    DANTE_REQ_IDENTITY = 0x20000,
    DANTE_REQ_FRIENDLY_NAME = 0x40000,
    DANTE_REQ_CHANNEL_COUNTS = 0x80000,
};

enum : uint8_t {
    DANTE_INIT_ALL = 0x7F, // the seven start-up steps
    DANTE_INIT_INTERFACE = 0x08,
};

constexpr uint32_t DANTE_RX_NAME_BASE = 0x48000000; // NAME of INPUT_DANTE channel 0
constexpr uint32_t DANTE_TX_NAME_BASE = 0x68000000; // NAME of OUTPUT_DANTE channel 0

// What the link needs of the application's property model. The device
// application hands its own to dante_start (app/dante_names.hpp); tests
// bring dante/testing/FakeNames.hpp.
class DanteNames {
public:
    virtual ~DanteNames() = default;
    // The application has finished its start-up.
    virtual bool appRunning() const = 0;
    // Dante channels per direction of the model (Vorn F 64, Vorn U 32).
    virtual uint16_t channels() const = 0;
    // The settings mutex. tryLockSettings never waits.
    virtual void lockSettings() = 0;
    virtual bool tryLockSettings() = 0;
    virtual void unlockSettings() = 0;
    // With the settings mutex held: the name text of the NAME property at
    // address (at most 32 characters, terminated); false for an unknown address.
    virtual bool getName(uint32_t address, char out[33]) = 0;
    // With the settings mutex held: sets the name text of the NAME property
    // at address (its other fields kept) through the property model's SET
    // path at the internal access level 50, announcing the change, and marks
    // the settings changed. Returns the property model's result.
    virtual uint32_t setName(uint32_t address, const char *name) = 0;
};

// The module record ("Brooklyn").
struct dante_module_t {
    uint8_t owned;
    spi *device;
    int fd;
    char name[33];
    uint8_t present;
};

struct dante_counters_t {
    uint32_t framesDropped;
    uint32_t rawTooShort;
    uint32_t packetsAccepted;
};

// A copy of what the link knows, for the front panel and for tests (taken
// under the state mutex).
struct dante_snapshot_t {
    uint8_t present;
    uint8_t initBits;
    uint32_t commandResult;
    dante_counters_t counters;
    dante_deviceInfo_t deviceInfo;
    dante_manufacturerInfo_t manufacturer;
    dante_identity_t identity;
    dante_clockState_t clock;
    dante_networkStatus_t network;
    dante_networkConfig_t networkConfig;
    dante_interfaceInfo_t interfaceInfo;
    dante_channelCounts_t counts;
    dante_channel_t rx[DANTE_MAX_CHANNELS];
    dante_channel_t tx[DANTE_MAX_CHANNELS];
    dante_channelTableEntry_t table[DANTE_MAX_CHANNELS];
};

// Cleared while a name reported by the module is written into the
// properties, so that the NAME callback does not send it back.
extern std::atomic<uint8_t> dante_namePushAllowed;

// ---- life cycle ----

// The link is made with the property model it synchronises names with
// (the application's, or a test's FakeNames): there is no link without one.
struct dante_config_t {
    DanteNames &names;
    const char *device = "/dev/spidev1.76";
    // The pause of the "Dante" thread after each pass, in milliseconds.
    uint32_t roundMs = 1;
};

// The start-up exchange of the device application: creates the module
// record and the mutexes, tests the presence line, opens the SPI device,
// starts the "Dante" thread, waits for readiness (asking the module itself
// when it does not report by itself) and queries every Rx and Tx channel.
// 0; 4 when the module does not become ready; 1024 when it is missing or
// the link cannot be started.
int dante_start(const dante_config_t &config);
// The first half of dante_start: the module record, the presence test, the
// SPI device and the thread, without the exchange. 0, or 1024.
int dante_open(const dante_config_t &config);
// True once dante_start has finished its exchange with a ready module (the
// NAME callback pushes names only from then on).
bool dante_startupDone();
// Stops the thread and closes the device (process exit, tests).
void dante_stop();

// ---- the link ----

void *dante_rxTxThread(Thread *thread);
// Wraps the packet of length bytes in the transmit buffer in a link frame
// and clocks it out word by word, keeping what the module sends meanwhile:
// 0, 6 when length > 1484 (nothing is sent), 4 when a transfer fails.
// Called with the receive mutex held (dante_buildRequests).
int dante_sendFrame(uint16_t length);
// Copies the packet of length bytes into the transmit buffer and sends it
// with dante_sendFrame, taking the receive mutex itself: 0, 6 when
// length > 1484 (nothing is sent), 4 when a transfer fails.
int dante_transmit(const uint8_t *packet, uint16_t length);
int dante_buildRequests(uint32_t bits);
void dante_clearPendingRequests(uint32_t bits);
int dante_execCommand();
int dante_waitInterfaceReady();
bool dante_isReady();
int dante_updateNames();
void dante_handleRxChannels(const dante_packetView_t *packet, uint32_t offset);

// Request fields, set under the command mutex before the matching request.
void dante_setChannelName(uint16_t index, const char *name); // 0x8000 / 0x10000
void dante_setChannelRange(uint16_t first, uint16_t last);   // 0x2000 / 0x4000
void dante_setFriendlyName(const char *name);                // 0x40000

// The command result of the last request (0, or 1024 after a refusal).
uint32_t dante_commandResult();
void dante_snapshot(dante_snapshot_t *out);
