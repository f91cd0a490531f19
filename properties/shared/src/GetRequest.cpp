// GET dispatch and response handlers. Stored values are written generically
// from the model description; values of other modules come through the host.
#include "properties/GetRequest.hpp"
#include "properties/Accessors.hpp"
#include "properties/GetDispatch.hpp"
#include "properties/ModuleValueTypes.hpp"
#include "properties/PropertyHost.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Assert.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Local names for the result codes of the prop dispatcher, so that the handlers here and
// prop::handleGet speak of the same values.
constexpr uint32_t kNoSuchProperty = prop::kGetNoSuchProperty;
constexpr uint32_t kNoAnswer = prop::kGetNoAnswer;
constexpr uint32_t kNeverRead = prop::kGetNeverRead;

using prop::Field;
using prop::FieldKind;

using prop::writeText;

uint32_t getStored(uint16_t code, cmd_record_t *record, prop_settings_t *pSettings) {
    return prop::getStored(properties_model(), code, record, pSettings);
}

// ---- Dispatch ----

using prop::GetEntry;

// Fits a handler of two arguments to the signature of the dispatch table and drops sendData. The
// store must really be a prop_settings_t, since the cast is unchecked; properties_handleGetRequest
// passes exactly that.
template <uint32_t (*handler)(cmd_record_t *, prop_settings_t *)>
uint32_t plain(cmd_sendData_t *, cmd_record_t *record, void *store) {
    return handler(record, static_cast<prop_settings_t *>(store));
}

// Lets a code stand in the table without a reply: the result is kNoAnswer and not kNoSuchProperty.
uint32_t noAnswer(cmd_sendData_t *, cmd_record_t *, void *) {
    return kNoAnswer;
}

// Not wrapped in plain because the host needs sendData as well. Without a host the request ends as
// kNoSuchProperty.
uint32_t subscriber(cmd_sendData_t *sendData, cmd_record_t *record, void *store) {
    PropertyHost *host = properties_host();
    if (host == nullptr)
        return kNoSuchProperty;
    return host->addSubscriber(sendData, record, static_cast<prop_settings_t *>(store));
}

// Each row ends in its own comma, so the expanded list can stand directly in front of the entries
// written by hand.
#define STORED(code, Name, T) GetEntry{eCmd_code_##code, plain<properties_getRsp##Name>},
constexpr GetEntry kGetHandlers[] = {
    PROP_MODEL_CODES(STORED) //
    GetEntry{eCmd_code_DISCOVERY, plain<properties_getRspDiscovery>},
    GetEntry{eCmd_code_SERVICE_DISCOVERY, noAnswer},
    GetEntry{eCmd_code_TIME, plain<properties_getRspTime>},
    GetEntry{eCmd_code_UPDATE_REQUEST_DIRECT, plain<properties_getRspUpdateRequestDirect>},
    GetEntry{eCmd_code_UPDATE_STATUS, plain<properties_getRspUpdateStatus>},
    GetEntry{eCmd_code_SUBSCRIBER, subscriber},
    GetEntry{eCmd_code_PAGING, plain<properties_getRspPaging>},
    GetEntry{eCmd_code_PAGING_STATUS, plain<properties_getRspPagingStatus>},
    GetEntry{eCmd_code_APPLY_SNAPSHOT, plain<properties_getRspApplySnapshot>},
};
#undef STORED

// PAGING and PAGING_STATUS: group ZONE, member PAGING, zone 0-31.
bool pagingZone(prop_address_t address, uint8_t *zone) {
    // Both bytes must match. On false *zone is not written, so callers may use it only after true.
    if (prop_addressGroup(address) != eCmd_channelType_ZONE || prop_addressMember(address) != eCmd_memberType_PAGING)
        return false;
    // The limit is the zone count of the model: with 32 zones channel 31 passes and 32 is refused.
    // A model without zones accepts none.
    const prop::Group *zones = prop::findGroup(properties_model(), eCmd_channelType_ZONE);
    if (zones == nullptr || prop_addressChannel(address) >= zones->count)
        return false;
    *zone = prop_addressChannel(address);
    return true;
}

// A value a module keeps, written in tag order: 1 without a host or when the
// module has no such value.
template <typename T, typename Read>
uint32_t answerFromHost(cmd_record_t *record, const prop::ValueType &type, Read read) {
    PropertyHost *host = properties_host();
    // Zeroed first, so fields which the host leaves alone go out as 0.
    T value{};
    // The null test has to come first, because read dereferences the host.
    if (host == nullptr || read(*host, &value) != 0)
        return kNoSuchProperty;
    // The value travels as an untyped pointer, so type must be the description of T.
    return properties_writeValue(record, type, &value);
}

// A text a module keeps (at most capacity characters), as tag 1.
template <typename Read> uint32_t answerTextFromHost(cmd_record_t *record, uint16_t capacity, Read read) {
    prop::Host *host = prop::host();
    // Sized for the longer of the two texts plus a terminator; the static_assert below guarantees
    // that the update request fits as well.
    char text[PROP_SNAPSHOT_NAME_LEN + 1] = {};
    static_assert(PROP_UPDATE_REQUEST_LEN <= PROP_SNAPSHOT_NAME_LEN);
    // The capacity is tested before the host is asked to write, and the host is told the size
    // including the terminator.
    if (host == nullptr || capacity > PROP_SNAPSHOT_NAME_LEN || read(*host, text, size_t(capacity) + 1) != 0)
        return kNoSuchProperty;
    // The list still holds the parameters of the request. It is emptied only once the text is
    // there, so a failed read leaves the record as it came.
    record->paramListLen = 0;
    return writeText(record, 1, text, capacity);
}

} // namespace

uint32_t properties_handleGetRequest(cmd_sendData_t *sendData, cmd_record_t *record, prop_settings_t *pSettings) {
    return prop::handleGet(kGetHandlers, sendData, record, pSettings);
}

// Every stored type is answered from the store, except the PIN code, which
// never leaves the device.
#define PROP_DEFINE_GET_RSP(code, Name, T)                                                                             \
    uint32_t properties_getRsp##Name(cmd_record_t *record, prop_settings_t *pSettings) {                               \
        if constexpr (eCmd_code_##code == eCmd_code_PINCODE)                                                           \
            return kNeverRead;                                                                                         \
        else                                                                                                           \
            return getStored(eCmd_code_##code, record, pSettings);                                                     \
    }
// Defines the handlers that kGetHandlers names, from the same list, so the two cannot drift apart.
// For PINCODE the branch is chosen at compile time and returns kNeverRead without touching record
// or store.
PROP_MODEL_CODES(PROP_DEFINE_GET_RSP)
#undef PROP_DEFINE_GET_RSP

uint32_t properties_getRspTime(cmd_record_t *record, prop_settings_t *) {
    return answerFromHost<prop_time_t>(record, properties_timeType,
                                       [](PropertyHost &host, prop_time_t *value) { return host.time(value); });
}

uint32_t properties_getRspUpdateStatus(cmd_record_t *record, prop_settings_t *) {
    return answerFromHost<prop_updateStatus_t>(
        record, properties_updateStatusType,
        [](PropertyHost &host, prop_updateStatus_t *value) { return host.updateStatus(value); });
}

// The text comes from the host and not from the store, hence the unnamed second parameter; the
// same holds for the time, update status, snapshot and paging answers.
uint32_t properties_getRspUpdateRequestDirect(cmd_record_t *record, prop_settings_t *) {
    return answerTextFromHost(record, PROP_UPDATE_REQUEST_LEN, [](prop::Host &host, char *text, size_t size) {
        return host.updateRequestPath(text, size);
    });
}

uint32_t properties_getRspApplySnapshot(cmd_record_t *record, prop_settings_t *) {
    return answerTextFromHost(record, PROP_SNAPSHOT_NAME_LEN,
                              [](prop::Host &host, char *text, size_t size) { return host.snapshotName(text, size); });
}

uint32_t properties_getRspPaging(cmd_record_t *record, prop_settings_t *) {
    const prop_address_t address = record->address;
    return answerFromHost<prop_paging_t>(record, properties_pagingType, [&](PropertyHost &host, prop_paging_t *value) {
        uint8_t zone = 0;
        // The address is checked inside the read step, so a wrong group, member or zone gives the
        // same result as a value the host does not have, and zone is used only after pagingZone
        // has set it.
        return pagingZone(address, &zone) ? host.paging(zone, value) : kNoSuchProperty;
    });
}

uint32_t properties_getRspPagingStatus(cmd_record_t *record, prop_settings_t *) {
    const prop_address_t address = record->address;
    return answerFromHost<prop_pagingStatus_t>(
        record, properties_pagingStatusType, [&](PropertyHost &host, prop_pagingStatus_t *value) {
            uint8_t zone = 0;
            return pagingZone(address, &zone) ? host.pagingStatus(zone, value) : kNoSuchProperty;
        });
}

// A network discovery is answered only by the device it names (or, without a
// MAC, by every device): name, IP address, MAC, version text, empty list.
uint32_t properties_getRspDiscovery(cmd_record_t *record, prop_settings_t *pSettings) {
    // Name, address and version below are read directly from the store, so a null pointer has to
    // end here.
    if (pSettings == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return kNoSuchProperty;
    }
    const prop_device_t &device = pSettings->device;
    uint8_t mac[6] = {};
    uint16_t count = 0;
    // The length comes from the request and is cut to the maximum of the list before the parser
    // relies on it.
    const uint16_t listLen = std::min<uint16_t>(record->paramListLen, eCmd_paramListMax);
    const uint32_t found = cmd_listGetMac(record->paramList, listLen, mac, &count);
    // kNoAnswer from the parser is no error at this point: the request goes on as one without a
    // MAC. Other non-zero results are returned.
    if (found != 0 && found != kNoAnswer)
        return found;
    // With exactly one MAC in the request all six bytes must match, otherwise the device stays
    // silent. This has to happen before the list is reused for the answer.
    if (found == 0 && count == 1 && std::memcmp(mac, device.mac.bytes, sizeof mac) != 0)
        return kNoAnswer;

    // Drops the request's parameters, so the answer starts with tag 1 in an empty list.
    record->paramListLen = 0;
    uint32_t result = writeText(record, 1, device.name.name, PROP_NAME_LEN);
    // The list takes signed values; the cast keeps the bit pattern, with the first octet in the
    // top byte. The results are ORed, so 0 means that all five writes succeeded, while a non-zero
    // value may mix several codes.
    result |= cmd_listAddI32(record->paramList, &record->paramListLen, 2, static_cast<int32_t>(device.ip.address));
    result |= cmd_listAddArray(record->paramList, &record->paramListLen, 3, device.mac.bytes, 1, 6);
    result |= writeText(record, 4, device.version.text, PROP_VERSION_TEXT_LEN);
    // Tag 5 is sent with zero elements, which is why there is no data pointer.
    result |= cmd_listAddArray(record->paramList, &record->paramListLen, 5, nullptr, 4, 0);
    return result;
}
