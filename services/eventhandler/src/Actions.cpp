// Running the actions of a fired event and building the command messages
// they send.

#include "eventhandler/Actions.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>
#include <log/Log.hpp>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace evt {
namespace {

// Turns a fired event into outgoing command messages. action_execute_actions walks the event's
// actions and their commands, action_send_orvex_action resolves the destination and parameters of
// one command, and ipcsend_send_cmd packs them into a one-record message and hands it to the
// sender. The parameter data comes from the limit value stored beside the command, so the limit's
// kind and the command's operation together decide its form. Commands that went out are noted in a
// fixed-size pending table under address, code and device number until they are removed. The store
// is read without locking here, so the caller must hold its mutex.
constexpr uint8_t kTriggerModeRun = 4;

// One row of the table below. arrayOp becomes the first byte of the parameter; array chooses
// between sending all options of a selection as one element list and sending a single value.
// Operations 3 and 4 both use the set byte and differ just in that form.
struct Operation {
    uint8_t arrayOp;
    bool array;
};

// By the command's `operation` field.
constexpr Operation kOperations[6] = {
    {eCmd_arrayOp_appendUnique, true}, {eCmd_arrayOp_removeAll, true}, {eCmd_arrayOp_setIndexed, false},
    {eCmd_arrayOp_set, false},         {eCmd_arrayOp_set, true},       {eCmd_arrayOp_set, true},
};

// Element width of a value type in array form; 0 when refused.
uint8_t arrayWidth(uint8_t valueType) {
    switch (valueType) {
    case 1:
    case 4:
    case 7:
    case 9:
        return 4;
    case 2:
    case 5:
        return 2;
    case 3:
    case 6:
        return 1;
    // Type 8 and types from 10 up have no element width; buildCommandParameters answers them with
    // the invalid code before it touches the list.
    default:
        return 0;
    }
}

// One value as the single-value writer writes it, then given the command's
// tag, the operation's array-operation byte and, for indexed writes, the index.
uint32_t singleParameter(const CommandOrvex &cmd, uint8_t arrayOp, const cmd_value_t &value, uint8_t *list,
                         uint16_t *listLen) {
    uint16_t len = 0;
    const uint32_t r = cmd_listFromValue(list, &len, &value);
    if (r != 0) {
        return r;
    }
    // Without a complete head there is no operation byte, tag or length to patch, so the header
    // writes below must be skipped.
    if (len < eCmd_paramHead_len) {
        *listLen = len; // a type that writes nothing
        return 0;
    }
    list[0] = arrayOp;
    list[1] = cmd.tag;
    // An indexed write carries the element index as the first two data bytes. The head is
    // operation, tag and a big-endian 16-bit data length, with the data from byte 4. A u16 value
    // therefore grows from data length 2 to 4, and the whole parameter from 6 bytes to 8.
    if (arrayOp == eCmd_arrayOp_setIndexed) {
        const uint16_t dataLen = cmd_getBe16(list + 2);
        // Checked before the data moves, since the two extra bytes could run past the end of the
        // caller's list.
        if (len + 2u > eCmd_paramListMax) {
            return eErr_flag_full;
        }
        // Source and target overlap by all but two bytes, hence memmove. It must come before the
        // index is written, which lands on the old start of the data.
        std::memmove(list + 6, list + 4, dataLen);
        cmd_putBe16(list + 4, cmd.index);
        cmd_putBe16(list + 2, uint16_t(dataLen + 2));
        len = uint16_t(len + 2);
    }
    *listLen = len;
    return 0;
}

// Puts an integer option into the union member that the value type selects. Narrow types keep the
// low bits: 300 as u8 becomes 44, and -1 as u16 becomes 65535. A string type gets the decimal
// text, and the pair types carry the number in their first half with the second half zero.
cmd_value_t numberValue(uint8_t valueType, int32_t v) {
    cmd_value_t value{};
    value.type = valueType;
    switch (valueType) {
    case eCmd_valueType_string:
        std::snprintf(value.str, sizeof value.str, "%d", v);
        break;
    case eCmd_valueType_u16:
    case eCmd_valueType_i16:
        value.u16 = uint16_t(v);
        break;
    case eCmd_valueType_u8:
    case eCmd_valueType_i8:
    case eCmd_valueType_bool:
        value.u8 = uint8_t(v);
        break;
    case eCmd_valueType_mac:
    case eCmd_valueType_u32u16:
        value.u32u16.first = uint32_t(v);
        value.u32u16.second = 0;
        break;
    default:
        value.i32 = v;
        break;
    }
    return value;
}

// Goes through the command code of the kind, so the log shows the name of the limit property.
const char *limitName(LimitKind kind) {
    return cmdstr_commandName(limitCodeOf(kind));
}

// Logs the wall-clock time in the process's time zone. tm counts months from 0 and years from
// 1900, so both are shifted for display; the number in brackets is the daylight-saving flag.
void logNow(const char *label) {
    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    log_info("%s: %02d-%02d-%d %02d:%02d:%02d - (%d) %s", label, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
             tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst, "");
}

} // namespace

// Builds the one parameter of a command from its limit value. cmd.operation must be 0 to 5,
// because it indexes the table unchecked; action_send_orvex_action tests it first. The list must
// have room for eCmd_paramListMax bytes. Range kinds and a command without a limit kind are
// refused, so a command needs a selection, string or boolean limit to be sent.
uint32_t buildCommandParameters(const CommandOrvex &cmd, LimitKind kind, const LimitValue *limit, uint8_t *list,
                                uint16_t *listLen) {
    *listLen = 0;
    const Operation op = kOperations[cmd.operation];
    switch (kind) {
    case LimitKind::RangeSigned:
    case LimitKind::RangeUnsigned:
        log_warning("action command not implemented yet, %s [%d]", limitName(kind), int(cmd.operation));
        return eErr_flag_notSupported;
    case LimitKind::SelectionSigned:
    case LimitKind::SelectionUnsigned: {
        if (limit == nullptr) {
            log_error("action_send_orvex_action, has no limits link");
            return eErr_flag_failed;
        }
        const LimitsSelection &sel = limit->selection;
        if (op.array) {
            // The bound matches both the options array and the 26 * 4 byte buffer below, which
            // holds 26 elements at the widest width.
            if (sel.optionsCount > 26) {
                log_error("action_send_orvex_action, array command length to big");
                return eErr_flag_invalid;
            }
            const uint8_t width = arrayWidth(cmd.valueType);
            if (width == 0) {
                return eErr_flag_invalid;
            }
            uint8_t elems[26 * 4];
            // Packs the options without gaps at the element width. With width 2, options 1, 2 and
            // 3 fill bytes 0 to 5; higher bits of an option are dropped.
            for (uint16_t i = 0; i < sel.optionsCount; ++i) {
                const uint32_t v = uint32_t(sel.options[i]);
                if (width == 4) {
                    std::memcpy(elems + i * 4, &v, 4);
                } else if (width == 2) {
                    const uint16_t h = uint16_t(v);
                    std::memcpy(elems + i * 2, &h, 2);
                } else {
                    elems[i] = uint8_t(v);
                }
            }
            const uint32_t r = cmd_listAddArray(list, listLen, cmd.tag, elems, width, sel.optionsCount);
            // The list was empty before the call, so the new parameter starts at byte 0 and its
            // operation byte can be replaced there. On failure the list is left as the library
            // returned it.
            if (r == 0) {
                list[0] = op.arrayOp;
            }
            return r;
        }
        if (sel.optionsCount != 1) {
            log_error("action_send_orvex_action, single command has more than one value in the limits");
        }
        if (cmd.valueType == 12 || cmd.valueType == 13) {
            return eErr_flag_notSupported;
        }
        return singleParameter(cmd, op.arrayOp, numberValue(cmd.valueType, sel.options[0]), list, listLen);
    }
    case LimitKind::SelectionString: {
        if (limit == nullptr) {
            log_error("action_send_orvex_action, has no limits link");
            return eErr_flag_failed;
        }
        if (op.array) {
            return eErr_flag_notSupported;
        }
        if (limit->string.optionsCount != 1) {
            log_error("action_send_orvex_action, single command has more than one value in the limits");
        }
        cmd_value_t value{};
        value.type = cmd.valueType;
        if (cmd.valueType == eCmd_valueType_string) {
            std::memcpy(value.str, limit->string.options, sizeof value.str);
            // Text that fills the whole field would otherwise have no terminator.
            value.str[sizeof value.str - 1] = '\0';
        } else {
            value = numberValue(cmd.valueType, 0);
        }
        if (cmd.valueType == 12 || cmd.valueType == 13) {
            return eErr_flag_notSupported;
        }
        return singleParameter(cmd, op.arrayOp, value, list, listLen);
    }
    case LimitKind::Boolean: {
        if (limit == nullptr) {
            log_error("action_send_orvex_action, has no limits link");
            return eErr_flag_failed;
        }
        if (op.array) {
            return eErr_flag_notSupported;
        }
        if (limit->boolean.value > 1) {
            log_warning("action_make_orvex_bundledLimitsBoolean, has incorrect boolean value");
        }
        if (cmd.valueType == 12 || cmd.valueType == 13) {
            return eErr_flag_notSupported;
        }
        return singleParameter(cmd, op.arrayOp, numberValue(cmd.valueType, limit->boolean.value), list, listLen);
    }
    default:
        log_warning("action command not implemented yet, %s [%d]", "unknown enum", int(cmd.operation));
        return eErr_flag_notSupported;
    }
}

// Runs the actions in list order and stops at the first refusal or send error, returning its code.
// Commands sent before that point stay sent. 0 means that every command of every listed action
// went out; an event without actions gives the not-found code.
uint32_t ActionRunner::action_execute_actions(uint32_t e) {
    if (e >= kEvents) {
        log_error("action_register_action, event outside range");
        return eErr_flag_invalid;
    }
    EventSlot *slot = m_store.events[e].get();
    const EventDefinition *ev = slot != nullptr ? slot->definition.get() : nullptr;
    if (ev == nullptr || ev->actionsCount == 0) {
        log_warning("There are no actions defined for event [%d]", int(e));
        return eErr_flag_notFound;
    }
    // The stored count is cut to the array's capacity so that the loop cannot read past the
    // references.
    const uint16_t actions = ev->actionsCount < kActionsPerEvent ? ev->actionsCount : kActionsPerEvent;
    for (uint16_t i = 0; i < actions; ++i) {
        const uint32_t address = ev->actions[i].address;
        const Action *action = m_store.action(address);
        if (action == nullptr) {
            log_warning("There are no commands defined for action [%d - %d]", int(e), int(i));
            return eErr_flag_notFound;
        }
        // An action runs when its mode is 4 and its trigger is 0; anything else ends the whole
        // event here, including the actions after it.
        if (action->triggerMode != kTriggerModeRun) {
            log_warning("action Trigger not implemented, %s [%d]", cmdstr_keyEventName(action->trigger), int(e));
            return eErr_flag_notSupported;
        }
        if (action->trigger != 0) {
            log_warning("action Trigger not implemented, %s [%d - %d]", cmdstr_keyEventName(action->trigger), int(e),
                        int(i));
            return eErr_flag_notSupported;
        }
        if (action->commandsCount == 0) {
            log_warning("There are no commands defined for action [%d - %d]", int(e), int(i));
            return eErr_flag_notFound;
        }
        const uint16_t commands =
            action->commandsCount < kCommandsPerAction ? action->commandsCount : kCommandsPerAction;
        for (uint16_t c = 0; c < commands; ++c) {
            const Ref ref = action->commands[c];
            if (ref.code != eCmd_code_COMMAND_ORVEX) {
                log_warning("action command not implemented, %s [%d - %d - %d]", cmdstr_commandName(ref.code), int(e),
                            int(i), int(c));
                return eErr_flag_notSupported;
            }
            // The slot is taken from the action's address, not from the loop position i. Address
            // 0x00600207, for instance, gives event 7 and action 2, wherever it stands in the
            // list. The command itself is found by its position c in the action.
            const uint32_t r =
                action_send_orvex_action(uint16_t(addressEvent(address)), uint16_t(addressSub(address)), c);
            if (r != 0) {
                return r;
            }
        }
    }
    return 0;
}

// Sends command c of action a of event e. The indexes are tested again because they were cut out
// of an address: its action field is four bits wide and can hold 10 to 15, its event field can
// hold 200 to 255, and both lie outside the slots.
uint32_t ActionRunner::action_send_orvex_action(uint16_t e, uint16_t a, uint32_t c) {
    EventSlot *slot = e < kEvents ? m_store.events[e].get() : nullptr;
    const Action *action = slot != nullptr && a < kActionsPerEvent ? slot->actions[a].action.get() : nullptr;
    if (action == nullptr || c >= action->commandsCount || c >= kCommandsPerAction) {
        log_error("action_make_orvex_bundledLimitsBoolean, action pos outside range");
        return eErr_flag_invalid;
    }
    const CommandSlot &cs = slot->actions[a].commands[c];
    const CommandOrvex *cmd = cs.command.get();
    if (cmd == nullptr) {
        log_error("action_make_orvex_bundledLimitsBoolean, has no command link");
        return eErr_flag_failed;
    }
    Destination dst{};
    if (action_get_external_product_id(cmd->externalDevice, &dst) != 0) {
        return eErr_flag_invalid;
    }
    // Must stay ahead of buildCommandParameters, which uses the operation as a table index.
    if (cmd->operation > 5) {
        log_error("Unsupported statusType: [%s]", "UNKNOWN");
        return eErr_flag_notSupported;
    }
    uint8_t list[eCmd_paramListMax];
    uint16_t len = 0;
    const uint32_t r = buildCommandParameters(*cmd, cs.limitKind, cs.limit.get(), list, &len);
    if (r != 0) {
        return r;
    }
    return ipcsend_send_cmd(dst, cmd->address, cmd->command, uint8_t(cmd->externalDevice), eCmd_msgKind_SET_REQ, list,
                            len, eCmd_accessLevel_service, true);
}

// Translates a command's device number into a device type and index. 0 is this service itself; 1
// and up are positions in the root's device list, counted from 1. With n = 3 the third reference
// is read, and if its address is 0x01200005 the device sits in slot 5.
uint32_t ActionRunner::action_get_external_product_id(uint32_t n, Destination *out) {
    if (n == 0) {
        *out = {m_store.own.product, m_store.own.index};
        return 0;
    }
    if (n > m_store.rootValue.externalDevicesCount || n > kExternalDevices) {
        log_error("action_get_external_product_id, cannot find the external device: [%d]", int(n));
        return eErr_flag_invalid;
    }
    const uint32_t address = m_store.rootValue.externalDevices[n - 1].address;
    const uint32_t index = address & 0xFFu;
    const ExternalDevice *dev = index < kExternalDevices ? m_store.devices[index].get() : nullptr;
    // A reference whose object was not created yet, or whose slot is empty, has no type or index
    // to send to.
    if (address == kNewAddress || dev == nullptr) {
        log_error("action_get_external_product_id, cannot find the external device: [%d]", int(n));
        return eErr_flag_invalid;
    }
    *out = {dev->deviceType, dev->deviceIndex};
    return 0;
}

// Sends one record to dst with the service's own address as the source. Any failure up to and
// including the send returns its code at once, so a command that did not go out is neither logged
// nor registered as pending.
uint32_t ActionRunner::ipcsend_send_cmd(Destination dst, uint32_t address, uint16_t code, uint8_t device, uint8_t kind,
                                        const uint8_t *params, uint32_t paramLen, uint16_t headerWord,
                                        bool registerPending) {
    // The record's list must fit the command library's record.
    if (paramLen > eCmd_paramListMax) {
        return eErr_flag_full;
    }
    cmd_record_t record{};
    record.address = address;
    record.code = code;
    if (paramLen > 0 && params == nullptr) {
        log_error("ipcsend_send_cmd, incorrect pointer");
    } else if (paramLen > 0) {
        std::memcpy(record.paramList, params, paramLen);
        record.paramListLen = uint16_t(paramLen);
    }
    cmd_msg_t msg{};
    msg.dstType = dst.deviceType;
    msg.dstIndex = dst.deviceIndex;
    msg.srcType = m_store.own.product;
    msg.srcIndex = m_store.own.index;
    msg.accessLevel = headerWord;
    msg.flags = cmd_msgFlags(kind, 0);
    uint32_t r = cmd_msgAppendRecord(&msg, &record, 0);
    if (r != 0) {
        return r;
    }
    uint8_t wire[eCmd_msgMax];
    // Holds the buffer's capacity going in and the message's length coming out.
    uint32_t wireLen = sizeof wire;
    r = cmd_msgSerialise(&msg, wire, &wireLen);
    if (r != 0) {
        return r;
    }
    r = m_sender.send(wire, wireLen);
    if (r != 0) {
        return r;
    }
    logNow("Action at: ");
    log_info("ipcsend_send_cmd: refId: %d - cmd: %d - device: [%d]", int(address), int(code), int(device));
    log_debug(
        "    cmd flow    : %s\n    cmd command : %s\n    cat         : [%d]%s\n    cat idx     : %d\n    group     "
        "  : %s\n    group idx8  : %d\n    group idx16 : %d\n",
        cmdstr_msgKindName(kind), cmdstr_commandName(code), int(prop_addressGroup(address)),
        cmdstr_categoryName(prop_addressGroup(address)), int(prop_addressChannel(address)),
        cmdstr_memberName(prop_addressMember(address)), int(prop_addressMemberIndex(address)),
        int(prop_addressIndex16(address)));
    // Shows at most the first 64 parameter bytes. Each takes three characters, and the terminator
    // of one is overwritten by the next; the last falls on byte 192, the end of the buffer.
    char hex[3 * 64 + 1] = {};
    for (uint32_t i = 0; i < record.paramListLen && i < 64; ++i) {
        std::snprintf(hex + 3 * i, 4, "%02X ", record.paramList[i]);
    }
    log_debug("Parameterlist: %s", hex);
    if (registerPending) {
        m_pending.add(address, code, device);
    }
    return 0;
}

// The reverse of action_get_external_product_id: finds the sender in the root's device list and
// returns its position counted from 1. That is the numbering pending entries store, so the result
// can be compared with them. If two entries name the same device the first wins; an unlisted
// sender gives 0.
uint8_t ActionRunner::deviceValueOf(uint32_t srcType, uint16_t srcIndex) {
    const uint16_t n = m_store.rootValue.externalDevicesCount;
    for (uint16_t i = 0; i < n && i < kExternalDevices; ++i) {
        const uint32_t index = m_store.rootValue.externalDevices[i].address & 0xFFu;
        const ExternalDevice *dev = index < kExternalDevices ? m_store.devices[index].get() : nullptr;
        if (dev != nullptr && dev->deviceType == srcType && dev->deviceIndex == srcIndex) {
            return uint8_t(i + 1);
        }
    }
    return 0;
}

// Takes the first free entry and starts it with the full timeout. The same command added twice
// occupies two entries. Returns false, with nothing stored, when the table is full.
bool PendingCommands::add(uint32_t reference, uint16_t code, uint8_t device) {
    if (m_count >= kCapacity) {
        return false;
    }
    for (PendingEntry &e : m_entries) {
        if (!e.active) {
            e = {kTimeoutMs, 1, reference, code, device};
            ++m_count;
            return true;
        }
    }
    return false;
}

// Clears the first active entry that matches in reference, code and device; a duplicate stays for
// a later call. An empty table gives the invalid code, a table without a match the not-found code.
uint32_t PendingCommands::remove(uint32_t reference, uint16_t code, uint8_t device) {
    if (m_count == 0) {
        return eErr_flag_invalid;
    }
    for (uint32_t i = 0; i < kCapacity; ++i) {
        const PendingEntry &e = m_entries[i];
        if (e.active && e.reference == reference && e.code == code && e.device == device) {
            return removeAt(i);
        }
    }
    return eErr_flag_notFound;
}

uint32_t PendingCommands::removeAt(uint32_t i) {
    if (i >= kCapacity) {
        return eErr_flag_length;
    }
    if (m_count == 0) {
        return eErr_flag_invalid;
    }
    // m_count must equal the number of active entries, so it drops only when an active one is
    // cleared. Naming a free entry changes nothing and still returns 0 while other entries are
    // active.
    if (m_entries[i].active) {
        m_entries[i] = {};
        --m_count;
    }
    return 0;
}

} // namespace evt
