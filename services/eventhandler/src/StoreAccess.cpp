// The store's operations over the kinds: the lookup of a value by code and
// address, the set (read over a zeroed copy, check or clamp, the kind's own
// rule, store, answer), the get, the records of a value and the defaults.
#include "Kinds.hpp"

#include <log/Log.hpp>

#include <cstring>
#include <memory>

namespace evt {

namespace walk = prop;

// The pointer leads into the store itself, so it is good only while the object exists, and the
// caller has to hold the store's mutex where other threads may write.
void *Store::find(uint16_t code, uint32_t address, uint32_t *size) {
    void *value = nullptr;
    const LimitKind limitKind = limitKindOf(code);
    switch (code) {
    case eCmd_code_EVENT_HANDLER:
        value = root(address);
        break;
    case eCmd_code_EVENT_DEFINITION:
        value = eventDefinition(address);
        break;
    case eCmd_code_ACTION:
        value = action(address);
        break;
    case eCmd_code_COMMAND_ORVEX:
        value = command(address);
        break;
    case eCmd_code_BUNDLED_EXTERNAL_DEVICE:
        value = externalDevice(address);
        break;
    case eCmd_code_TRIGGER_CONTACT:
        value = triggerContact(address);
        break;
    case eCmd_code_SUB_TIMESTAMP:
        value = subTimestamp(address);
        break;
    case eCmd_code_ADD_RULESET:
        value = addRuleset(address);
        break;
    default:
        // The limit codes share one lookup, and the kind derived from the code is passed along so
        // that a limit of another kind is not returned.
        if (limitKind != LimitKind::None) {
            value = bundledLimit(limitKind, address);
        }
        break;
    }
    const Kind *k = kindOf(code);
    // The size depends on the code alone and is written even when no object was found, so callers
    // must test the pointer and not the size. For an unknown code it is left as it was.
    if (size != nullptr && k != nullptr) {
        *size = k->type.size;
    }
    return value;
}

// Works on a copy and writes the result back as the last step, so a record refused by the field
// reading, the checks or the kind's rule does not reach that write. Each refusal returns its own
// code: unknown code, too little access, no such object.
uint32_t Store::set(const cmd_record_t &record, uint32_t accessLevel, bool clamp, UpdateSink *sink) {
    const Kind *k = kindOf(record.code);
    if (k == nullptr) {
        return eErr_flag_error;
    }
    // Access is tested before the lookup, so a caller without rights learns nothing about whether
    // the object exists.
    if (accessLevel < eCmd_accessLevel_service) {
        return eErr_flag_access;
    }
    void *stored = find(record.code, record.address);
    if (stored == nullptr) {
        return eErr_flag_invalid;
    }
    Work work;
    std::memcpy(work.bytes, stored, k->type.size);
    uint32_t r = walk::readFields(k->type, &record, work.bytes);
    if (r != 0) {
        return r;
    }
    // With clamp, values are brought into range instead of being refused, and the wire counts are
    // not checked. restore uses this for its refresh and setDefault for its defaults; otherwise
    // one value out of range refuses the record.
    if (clamp) {
        walk::clampFields(k->type, k->limits, record.address, work.bytes);
    } else if ((r = checkWireCounts(k->type, record)) != 0 ||
               (r = walk::checkFields(k->type, k->limits, work.bytes)) != 0) {
        return r;
    }
    // The kind's rule runs after the range step, so it sees fields already clamped or checked. It
    // must leave the object in place, because stored is used again below.
    SetContext ctx{*this, record, accessLevel, work.bytes, stored};
    if (k->rule != nullptr && (r = k->rule(ctx)) != 0) {
        return r;
    }
    // Compared before the copy, since afterwards both would be equal. Setting a value to what it
    // already is does not ask for a new save.
    if (std::memcmp(stored, work.bytes, k->type.size) != 0) {
        dirty = 1;
    }
    std::memcpy(stored, work.bytes, k->type.size);
    logStored(*k, record.address);
    // A null sink means that nobody is to be told, as in the refresh of restore.
    if (sink != nullptr) {
        valueRecords(record.code, record.address, stored, [sink](const cmd_record_t &update) { sink->append(update); });
    }
    return 0;
}

// The records are made straight from the stored value, so out must not change that value while it
// runs. restore therefore collects them first and applies them afterwards.
uint32_t Store::records(uint16_t code, uint32_t address, const RecordFn &out) {
    if (kindOf(code) == nullptr) {
        return eErr_flag_unsupported;
    }
    const void *value = find(code, address);
    if (value == nullptr) {
        return eErr_flag_error;
    }
    return valueRecords(code, address, value, out);
}

// The record is request and answer in one: its code and address select the value, and the fields
// are then written into it.
uint32_t Store::get(cmd_record_t *record) {
    const Kind *k = kindOf(record->code);
    if (k == nullptr) {
        return eErr_flag_unsupported;
    }
    const void *value = find(record->code, record->address);
    if (value == nullptr) {
        return eErr_flag_error;
    }
    return walk::writeAnswer(k->type, record, record->address, value);
}

// The default takes the same way as a record from outside, through set, so clamping, the kind's
// rule, the dirty flag and the updates apply to it too. set refuses an address without an object,
// so the object has to exist already.
uint32_t Store::setDefault(uint16_t code, uint32_t address, uint32_t accessLevel, UpdateSink *sink) {
    const Kind *k = kindOf(code);
    if (k == nullptr) {
        return eErr_flag_invalid;
    }
    union {
        EventHandlerValue root;
        EventDefinition event;
        Action action;
        CommandOrvex command;
        ExternalDevice device;
        TriggerContact contact;
        SubTimestamp sub;
        AddRuleset add;
        LimitValue limit;
    } value;
    std::memset(&value, 0, sizeof value);
    switch (code) {
    case eCmd_code_EVENT_HANDLER:
        value.root = defaultRoot();
        break;
    case eCmd_code_EVENT_DEFINITION:
        value.event = defaultEventDefinition();
        break;
    case eCmd_code_ACTION:
        value.action = defaultAction();
        break;
    case eCmd_code_COMMAND_ORVEX:
        value.command = defaultCommand();
        break;
    case eCmd_code_BUNDLED_EXTERNAL_DEVICE:
        value.device = defaultExternalDevice();
        break;
    case eCmd_code_TRIGGER_CONTACT:
        value.contact = defaultTriggerContact();
        break;
    case eCmd_code_SUB_TIMESTAMP:
        value.sub = defaultSubTimestamp();
        break;
    case eCmd_code_ADD_RULESET:
        value.add = defaultAddRuleset();
        break;
    // Codes without a case of their own are taken as limits.
    default:
        value.limit = defaultLimit(limitKindOf(code));
        break;
    }
    auto record = std::make_unique<cmd_record_t>();
    uint32_t r = walk::writeAnswer(k->type, record.get(), address, &value);
    if (r != 0) {
        return r;
    }
    if ((r = set(*record, accessLevel, true, sink)) != 0) {
        return r;
    }
    // A container's default lists children: each of them gets its default too.
    const uint32_t e = addressEvent(address);
    switch (code) {
    case eCmd_code_EVENT_DEFINITION:
        // Looked up again after the set, so the loop follows the count that was really stored
        // after clamping and the kind's rule.
        if (const EventDefinition *ev = eventDefinition(address)) {
            for (uint16_t a = 0; a < ev->actionsCount && a < kActionsPerEvent; ++a) {
                // The error bits are collected, so a child that fails does not keep its siblings
                // from getting their defaults.
                r |= setDefault(eCmd_code_ACTION, subAddress(kActionBase, a, e), accessLevel, sink);
            }
        }
        break;
    case eCmd_code_ACTION:
        if (const Action *ac = action(address)) {
            // Unlike the actions above, commands are reached through the addresses in the stored
            // list.
            for (uint16_t c = 0; c < ac->commandsCount && c < kCommandsPerAction; ++c) {
                r |= setDefault(eCmd_code_COMMAND_ORVEX, ac->commands[c].address, accessLevel, sink);
            }
        }
        break;
    case eCmd_code_COMMAND_ORVEX:
        // A limit code of 0 means the command has no limit, and the descent from event to action
        // to command ends here.
        if (const CommandOrvex *cmd = command(address); cmd != nullptr && cmd->limits.code != 0) {
            r |= setDefault(cmd->limits.code, cmd->limits.address, accessLevel, sink);
        }
        break;
    default:
        break;
    }
    return r;
}

} // namespace evt
