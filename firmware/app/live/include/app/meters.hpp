#pragma once
// Level meters: the meter table that places every VU property in one of four
// meter streams, the per-stream subscriber registry, the two callbacks that
// feed it (VU_VALUE, SUBSCRIPTION_SETTINGS), and the publisher thread
// "Handle properties" that turns the DSP's level words into VU_VALUE updates
// and sends the streams to their subscribers.
//
// Everything here runs under the settings mutex, except the sends of the
// publisher, which leave after the mutex is released (a slow hub must not
// hold up requests).
#include "properties/PropertyStore.hpp"
#include "properties/PropertyValues.hpp"
#include "utilities/Thread.hpp"

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

struct cmd_sendData_t;
struct ipc_msg_t;

// ---- the meter table (model data) ----

inline constexpr unsigned PROP_METER_STREAMS = 4;
inline constexpr unsigned PROP_METER_CELLS = 64;
inline constexpr unsigned PROP_METER_IPC_SLOTS = 10;
inline constexpr unsigned PROP_METER_SLOTS = PROP_METER_IPC_SLOTS + 1; // slot 10: multicast
inline constexpr unsigned PROP_METER_MULTICAST_SLOT = PROP_METER_IPC_SLOTS;
inline constexpr unsigned PROP_METER_RETURN_PATH = 64;
inline constexpr uint16_t PROP_METER_PORT = 8713;

// One entry: the VU address, its stream (a non-zero top byte disables the
// entry) and its cell (low byte used).
struct prop_meterEntry_t {
    uint32_t address;
    uint32_t stream;
    uint32_t cell;
};

// A run of channels of one group placed in consecutive cells of one stream.
// The model gives its runs in table order (app/vorn-f, app/vorn-u).
struct prop_meterRun_t {
    uint8_t group;
    uint8_t first;
    uint8_t count;
    uint8_t stream;
    uint8_t firstCell;
};
extern const prop_meterRun_t prop_meterRuns[];
extern const unsigned prop_meterRunCount;

// The meter table: one entry per channel of the model's runs, in run order,
// built once.
std::span<const prop_meterEntry_t> prop_meterTable();

// The entry of an address, or null.
const prop_meterEntry_t *prop_findMeter(prop_address_t address);

// Where the meter pass takes the VU value of a run of channels from: a run of
// channels of one group, fed from consecutive level words.
enum prop_levelSource_e : uint8_t { eLevel_input, eLevel_zone, eLevel_output };
struct prop_meterFeed_t {
    uint8_t group;
    uint8_t count;
    prop_levelSource_e source;
    uint8_t firstLevel; // input/output level index, or the first zone
};
extern const prop_meterFeed_t prop_meterFeeds[];
extern const unsigned prop_meterFeedCount;

// ---- the streams ----

struct prop_meterSlot_t {
    uint32_t lastRefresh; // monotonic ms
    uint32_t active;      // 1 active, 0 free
};

struct prop_meterStream_t {
    prop_meterSlot_t slots[PROP_METER_SLOTS];
    int32_t cells[PROP_METER_CELLS]; // 0.01 dB
    uint16_t cellsInUse;             // highest subscribed cell + 1
    uint32_t lastSend;               // monotonic ms
    uint32_t streamAddress;          // low 16 bits: the stream number
};
extern prop_meterStream_t prop_meterStreams[PROP_METER_STREAMS];
// The return path of each IPC subscriber (bytes 64-127 of its request's IPC header).
extern uint8_t prop_meterReturnPaths[PROP_METER_STREAMS][PROP_METER_IPC_SLOTS][PROP_METER_RETURN_PATH];

// Start state: no subscribers, no cells in use, stream addresses 0-3.
void prop_resetMeterStreams();

// The GET handler of SUBSCRIBER: registers the requester for the stream of
// the request's VU address and answers stream, cell and multicast group. 0;
// 1 for an unknown or disabled address or a full stream; 0x10000 for a
// malformed field 1.
uint32_t prop_addSubscriber(cmd_sendData_t *route, cmd_record_t *request, prop_settings_t *pSettings);

// Runs the SUBSCRIPTION_SETTINGS SET of every stream with its stored record
// (so the multicast groups follow the current IP) and announces them. The or
// of the four results (128 where the access level does not suffice).
uint32_t prop_notifySubscriptionSettings();

// ---- the callbacks ----

// Stores the record and replaces its destination by 239.(200 + stream).c.d
// (c.d: the last two octets of the device IP); applies always. 1 for a
// stream above 3.
uint32_t prop_setSubscriptionSettings(prop_address_t, prop_subscriptionSettings_t *pVal,
                                      prop_subscriptionSettings_t *pNewVal);
// Stores the value (whole dB) and writes value x 100 into its meter cell.
uint32_t prop_setVuValue(prop_address_t, int8_t *pVal, int8_t *pNewVal);

// The multicast group of a stream for a device IP (host-order words).
uint32_t prop_meterGroup(uint32_t stream, uint32_t deviceIp);

// A level word (0.01 dB) as the VU_VALUE it becomes: at least -85 dB, whole
// dB truncated toward zero, and never past what an int8 holds.
int8_t prop_levelToVu(int32_t level);

// ---- sending ----

// The IPC send of the application (ipccomm_send): one command message to the
// address and return path the header template carries (bytes 8-15: the
// destination words, bytes 64-127: the return path). 0 or its failure flags.
using prop_ipcSend_t = uint32_t (*)(const cmd_msg_t *msg, const ipc_msg_t *headerTemplate);
// Sends one datagram to the group (host order) and port. 0 or 1024.
using prop_datagramSend_t = uint32_t (*)(uint32_t group, uint16_t port, const uint8_t *data, size_t length);

// The application binds ipccomm_send here at start-up; without it nothing
// goes out over IPC. nullptr unbinds.
void prop_setMeterIpcSender(prop_ipcSend_t send);
// The datagram sender: a UDP socket per datagram (the default); tests may
// replace it, nullptr restores the default.
void prop_setMeterDatagramSender(prop_datagramSend_t send);
uint32_t prop_sendMeterDatagram(uint32_t group, uint16_t port, const uint8_t *data, size_t length);

// The stream's record as it goes out: SUBSCRIPTION_GROUP at the stream
// address, tag 1 the cells in use as an int32 array; the message header from
// the device (type, index) to all, access level 0, SET_UPD.
void prop_buildStreamMessage(const prop_meterStream_t &stream, uint32_t ownType, uint16_t ownIndex, cmd_msg_t *msg);
// The datagram form of a stream message: 4 bytes 2 little-endian, then the
// message in wire form. Its length, or 0 when buffer is too small.
size_t prop_buildSubscriberDatagram(const cmd_msg_t &msg, uint8_t *buffer, size_t size);

// ---- the publisher ----

// What one work pass did (the time spent under the settings mutex included).
struct prop_publishStats_t {
    uint32_t vuSets = 0;
    uint32_t ipcSends = 0;
    uint32_t datagrams = 0;
    uint64_t lockedNs = 0;
};

// One work pass: the meter pass (levels to VU_VALUE), the mutex released and
// taken again, the stream pass (expiry, messages, return paths), the mutex
// released, then the sends in order. Takes the settings mutex itself.
void prop_publishWork(prop_publishStats_t *stats = nullptr);

// Thread body of "Handle properties": every second 100 ms pass does the work.
void *prop_publishThread(Thread *thread);
// Starts "Handle properties" (start-up, after the IPC service runs): 0 or -1.
int prop_startPublisher();
void prop_stopPublisher();
