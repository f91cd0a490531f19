// The common setter over the SET descriptions of a model.
#include "properties/Setter.hpp"

#include <command/cmd_result.hpp>
#include <log/Assert.hpp>

#include <cstring>

namespace prop {

bool accessAllowed(const SetModel &model, uint16_t code, prop_address_t address, uint32_t accessLevel) {
    return accessLevel >= model.accessLevel(code, address);
}

// Clamping changes the value in place and cannot refuse it; checking passes on the result of
// checkFields.
uint32_t limitValue(const SetModel &model, const ValueType &vt, prop_address_t address, void *value, uint32_t clamp) {
    const Limits limits = model.limitsOf(vt.code, address);
    if (clamp) {
        clampFields(vt, limits, address, value);
        return 0;
    }
    return checkFields(vt, limits, value);
}

void storeValue(const SetModel &model, void *stored, const void *value, std::size_t size, bool mark) {
    // The value may already be the stored one; nothing is copied then, but the change can still be
    // marked.
    if (stored != value) {
        std::memmove(stored, value, size);
    }
    if (mark && model.markChanged != nullptr) {
        model.markChanged();
    }
}

// The answer is written from the store, so it shows the value after limits and hooks, not the one
// requested.
uint32_t announceValue(const SetModel &model, const ValueType &vt, cmd_record_t *record, const void *stored,
                       cmd_sendData_t *sendData) {
    writeAnswer(vt, record, record->address, stored);
    return model.announce != nullptr ? model.announce(record, sendData) : properties_sendDataAppend(sendData, record);
}

namespace {

// Whether the context asks for update entries at all.
bool wantsUpdates(const cmd_sendData_t *sendData) {
    return sendData != nullptr && sendData->updData.cfg.withUpdate;
}

} // namespace

// The order matters: access, prepare, limits, beforeChange, compare, store, afterStore, link,
// announce. A refusal before the compare returns before the new value is stored. The address is
// located here as well because callers may come without passing through setStored.
uint32_t setValue(const SetModel &model, const SetType &t, void *value, void *store, cmd_record_t *record,
                  uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag) {
    if (store == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return eErr_flag_error;
    }
    const ValueType *vt = findValueType(*model.description, t.code);
    const prop_address_t address = record->address;
    void *stored = nullptr;
    if (vt == nullptr || locate(*model.description, t.code, address, store, &stored) != 0) {
        return eErr_flag_error;
    }
    if ((t.flags & kOwnAccess) && !accessAllowed(model, t.code, address, accessLevel)) {
        return eErr_flag_access;
    }
    // Runs before the limits, so whatever it does to the value is still limited.
    if (t.prepare != nullptr) {
        t.prepare(value, stored, accessLevel);
    }
    if (const uint32_t r = limitValue(model, *vt, address, value, clampFlag); r != 0) {
        return r;
    }
    if (t.extraLimits != nullptr) {
        if (const uint32_t r = t.extraLimits(address, value, store, clampFlag); r != 0) {
            return r;
        }
    }
    if (t.beforeChange != nullptr) {
        if (const uint32_t r = t.beforeChange(address, value, store, accessLevel, sendData); r != 0) {
            return r;
        }
    }
    // Compared after limiting and before storing: a request clamped to the value already stored
    // counts as unchanged. All bytes of the type take part, padding included.
    const bool changed = std::memcmp(value, stored, vt->size) != 0;
    const bool answer = isRequestRecord(record, sendData);
    const bool applied = changed || applyAlways(sendData);
    // With announceEveryApplied an unchanged value is announced only if applyAlways is set;
    // without it, a request that repeats the stored value is still answered.
    const bool announces =
        !(t.flags & kNoAnswer) && (model.announceEveryApplied ? applied && wantsUpdates(sendData) : changed || answer);
    uint32_t linkResult = 0;
    if (applied) {
        // An apply hook replaces storeValue, so it has to write the store itself; the later steps
        // read stored.
        if (t.apply != nullptr) {
            if (const uint32_t r = t.apply(address, stored, value, sendData); r != 0) {
                return r;
            }
        } else {
            storeValue(model, stored, value, vt->size, t.store == StoreMode::CopyMark);
        }
        if (t.afterStore != nullptr) {
            t.afterStore(stored);
        }
        if (t.link != nullptr) {
            linkResult = t.link(address, stored, store, accessLevel, sendData);
            // The device keeps the owner's update back when a partner fails.
            if (linkResult != 0 && !model.announceEveryApplied) {
                return linkResult;
            }
        }
    }
    // With announceEveryApplied a partner's failure does not stop the announcement, and its code
    // is still returned below.
    if (announces) {
        announceValue(model, *vt, record, stored, sendData);
    }
    return linkResult;
}

} // namespace prop
