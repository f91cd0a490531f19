// The SET request path: one record of a SET_REQ, SET_FRC or settings replay
// against the store. The new value starts as the stored one, the request's
// parameters replace the fields they carry, then access level, limits and the
// change follow in the type's setter.

#include "Describe.hpp"
#include "properties/SendData.hpp"

#include "properties/ModuleValueTypes.hpp"
#include "properties/PropertyHost.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>

#include <cstring>

namespace vornf::set {
namespace {

// Every stored value fits a working copy.
#define PROP_FITS_WORK(code, Name, T) static_assert(sizeof(T) <= kMaxValueSize);
// The list expands the macro once per code of the model, so a value type that outgrows the 1536
// bytes of a working copy stops the build here instead of overrunning the buffer in readOver.
PROP_VORN_F_CODES(PROP_FITS_WORK)
#undef PROP_FITS_WORK

static_assert(sizeof(prop_time_t) <= kMaxValueSize && sizeof(prop_paging_t) <= kMaxValueSize &&
              sizeof(prop_pagingStatus_t) <= kMaxValueSize && sizeof(prop_updateStatus_t) <= kMaxValueSize);

// The first steps of every SET: the request's parameters read over a starting
// value (a copy of the stored one, or the start of a value a module keeps);
// the result is handed on.
template <typename Apply>
uint32_t readOver(const prop::ValueType &vt, const void *start, ReadFn read, const cmd_record_t *record, Apply apply) {
    // The copy lives on the stack for the length of the call. Reading, limits and access checks
    // all work on it, so a request that fails halfway leaves the stored value as it was.
    Work work;
    std::memcpy(work.bytes, start, vt.size);
    // A type's own reader replaces the field walk completely; the two are not combined. Fields
    // that the request does not carry keep what the memcpy put there, which is how a partial SET
    // changes only part of a value.
    const uint32_t r = read != nullptr ? read(record, work.bytes) : readFields(vt, record, work.bytes);
    if (r != 0) {
        return r;
    }
    return apply(work.bytes);
}

// The same, starting from the stored value of the record's property; an
// address the code does not have answers the accessor's result.
template <typename Apply>
uint32_t readOverStored(uint16_t code, ReadFn read, cmd_record_t *record, prop_settings_t *pSettings, Apply apply) {
    // The accessor turns code and address into a pointer into the settings. That pointer is only
    // the source of the working copy here; the change itself is left to the function passed as
    // apply.
    void *stored = nullptr;
    const uint32_t located = properties_getStructByCode(code, record->address, pSettings, &stored);
    if (located != 0) {
        return located;
    }
    return readOver(valueTypeOf(code), stored, read, record, apply);
}

// Checks run in a fixed order: device group, address lookup, parameters, access level, and then
// limits and change in setValue. A malformed request therefore gets its read error even when the
// sender's access level would also have been refused.
uint32_t setStored(const TypeDesc &t, cmd_record_t *record, prop_settings_t *pSettings, uint32_t clampFlag,
                   uint32_t accessLevel, cmd_sendData_t *sendData) {
    const prop_address_t address = record->address;
    if ((t.flags & kDeviceOnly) && prop_addressGroup(address) != eCmd_channelType_NONE) {
        return eErr_flag_error;
    }
    return readOverStored(t.code, t.read, record, pSettings, [&](void *value) {
        // Types with kOwnAccess skip this test because their setter makes it; for the others this
        // is the check that stands before setValue.
        if (!(t.flags & kOwnAccess) && !accessAllowed(t.code, address, accessLevel)) {
            return uint32_t(eErr_flag_access);
        }
        return setValue(t, value, pSettings, record, accessLevel, sendData, clampFlag);
    });
}

// The single parameter is the code to reset. Code ALL combined with address 0xFFFFFFFF resets
// everything; code ALL with another address takes the by-type path like an ordinary code.
uint32_t setDefault(cmd_record_t *record, prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData) {
    uint16_t wanted = 0;
    uint16_t count = 0;
    const uint32_t r = readResult(cmd_listGetU16(record->paramList, record->paramListLen, 1, &wanted, &count));
    if (r != 0) {
        return r;
    }
    if (wanted == eCmd_code_ALL && record->address == 0xFFFFFFFFu) {
        // The access bit is cleared from the combined result, so properties refused for access
        // alone do not make the whole reset report failure: a result with only that bit becomes 0,
        // while other error bits stay. The by-type path below returns its result unmasked.
        return properties_setAllDefault(pSettings, accessLevel, sendData) & ~uint32_t(eErr_flag_access);
    }
    return properties_setDefaultByType(wanted, record->address, pSettings, accessLevel, sendData);
}

// LINK follows the same read and access steps as setStored but ends in cmd_limitCheckAndSet, which
// takes the place of a TypeDesc and setValue.
uint32_t setLink(cmd_record_t *record, prop_settings_t *pSettings, uint32_t clampFlag, uint32_t accessLevel,
                 cmd_sendData_t *sendData) {
    return readOverStored(eCmd_code_LINK, nullptr, record, pSettings, [&](void *value) {
        if (!accessAllowed(eCmd_code_LINK, record->address, accessLevel)) {
            return uint32_t(eErr_flag_access);
        }
        return cmd_limitCheckAndSet(static_cast<prop_link_t *>(value), pSettings, record, accessLevel, sendData,
                                    clampFlag);
    });
}

// UPDATE_REQUEST_DIRECT: a path text handed to the update module.
uint32_t setUpdateRequest(cmd_record_t *record, uint32_t clampFlag, uint32_t accessLevel, cmd_sendData_t *sendData) {
    // The buffer size is also the limit given to the reader, so the text can never be longer than
    // PROP_UPDATE_REQUEST_LEN allows. Access level and clamp flag are not evaluated here but
    // passed on to the host.
    char text[PROP_UPDATE_REQUEST_LEN] = "0.0.1";
    uint16_t count = 1;
    const uint32_t r =
        readResult(cmd_listGetStringTag1(record->paramList, record->paramListLen, text, &count, sizeof text));
    if (r != 0) {
        return r;
    }
    PropertyHost *host = properties_host();
    if (host == nullptr) {
        return eErr_flag_notAvailable;
    }
    return host->updateRequestInstall(text, record, accessLevel, sendData, clampFlag);
}

constexpr cmd_limitString_t kSnapshotName = cmd_limitStringLength(10, 255);

// APPLY_SNAPSHOT: checks the named snapshot and starts the thread that applies it.
uint32_t applySnapshot(cmd_record_t *record, uint32_t clampFlag, uint32_t accessLevel, cmd_sendData_t *sendData) {
    // The buffer is one byte larger than the length given to the reader, which leaves room for a
    // terminator after a name of full length.
    char name[PROP_SNAPSHOT_NAME_LEN + 1] = "settings/snapshots/New Snapshot.snapshot";
    uint16_t count = 1;
    uint32_t r = readResult(
        cmd_listGetStringTag1(record->paramList, record->paramListLen, name, &count, PROP_SNAPSHOT_NAME_LEN));
    if (r != 0) {
        return r;
    }
    if (!accessAllowed(eCmd_code_APPLY_SNAPSHOT, record->address, accessLevel)) {
        return eErr_flag_access;
    }
    // With the clamp flag the name may be changed to fit the length limits and the request goes
    // on; without it a name outside them ends the request with the check's result.
    if (clampFlag) {
        cmd_limitMatchString(name, &kSnapshotName);
    } else if ((r = cmd_limitCheckString(name, &kSnapshotName)) != 0) {
        return r;
    }
    PropertyHost *host = properties_host();
    if (host == nullptr) {
        return eErr_flag_notAvailable;
    }
    bool start = true;
    // An empty name is handed to the host directly and skips snapshotCheck, yet still starts the
    // thread. Any other name must pass the check first, since its result decides whether there is
    // something to apply.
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
    if (start && !host->snapshotStart("Handle snapshot")) {
        log_error("thrdHandleSnapshot creation failure");
        return eErr_flag_failed;
    }
    // The request record is reused as the answer: it is initialised again, its list emptied and
    // the name as limited above put in. The address is saved first because the initialisation
    // rewrites the record. Callers must not expect the original parameters after success; on the
    // error returns above no answer is appended.
    const prop_address_t address = record->address;
    cmd_recordInit(record, address, eCmd_code_APPLY_SNAPSHOT);
    record->paramListLen = 0;
    cmd_listAddString(record->paramList, &record->paramListLen, name, PROP_SNAPSHOT_NAME_LEN - 1);
    properties_sendDataAppend(sendData, record);
    return 0;
}

} // namespace
} // namespace vornf::set

using namespace vornf::set;

// Codes that need their own starting value or setter are picked out by the switch; the rest go
// through their TypeDesc. The pointer checks return an error after the assertion report, so the
// function does not depend on the assertion stopping the program.
uint32_t properties_handleSetRequest(cmd_record_t *record, prop_settings_t *pSettings, uint32_t clampFlag,
                                     uint32_t accessLevel, cmd_sendData_t *sendData) {
    if (pSettings == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return eErr_flag_error;
    }
    if (record == nullptr) {
        lib_assertFailed("pCmd != PNULL", __FILE__, __LINE__);
        return eErr_flag_error;
    }
    // The readers trust the list length; a record never holds more than its list.
    if (record->paramListLen > eCmd_paramListMax) {
        return eErr_flag_length;
    }
    switch (record->code) {
    case eCmd_code_DEFAULT:
        return setDefault(record, pSettings, accessLevel, sendData);
    case eCmd_code_DISCOVERY:
    case eCmd_code_SERVICE_DISCOVERY:
        return eErr_flag_notFound;
    case eCmd_code_MAC:
        return setStored(kMacRequest, record, pSettings, clampFlag, accessLevel, sendData);
    case eCmd_code_LINK:
        return setLink(record, pSettings, clampFlag, accessLevel, sendData);
    // TIME, PAGING, PAGING_STATUS and UPDATE_STATUS do not start from a stored value. They read
    // over a fixed local start, which readOver copies before the setter runs, so the local only
    // has to outlive this call.
    case eCmd_code_TIME: {
        const prop_time_t start{0x61CF8B70u, 0, 0};
        return readOver(properties_timeType, &start, nullptr, record, [&](void *v) {
            return cmd_setTime(static_cast<prop_time_t *>(v), pSettings, record, accessLevel, sendData, clampFlag);
        });
    }
    case eCmd_code_PAGING: {
        prop_paging_t start{};
        // Mode 2 is also the fallback in the PAGING limits, and owner index 1 is the lowest value
        // those limits accept. A request that leaves out the owner index thus still has one in
        // range.
        start.mode = 2;
        start.ownerIndex = 1;
        return readOver(properties_pagingType, &start, nullptr, record, [&](void *v) {
            return cmd_setPaging(static_cast<prop_paging_t *>(v), pSettings, record, accessLevel, sendData, clampFlag);
        });
    }
    case eCmd_code_PAGING_STATUS: {
        prop_pagingStatus_t start{};
        start.ownerIndex = 1;
        return readOver(properties_pagingStatusType, &start, nullptr, record, [&](void *v) {
            return cmd_setPagingStatus(static_cast<prop_pagingStatus_t *>(v), pSettings, record, accessLevel, sendData,
                                       clampFlag);
        });
    }
    case eCmd_code_UPDATE_STATUS: {
        const prop_updateStatus_t start{};
        return readOver(properties_updateStatusType, &start, nullptr, record, [&](void *v) {
            return properties_setUpdateStatus(static_cast<prop_updateStatus_t *>(v), record, accessLevel, sendData,
                                              clampFlag);
        });
    }
    case eCmd_code_UPDATE_REQUEST_DIRECT:
        return setUpdateRequest(record, clampFlag, accessLevel, sendData);
    case eCmd_code_APPLY_SNAPSHOT:
        return applySnapshot(record, clampFlag, accessLevel, sendData);
    default:
        break;
    }
    // A code without a description is refused here, before anything is looked up in the settings.
    const TypeDesc *t = typeFor(record->code);
    if (t == nullptr) {
        return eErr_flag_error;
    }
    return setStored(*t, record, pSettings, clampFlag, accessLevel, sendData);
}
