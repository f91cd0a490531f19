// The meter streams: subscribers, the VU_VALUE and SUBSCRIPTION_SETTINGS
// callbacks, and the announcement of the subscription settings.
#include "app/meters.hpp"

#include "app/settings_state.hpp"
#include "ipc/Message.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/Accessors.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "utilities/ThreadUtils.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_result.hpp>
#include <log/Assert.hpp>
#include <log/Log.hpp>

#include <cstring>
#include <memory>

// Keeps the state of the four meter streams: who subscribes, which cells are in use and the latest
// level in each cell. A subscribe request finds its stream and cell through the meter table, takes
// or refreshes a slot and is answered in its own parameter list. VU values reach the cells through
// the same table, and the subscription settings supply the multicast group named in the answer.
// Nothing here locks, so callers must hold the settings mutex.
prop_meterStream_t prop_meterStreams[PROP_METER_STREAMS];
uint8_t prop_meterReturnPaths[PROP_METER_STREAMS][PROP_METER_IPC_SLOTS][PROP_METER_RETURN_PATH];

namespace {
// Zeroed storage is not enough: each stream needs its own number in streamAddress, so the reset
// also runs once during static initialisation.
[[maybe_unused]] const bool g_initialised = (prop_resetMeterStreams(), true);
}

void prop_resetMeterStreams() {
    std::memset(static_cast<void *>(prop_meterStreams), 0, sizeof prop_meterStreams);
    std::memset(prop_meterReturnPaths, 0, sizeof prop_meterReturnPaths);
    for (unsigned s = 0; s < PROP_METER_STREAMS; ++s)
        prop_meterStreams[s].streamAddress = s;
}

// Linear search; if an address is in the table twice, the first entry wins.
const prop_meterEntry_t *prop_findMeter(prop_address_t address) {
    for (const prop_meterEntry_t &entry : prop_meterTable())
        if (entry.address == address)
            return &entry;
    return nullptr;
}

// Only the low 16 bits of the device IP are used: stream 2 with low word 0x0119 gives the octets
// 239, 202, 1, 25.
uint32_t prop_meterGroup(uint32_t stream, uint32_t deviceIp) {
    return (239u << 24) + ((200u + stream) << 16) + (deviceIp & 0xFFFFu);
}

// Examples: -3750 gives -37, -9000 is raised to -8500 and gives -85, and 13000 gives 130, which is
// cut to 127.
int8_t prop_levelToVu(int32_t level) {
    if (level < -8500)
        level = -8500;
    const int32_t dB = level / 100; // truncates toward zero
    return int8_t(dB > INT8_MAX ? INT8_MAX : dB);
}

namespace {

// Yields 0 when the IP record can't be read; the group then ends in two zero octets.
uint32_t deviceIp() {
    void *p = nullptr;
    if (properties_getStructByCode(eCmd_code_IP, 0, &properties_settingsStore, &p) != 0 || p == nullptr)
        return 0;
    return static_cast<const prop_ip_t *>(p)->address;
}

prop_subscriptionSettings_t *subscriptionSettings(prop_settings_t *pSettings, uint32_t stream) {
    void *p = nullptr;
    if (properties_getStructByCode(eCmd_code_SUBSCRIPTION_SETTINGS, stream, pSettings, &p) != 0)
        return nullptr;
    return static_cast<prop_subscriptionSettings_t *>(p);
}

} // namespace

// ---- callbacks ----

uint32_t prop_setSubscriptionSettings(prop_address_t a, prop_subscriptionSettings_t *pVal,
                                      prop_subscriptionSettings_t *pNewVal) {
    if (!LIB_ASSERT(pVal != nullptr) || !LIB_ASSERT(pNewVal != nullptr))
        return 1024;
    const uint32_t stream = a & 0xFFu;
    // The address must be the bare stream number: 0x100 is refused although its low byte is 0.
    if (stream >= PROP_METER_STREAMS || (a & 0xFFFFFF00u) != 0)
        return eErr_flag_error;
    // Both pointers may name the same record, in which case there is nothing to copy.
    if (pVal != pNewVal)
        std::memmove(pVal, pNewVal, sizeof *pVal);
    // The destination the caller supplied is always replaced, and in both records, so pNewVal
    // matches what was stored.
    pVal->destinationIp = prop_meterGroup(stream, deviceIp());
    pNewVal->destinationIp = pVal->destinationIp;
    if (prop_callbacks.prop_markChanged != nullptr)
        prop_callbacks.prop_markChanged();
    return 0;
}

uint32_t prop_setVuValue(prop_address_t a, int8_t *pVal, int8_t *pNewVal) {
    if (!LIB_ASSERT(pVal != nullptr) || !LIB_ASSERT(pNewVal != nullptr))
        return 1024;
    *pVal = *pNewVal;
    // An address without a meter still has its value stored. A disabled entry has a non-zero top
    // byte in stream, so the range test skips it too, and the mask keeps the index within the 64
    // cells.
    if (const prop_meterEntry_t *e = prop_findMeter(a); e != nullptr && e->stream < PROP_METER_STREAMS)
        prop_meterStreams[e->stream].cells[e->cell & 0x3Fu] = int32_t(*pNewVal) * 100;
    return 0;
}

// ---- subscribing ----

uint32_t prop_addSubscriber(cmd_sendData_t *route, cmd_record_t *request, prop_settings_t *pSettings) {
    if (!LIB_ASSERT(request != nullptr))
        return 1024;
    uint8_t viaIpc = 0;
    uint16_t count = 0;
    // Field 1 chooses the transport: absent or 0 means multicast, anything else IPC. It must be
    // read before the answer is written, because the answer overwrites the same list.
    const uint32_t read = cmd_listGetU8(request->paramList, request->paramListLen, 1, &viaIpc, &count);
    if (read == eErr_flag_notFound)
        viaIpc = 0;
    else if (read != 0)
        return eErr_flag_length;

    const prop_meterEntry_t *entry = prop_findMeter(request->address);
    if (entry == nullptr || (entry->stream >> 24) != 0 || entry->stream >= PROP_METER_STREAMS)
        return eErr_flag_error;
    if (pSettings == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return 1024;
    }
    const uint32_t s = entry->stream;
    const uint8_t cell = uint8_t(entry->cell) & 0x3Fu;
    const prop_subscriptionSettings_t *settings = subscriptionSettings(pSettings, s);
    const uint32_t destination = settings != nullptr ? settings->destinationIp : 0;
    prop_meterStream_t &stream = prop_meterStreams[s];
    // The 32-bit millisecond count wraps after about 49.7 days, so an age has to be taken as an
    // unsigned difference.
    const uint32_t now = uint32_t(thrd_getMonotonicMs());

    // All multicast subscribers share one slot, so each request simply refreshes it.
    if (viaIpc == 0) {
        stream.slots[PROP_METER_MULTICAST_SLOT] = {now, 1};
    } else {
        const ipc_msg_t *pSubscriber = route != nullptr ? route->updData.cfg.pRequest : nullptr;
        if (pSubscriber == nullptr) {
            lib_assertFailed("pSubscriber != PNULL", __FILE__, __LINE__);
            return 1024;
        }
        const uint8_t *path = pSubscriber->context;
        int found = -1, freeSlot = -1;
        // The scan doesn't stop at the first free slot, since the requester may already hold a
        // later one and would otherwise be registered twice.
        for (unsigned i = 0; i < PROP_METER_IPC_SLOTS; ++i) {
            if (stream.slots[i].active) {
                if (found < 0 && std::memcmp(prop_meterReturnPaths[s][i], path, PROP_METER_RETURN_PATH) == 0)
                    found = int(i);
            } else if (freeSlot < 0) {
                freeSlot = int(i);
            }
        }
        if (found >= 0) {
            stream.slots[found].lastRefresh = now;
        } else if (freeSlot >= 0) {
            stream.slots[freeSlot] = {now, 1};
            std::memcpy(prop_meterReturnPaths[s][freeSlot], path, PROP_METER_RETURN_PATH);
            // The logged number joins stream and slot: stream 2, slot 3 is logged as 23.
            log_warning("adding subscriber %d", int(s * 10 + unsigned(freeSlot)));
        } else {
            return eErr_flag_error;
        }
    }
    // Raised but never lowered here: cell 5 makes it at least 6, and a later request for cell 2
    // leaves it there.
    if (stream.cellsInUse < cell + 1u)
        stream.cellsInUse = uint16_t(cell + 1u);

    // The answer: stream (one raw byte), cell, multicast group.
    const uint8_t streamByte = uint8_t(s);
    uint16_t len = 0;
    cmd_listAddBytes(request->paramList, &len, &streamByte, 1);
    cmd_listAddU8(request->paramList, &len, 2, cell);
    cmd_listAddI32(request->paramList, &len, 3, int32_t(destination));
    request->paramListLen = len;
    return 0;
}

uint32_t prop_notifySubscriptionSettings() {
    uint32_t result = 0;
    auto owned = std::make_unique<cmd_sendData_t>(); // several KiB: kept off the caller's stack
    // A stream that fails only adds its flag to the result; the remaining streams are still
    // handled.
    for (uint32_t s = 0; s < PROP_METER_STREAMS; ++s) {
        cmd_sendData_t *sd = prop_initSendData(owned.get());
        cmd_msgBegin(sd, &properties_settingsStore);
        if (properties_getAccessLevel(eCmd_code_SUBSCRIPTION_SETTINGS, s) > eCmd_accessLevel_internal) {
            result |= eErr_flag_access;
        } else if (prop_subscriptionSettings_t *stored = subscriptionSettings(&properties_settingsStore, s)) {
            // The SET works from a copy, so the new value and the stored record are separate
            // objects.
            prop_subscriptionSettings_t value = *stored;
            result |=
                cmd_buildSubscriptionSettings(s, &value, &properties_settingsStore, eCmd_accessLevel_internal, sd);
        } else {
            result |= eErr_flag_error;
        }
        // Also reached when the stream was refused, so every begun message is ended before the
        // buffer is initialised again.
        properties_sendDataEnd(sd);
    }
    return result;
}
