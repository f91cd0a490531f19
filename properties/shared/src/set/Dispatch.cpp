// The SET request path of a model: its codes with a path of their own (the
// defaults, links, values other modules keep, update and snapshot requests)
// for the engine's SET dispatcher.

#include "Describe.hpp"
#include "properties/SendData.hpp"
#include "properties/SetDispatch.hpp"

#include "properties/ModuleValueTypes.hpp"
#include "properties/PropertyHost.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>

#include <cstring>
#include <iterator>

namespace propmodel::set {
namespace {

// Every stored value fits a working copy.
#define PROP_FITS_WORK(code, Name, T) static_assert(sizeof(T) <= kMaxValueSize);
// Expands to one assertion for each code of the model, so a value type that outgrows kMaxValueSize
// stops the build.
PROP_MODEL_CODES(PROP_FITS_WORK)
#undef PROP_FITS_WORK

static_assert(sizeof(prop_time_t) <= kMaxValueSize && sizeof(prop_paging_t) <= kMaxValueSize &&
              sizeof(prop_pagingStatus_t) <= kMaxValueSize && sizeof(prop_updateStatus_t) <= kMaxValueSize);

using prop::readOver;

// The request read over the stored value of its property; an address the code
// does not have answers the lookup's result.
template <typename Apply>
uint32_t readOverStored(uint16_t code, ReadFn read, cmd_record_t *record, prop_settings_t *pSettings, Apply apply) {
    // Filled in by the lookup below and used after that has returned 0.
    void *stored = nullptr;
    const uint32_t located = properties_getStructByCode(code, record->address, pSettings, &stored);
    // An unknown address ends here, before the parameter list is read or the callback runs.
    if (located != 0) {
        return located;
    }
    // The code needs a value type in the model, because valueTypeOf dereferences what it finds.
    return readOver(valueTypeOf(code), stored, read, record, apply);
}

// The parameter list names the code to reset, while the record's address says where. The record's
// own code is eCmd_code_DEFAULT and plays no part in the choice.
uint32_t setDefault(cmd_record_t *record, void *store, uint32_t, uint32_t accessLevel, cmd_sendData_t *sendData) {
    auto *pSettings = static_cast<prop_settings_t *>(store);
    uint16_t wanted = 0;
    uint16_t count = 0;
    const uint32_t r = readResult(cmd_listGetU16(record->paramList, record->paramListLen, 1, &wanted, &count));
    if (r != 0) {
        return r;
    }
    // Both conditions are needed for the full reset: ALL with a narrower address goes to
    // properties_setDefaultByType like a single code does.
    if (wanted == eCmd_code_ALL && record->address == 0xFFFFFFFFu) {
        // The access bit is cleared from the result, so a full reset that reports nothing but
        // eErr_flag_access answers 0. Other error bits still reach the caller. The single-code
        // path below keeps the access bit.
        return properties_setAllDefault(pSettings, accessLevel, sendData) & ~uint32_t(eErr_flag_access);
    }
    return properties_setDefaultByType(wanted, record->address, pSettings, accessLevel, sendData);
}

uint32_t setLink(cmd_record_t *record, void *store, uint32_t clampFlag, uint32_t accessLevel,
                 cmd_sendData_t *sendData) {
    auto *pSettings = static_cast<prop_settings_t *>(store);
    // The access check sits in the callback, so an address without a link is answered by the
    // lookup's result before the access level is looked at.
    return readOverStored(eCmd_code_LINK, nullptr, record, pSettings, [&](void *value) {
        if (!accessAllowed(eCmd_code_LINK, record->address, accessLevel)) {
            return uint32_t(eErr_flag_access);
        }
        // This call takes accessLevel before clampFlag, the reverse of the handler's own parameter
        // order. Both are uint32_t, so swapping them would still compile.
        return cmd_limitCheckAndSet(static_cast<prop_link_t *>(value), pSettings, record, accessLevel, sendData,
                                    clampFlag);
    });
}

// UPDATE_REQUEST_DIRECT: a path text handed to the update module.
uint32_t setUpdateRequest(cmd_record_t *record, void *, uint32_t clampFlag, uint32_t accessLevel,
                          cmd_sendData_t *sendData) {
    // The text has a usable value before the list is read into it.
    char text[PROP_UPDATE_REQUEST_LEN] = "0.0.1";
    uint16_t count = 1;
    const uint32_t r =
        readResult(cmd_listGetStringTag1(record->paramList, record->paramListLen, text, &count, sizeof text));
    if (r != 0) {
        return r;
    }
    // The host is asked for after the list is read, so a malformed request gets its read error
    // even when no host is present.
    prop::Host *host = prop::host();
    if (host == nullptr) {
        return eErr_flag_notAvailable;
    }
    // No access or limit check is made here; the host receives accessLevel and clampFlag along
    // with the text.
    return host->updateRequestInstall(text, record, accessLevel, sendData, clampFlag);
}

constexpr cmd_limitString_t kSnapshotName = cmd_limitStringLength(10, 255);

// APPLY_SNAPSHOT: checks the named snapshot and starts the thread that applies it.
uint32_t applySnapshot(cmd_record_t *record, void *, uint32_t clampFlag, uint32_t accessLevel,
                       cmd_sendData_t *sendData) {
    // The buffer is one byte longer than the size given to the reader below, which leaves room for
    // a terminator.
    char name[PROP_SNAPSHOT_NAME_LEN + 1] = "settings/snapshots/New Snapshot.snapshot";
    uint16_t count = 1;
    uint32_t r = readResult(
        cmd_listGetStringTag1(record->paramList, record->paramListLen, name, &count, PROP_SNAPSHOT_NAME_LEN));
    if (r != 0) {
        return r;
    }
    // Access is checked before the name is limited and before the host is touched, so a denied
    // request changes no snapshot state.
    if (!accessAllowed(eCmd_code_APPLY_SNAPSHOT, record->address, accessLevel)) {
        return eErr_flag_access;
    }
    // With clampFlag set the name is fitted to the limit in place and the request goes on; without
    // it a name outside the limit is rejected with the check's result.
    if (clampFlag) {
        cmd_limitMatchString(name, &kSnapshotName);
    } else if ((r = cmd_limitCheckString(name, &kSnapshotName)) != 0) {
        return r;
    }
    prop::Host *host = prop::host();
    if (host == nullptr) {
        return eErr_flag_notAvailable;
    }
    bool start = true;
    // An empty name skips the file check and is handed to the host directly. start stays true, so
    // the thread is still started for it.
    if (name[0] == '\0') {
        host->setSnapshotName(name);
    } else {
        r = host->snapshotCheck(name);
        if (r == eErr_flag_notFound) {
            start = false; // the file holds no data: answer, apply nothing
        } else if (r != 0) {
            return r;
        }
    }
    // The && keeps snapshotStart from being called when start is false; such a request goes
    // straight on to the answer and returns 0.
    if (start && !host->snapshotStart("Handle snapshot", accessLevel)) {
        log_error("thrdHandleSnapshot creation failure");
        return eErr_flag_failed;
    }
    // The address is saved first because cmd_recordInit sets the record up anew as the answer.
    const prop_address_t address = record->address;
    cmd_recordInit(record, address, eCmd_code_APPLY_SNAPSHOT);
    // With the length at 0 the name is written at the front of the list, replacing the request's
    // parameters. The name itself lives in the local buffer, so it survives this.
    record->paramListLen = 0;
    cmd_listAddString(record->paramList, &record->paramListLen, name, PROP_SNAPSHOT_NAME_LEN - 1);
    properties_sendDataAppend(sendData, record);
    // 0 means the request was accepted; applying the snapshot is left to the thread.
    return 0;
}

// Gives the two discovery codes in kSpecial an entry whose SET answers eErr_flag_notFound without
// reading the record.
uint32_t noSet(cmd_record_t *, void *, uint32_t, uint32_t, cmd_sendData_t *) {
    return eErr_flag_notFound;
}

uint32_t setMac(cmd_record_t *record, void *store, uint32_t clampFlag, uint32_t accessLevel, cmd_sendData_t *sendData) {
    return prop::setStored(kSetModel, kMacRequest, record, store, clampFlag, accessLevel, sendData);
}

uint32_t setTime(cmd_record_t *record, void *store, uint32_t clampFlag, uint32_t accessLevel,
                 cmd_sendData_t *sendData) {
    // TIME is read over this constant and not over a stored value, so no settings lookup takes
    // place; the settings go to cmd_setTime.
    const prop_time_t start{0x61CF8B70u, 0, 0};
    return readOver(properties_timeType, &start, nullptr, record, [&](void *v) {
        return cmd_setTime(static_cast<prop_time_t *>(v), static_cast<prop_settings_t *>(store), record, accessLevel,
                           sendData, clampFlag);
    });
}

uint32_t setPaging(cmd_record_t *record, void *store, uint32_t clampFlag, uint32_t accessLevel,
                   cmd_sendData_t *sendData) {
    prop_paging_t start{};
    // Mode 2 is also the fallback of the mode field in the kPaging limits.
    start.mode = 2;
    // The owner index is limited to 1..65535, so the zero left by the initialisation would be out
    // of range.
    start.ownerIndex = 1;
    return readOver(properties_pagingType, &start, nullptr, record, [&](void *v) {
        return cmd_setPaging(static_cast<prop_paging_t *>(v), static_cast<prop_settings_t *>(store), record,
                             accessLevel, sendData, clampFlag);
    });
}

uint32_t setPagingStatus(cmd_record_t *record, void *store, uint32_t clampFlag, uint32_t accessLevel,
                         cmd_sendData_t *sendData) {
    prop_pagingStatus_t start{};
    // The mode stays 0 here, which is the fallback in kPagingStatus; the owner index again needs a
    // start of at least 1.
    start.ownerIndex = 1;
    return readOver(properties_pagingStatusType, &start, nullptr, record, [&](void *v) {
        return cmd_setPagingStatus(static_cast<prop_pagingStatus_t *>(v), static_cast<prop_settings_t *>(store), record,
                                   accessLevel, sendData, clampFlag);
    });
}

uint32_t setUpdateStatus(cmd_record_t *record, void *, uint32_t clampFlag, uint32_t accessLevel,
                         cmd_sendData_t *sendData) {
    // All zeros is a valid start: the update state selection contains 0 and the other fields
    // accept the full unsigned range.
    const prop_updateStatus_t start{};
    return readOver(properties_updateStatusType, &start, nullptr, record, [&](void *v) {
        return properties_setUpdateStatus(static_cast<prop_updateStatus_t *>(v), record, accessLevel, sendData,
                                          clampFlag);
    });
}

// The codes with a path of their own.
constexpr prop::SpecialSet kSpecial[] = {
    {eCmd_code_DEFAULT, setDefault},
    {eCmd_code_DISCOVERY, noSet},
    {eCmd_code_SERVICE_DISCOVERY, noSet},
    {eCmd_code_MAC, setMac},
    {eCmd_code_LINK, setLink},
    {eCmd_code_TIME, setTime},
    {eCmd_code_PAGING, setPaging},
    {eCmd_code_PAGING_STATUS, setPagingStatus},
    {eCmd_code_UPDATE_STATUS, setUpdateStatus},
    {eCmd_code_UPDATE_REQUEST_DIRECT, setUpdateRequest},
    {eCmd_code_APPLY_SNAPSHOT, applySnapshot},
};

// The entry count is taken from the array, so a row added to kSpecial is picked up without another
// edit.
constexpr prop::SetDispatch kDispatch{&kSetModel, kSpecial, std::size(kSpecial), typeFor};

} // namespace
} // namespace propmodel::set

// pSettings travels through the engine as the untyped store pointer, which is why the handlers
// above may cast it back to prop_settings_t.
uint32_t properties_handleSetRequest(cmd_record_t *record, prop_settings_t *pSettings, uint32_t clampFlag,
                                     uint32_t accessLevel, cmd_sendData_t *sendData) {
    return prop::handleSet(propmodel::set::kDispatch, record, pSettings, clampFlag, accessLevel, sendData);
}
