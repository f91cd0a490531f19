// The event handler's requests: the hooks the shared request processor calls
// for GET, SET and DEFAULT of the schedule and of the service's own
// properties, and the reports of other devices (time status, inputs, answers
// to the commands the actions sent).

#include "eventhandler/Service.hpp"
#include "eventhandler/EventList.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>
#include <log/Log.hpp>

#include <cstring>
#include <memory>
#include <vector>

namespace evt {
namespace {

// The one product number that setService accepts for ADDRESS. Any other is refused, or replaced by
// this one when clamping, and setDefault puts it into the default ADDRESS record.
constexpr uint32_t kProduct = 0x1021300; // EVENT_HANDLER

// Bits 16 to 23 of an address, which onReport uses to sort reports: 0x002C0001 gives 0x2C, that is
// 44.
uint32_t memberOf(uint32_t address) {
    return (address >> 16) & 0xFFu;
}

// Sends the text with its terminator as n + 1 elements of one byte, so "E" goes out as two. The
// cap is the size of the source field, and strnlen stops one short of it, so an unterminated field
// still yields a terminated text. The cap must not exceed the 512 bytes of buf.
uint32_t addText(cmd_record_t *r, uint8_t tag, const char *text, size_t cap) {
    const size_t n = strnlen(text, cap - 1);
    char buf[512] = {};
    std::memcpy(buf, text, n);
    return cmd_listAddArray(r->paramList, &r->paramListLen, tag, buf, 1, uint16_t(n + 1));
}

uint32_t addU32(cmd_record_t *r, uint8_t tag, uint32_t v) {
    return cmd_listAddArray(r->paramList, &r->paramListLen, tag, &v, 4, 1);
}

// The codes that handleGet, handleSet and setDefault pass to the store under its mutex. Limit
// codes are not listed here but recognised through limitKindOf, so what that function knows as a
// limit is served as well.
bool isStoreKind(uint16_t code) {
    switch (code) {
    case eCmd_code_EVENT_HANDLER:
    case eCmd_code_EVENT_DEFINITION:
    case eCmd_code_ACTION:
    case eCmd_code_COMMAND_ORVEX:
    case eCmd_code_BUNDLED_EXTERNAL_DEVICE:
    case eCmd_code_TRIGGER_CONTACT:
    case eCmd_code_SUB_TIMESTAMP:
    case eCmd_code_ADD_RULESET:
        return true;
    default:
        return limitKindOf(code) != LimitKind::None;
    }
}

// NAME, ADDRESS and VERSION are the service's own only below this address; a
// record of those codes at a higher address names a property of some other
// device (a channel's NAME, say) that this service does not have.
constexpr uint32_t kServiceAddressEnd = 0x01000000;

// The code alone does not decide: NAME at 0x00FFFFFF is the service's own, NAME at 0x01000000 is
// not. For a GET or SET such a record falls through to the switch over the remaining codes and
// ends as an error.
bool isServiceProperty(uint16_t code, uint32_t address) {
    const bool serviceCode = code == eCmd_code_NAME || code == eCmd_code_ADDRESS || code == eCmd_code_VERSION;
    return serviceCode && address < kServiceAddressEnd;
}

// The kinds whose values refer to other objects. They are the ones getTree descends into, and the
// ones for which handleGet reads the recursive parameter.
bool isContainer(uint16_t code) {
    return code == eCmd_code_EVENT_HANDLER || code == eCmd_code_EVENT_DEFINITION || code == eCmd_code_ACTION ||
           code == eCmd_code_COMMAND_ORVEX;
}

// A string parameter of at most max characters (and at least min) into dst;
// absent keeps dst. A longer text is cut when clamping, refused otherwise.
uint32_t readText(const cmd_record_t &r, uint8_t tag, char *dst, size_t dstSize, size_t min, bool clamp) {
    const uint8_t *data = nullptr;
    uint16_t len = 0;
    uint8_t op = 0;
    if (cmd_listFind(r.paramList, r.paramListLen, tag, &data, &len, &op) != 0) {
        return 0;
    }
    // The text ends at its first zero byte or at the parameter's length, whichever comes first, so
    // a parameter without a terminator is not read past its end.
    size_t n = strnlen(reinterpret_cast<const char *>(data), len);
    if (n > dstSize - 1) {
        if (!clamp) {
            return eErr_flag_invalid;
        }
        // One byte stays free for the terminator. The minimum is checked after this cut, and
        // clamping does not help a text that is too short: it is refused either way.
        n = dstSize - 1;
    }
    if (n < min) {
        return eErr_flag_invalid;
    }
    // Clearing the whole field terminates the text and also removes the tail of a longer old one.
    // The VERSION branch of setService compares whole structures byte by byte, so a leftover tail
    // would count as a change.
    std::memset(dst, 0, dstSize);
    std::memcpy(dst, data, n);
    return 0;
}

} // namespace

ServiceProperties defaultServiceProperties() {
    ServiceProperties p{};
    std::strcpy(p.name, "Event Handler");
    std::strcpy(p.shortName, "E");
    std::strcpy(p.version, "0.0.0");
    return p;
}

// Appends every update record of a set to the update message of the request.
class EventHandler::SinkAdapter : public UpdateSink {
public:
    // With a null sd the records are dropped, so the store can be given a sink even when there is
    // no message to fill. The adapter keeps a reference and a bare pointer, and is built on the
    // stack for one store call.
    SinkAdapter(EventHandler &owner, cmd_sendData_t *sd) : m_owner(owner), m_sd(sd) {}
    void append(const cmd_record_t &record) override {
        if (m_sd != nullptr) {
            m_owner.appendUpdate(m_sd, record);
        }
    }

private:
    EventHandler &m_owner;
    cmd_sendData_t *m_sd;
};

// The runner is given the same pending list from which answerPending later removes entries, so
// what the runner's commands leave open is closed by the reports that come in through onReport.
EventHandler::EventHandler(WallClockInterface &clock, OutboxInterface &outbox, CommandSenderInterface &commands,
                           std::string settingsDir)
    : m_runner(m_store, commands, m_pending), m_clock(clock), m_outbox(outbox), m_dir(std::move(settingsDir)),
      m_props(defaultServiceProperties()) {}

// Hands the message to the shared processor, which calls back into the hooks of this class.
// withUpdate must be set here, since appendUpdate and endUpdate send nothing without it, and
// pRequest is what send later passes on so that a reply goes with its request.
void EventHandler::onMessage(uint32_t type, const uint8_t *payload, uint32_t length, const ipc_msg_t *request) {
    cmd_sendCfg_t cfg{};
    cfg.withUpdate = true;
    cfg.reserve = 0;
    cfg.pRequest = request;
    cmd_handleMessage(*this, type == 2, payload, length, &cfg);
}

// ---- messages out --------------------------------------------------------------

uint32_t EventHandler::send(const cmd_msg_t &msg, const cmd_sendData_t &sendData) {
    uint8_t wire[eCmd_msgMax];
    uint32_t len = sizeof wire;
    if (cmd_msgSerialise(&msg, wire, &len) != 0) {
        return eErr_flag_failed;
    }
    return m_outbox.send(wire, len, sendData.updData.cfg.pRequest);
}

uint32_t EventHandler::sendText(const char *, size_t, const cmd_sendData_t &) {
    return 0; // text commands are neither applied nor answered
}

// Updates may be nested, and only the outermost end sends: with nesting at 2 the first call lowers
// it to 1 and returns, the second reaches 0 and goes on. The list is then emptied even if nothing
// was sent or serialising failed, so old records do not reach a later update.
void EventHandler::endUpdate(cmd_sendData_t *sd) {
    cmd_updData_t &upd = sd->updData;
    if (upd.nesting > 0 && --upd.nesting > 0) {
        return;
    }
    if (upd.msg.cmdListLen > 0 && upd.cfg.withUpdate) {
        uint8_t wire[eCmd_msgMax];
        uint32_t len = sizeof wire;
        if (cmd_msgSerialise(&upd.msg, wire, &len) == 0) {
            m_outbox.send(wire, len, nullptr);
        }
    }
    upd.msg.cmdListLen = 0;
}

void EventHandler::appendUpdate(cmd_sendData_t *sd, const cmd_record_t &record) {
    cmd_updData_t &upd = sd->updData;
    if (!upd.cfg.withUpdate) {
        return;
    }
    // The test reckons with the largest possible record header, so it may flush a little early but
    // never overfills the list. A full message goes out at once, whatever the nesting, and the
    // record then starts the next one. One set can thus produce several update messages.
    if (upd.msg.cmdListLen + eCmd_cmdOffset_max + record.paramListLen > eCmd_cmdListMax) {
        uint8_t wire[eCmd_msgMax];
        uint32_t len = sizeof wire;
        if (cmd_msgSerialise(&upd.msg, wire, &len) == 0) {
            m_outbox.send(wire, len, nullptr);
        }
        upd.msg.cmdListLen = 0;
    }
    cmd_msgAppendRecord(&upd.msg, &record, 0);
}

// Works like appendUpdate, but for the reply: a full reply is queued and the list begun afresh, so
// a large tree is answered in several messages. What remains in the list at the end is left to the
// caller.
void EventHandler::appendAnswer(cmd_sendData_t *sd, const cmd_record_t &record) {
    if (sd->rsp.cmdListLen + eCmd_cmdOffset_max + record.paramListLen > eCmd_cmdListMax) {
        queueReply(sd->rsp, *sd);
        sd->rsp.cmdListLen = 0;
    }
    cmd_msgAppendRecord(&sd->rsp, &record, 0);
}

// ---- GET ------------------------------------------------------------------------

void EventHandler::serviceRecord(uint16_t code, cmd_record_t *r) {
    // handleGet passes the request itself as the record, so its parameters are dropped before the
    // answer is written in their place. The tags are those setService reads for the same code.
    r->paramListLen = 0;
    switch (code) {
    case eCmd_code_VERSION:
        addText(r, 1, m_props.version, sizeof m_props.version);
        cmd_listAddU16(r->paramList, &r->paramListLen, 2, m_props.version2);
        cmd_listAddU16(r->paramList, &r->paramListLen, 3, m_props.version3);
        addU32(r, 4, m_props.version4);
        break;
    case eCmd_code_ADDRESS:
        cmd_listAddU16(r->paramList, &r->paramListLen, 1, m_store.own.index);
        addU32(r, 2, m_store.own.product);
        break;
    case eCmd_code_NAME:
        addText(r, 1, m_props.name, sizeof m_props.name);
        addText(r, 2, m_props.shortName, sizeof m_props.shortName);
        break;
    default:
        break;
    }
}

// The caller holds the store's mutex during the whole descent. An object's own records are
// appended before its children's, and each child is finished before the next begins: an event, its
// first action, that action's commands with their limits, then the second action.
uint32_t EventHandler::getTree(cmd_sendData_t *sd, uint16_t code, uint32_t address) {
    const uint32_t r = m_store.records(code, address, [&](const cmd_record_t &rec) { appendAnswer(sd, rec); });
    if (r != 0) {
        return r;
    }
    auto each = [&](const Ref *refs, uint16_t count, uint16_t cap) {
        // The count is held to the size of the array, so a stored count above it cannot lead past
        // the end. Empty references and those still at kNewAddress are skipped. The result of a
        // child is ignored, so one that cannot be read does not end the walk.
        for (uint16_t i = 0; i < count && i < cap; ++i) {
            if (refs[i].code != 0 && refs[i].address != kNewAddress) {
                getTree(sd, refs[i].code, refs[i].address);
            }
        }
    };
    switch (code) {
    case eCmd_code_EVENT_HANDLER: {
        const EventHandlerValue v = m_store.rootValue;
        each(v.externalDevices, v.externalDevicesCount, kExternalDevices);
        each(v.eventDefinitions, v.eventDefinitionsCount, kEvents);
        break;
    }
    case eCmd_code_EVENT_DEFINITION:
        if (const EventDefinition *ev = m_store.eventDefinition(address)) {
            each(ev->actions, ev->actionsCount, kActionsPerEvent);
            each(ev->addRuleset, ev->addRulesetCount, kAddRulesetsPerEvent);
            each(ev->subRuleset, ev->subRulesetCount, kSubTimestampsPerEvent);
            each(ev->contactTriggers, ev->contactTriggersCount, kContactsPerEvent);
        }
        break;
    case eCmd_code_ACTION:
        if (const Action *a = m_store.action(address)) {
            each(a->commands, a->commandsCount, kCommandsPerAction);
        }
        break;
    case eCmd_code_COMMAND_ORVEX:
        if (const CommandOrvex *c = m_store.command(address)) {
            // A command holds a single limits reference rather than an array, so it is walked as a
            // list of one.
            each(&c->limits, 1, 1);
        }
        break;
    default:
        break;
    }
    return 0;
}

uint32_t EventHandler::handleGet(cmd_sendData_t *sd, cmd_record_t *cmd) {
    if (isStoreKind(cmd->code)) {
        std::lock_guard lock(m_store.mutex());
        if (isContainer(cmd->code)) {
            // Without parameter 1 a container is answered with its whole tree; a value of 0 asks
            // for the object alone. The search comes first so that an absent parameter keeps this
            // default while an unreadable one is refused with a length error.
            uint8_t recursive = 1;
            const uint8_t *data = nullptr;
            uint16_t len = 0;
            uint8_t op = 0;
            if (cmd_listFind(cmd->paramList, cmd->paramListLen, 1, &data, &len, &op) == 0) {
                uint16_t count = 0;
                if (cmd_listGetU8(cmd->paramList, cmd->paramListLen, 1, &recursive, &count) != 0) {
                    return eErr_flag_length;
                }
            }
            if (recursive != 0) {
                // The object, then its children depth first, appended here;
                // the processor then appends nothing.
                if (m_store.find(cmd->code, cmd->address) == nullptr) {
                    return eErr_flag_error;
                }
                // The object was looked up just before, so the tree's own result is not needed.
                // The code returned below means that the answer is already in the reply, not that
                // the object is missing.
                getTree(sd, cmd->code, cmd->address);
                return eErr_flag_notFound;
            }
        }
        // One record is the answer; a value that takes more (a root of more
        // events than one record lists) is appended here record by record.
        auto records = std::make_unique<std::vector<cmd_record_t>>();
        const uint32_t r =
            m_store.records(cmd->code, cmd->address, [&records](const cmd_record_t &rec) { records->push_back(rec); });
        if (r != 0) {
            return r;
        }
        // A single record replaces the request and the processor appends it. With two records, for
        // example, both are appended here instead, and the return code keeps the processor from
        // adding the request as a third.
        if (records->size() == 1) {
            *cmd = records->front();
            return 0;
        }
        for (const cmd_record_t &rec : *records) {
            appendAnswer(sd, rec);
        }
        return eErr_flag_notFound;
    }
    if (isServiceProperty(cmd->code, cmd->address)) {
        serviceRecord(cmd->code, cmd);
        return 0;
    }
    switch (cmd->code) {
    case eCmd_code_SERVICE_DISCOVERY:
        cmd->paramListLen = 0;
        addText(cmd, 1, m_props.name, sizeof m_props.name);
        addText(cmd, 2, m_props.version, sizeof m_props.version);
        return 0;
    case eCmd_code_EVENT_LIST: {
        // The answer is built in a record of its own because the request is still being read. It
        // overwrites the request only on success.
        auto answer = std::make_unique<cmd_record_t>();
        const uint32_t r = eventListRequest(m_store, *cmd, answer.get(), localSeconds());
        if (r == 0) {
            *cmd = *answer;
        }
        return r;
    }
    case eCmd_code_UPDATE_REQUEST_DIRECT:
        log_warning("%s: not yet implemented!", "prop_getUpdateRequestDirect");
        return eErr_flag_unsupported;
    case eCmd_code_UPDATE_STATUS:
        log_warning("%s: not yet implemented!", "prop_getUpdateStatus");
        return eErr_flag_unsupported;
    case eCmd_code_DISCOVERY:
        return eErr_flag_notFound;
    default:
        return eErr_flag_error;
    }
}

// ---- SET ------------------------------------------------------------------------

uint32_t EventHandler::setService(cmd_record_t *cmd, bool clamp, uint16_t level, cmd_sendData_t *sd) {
    // VERSION asks for a higher level than NAME and ADDRESS. The check comes before any parameter
    // is read, so a caller without the right learns nothing about their validity.
    const uint16_t needed = cmd->code == eCmd_code_VERSION ? eCmd_accessLevel_internal : eCmd_accessLevel_service;
    if (level < needed) {
        return eErr_flag_access;
    }
    uint32_t r = 0;
    switch (cmd->code) {
    case eCmd_code_NAME: {
        // Both texts are read into a copy first. If the name is good but the short name is
        // refused, the service keeps both old values instead of taking over half the record.
        ServiceProperties p = m_props;
        if ((r = readText(*cmd, 1, p.name, sizeof p.name, 1, clamp)) != 0 ||
            (r = readText(*cmd, 2, p.shortName, sizeof p.shortName, 1, clamp)) != 0) {
            return r;
        }
        std::memcpy(m_props.name, p.name, sizeof p.name);
        std::memcpy(m_props.shortName, p.shortName, sizeof p.shortName);
        log_info("prop_setName: %s", "");
        log_info("%s%-16s: '%s'", "", "name", m_props.name);
        log_info("%s%-16s: '%s'", "", "shortName", m_props.shortName);
        break;
    }
    case eCmd_code_ADDRESS: {
        // The current values are the starting point, so a parameter that is absent leaves its half
        // of the address unchanged.
        uint16_t index = m_store.own.index;
        uint32_t product = m_store.own.product;
        uint16_t count = 0;
        const uint8_t *data = nullptr;
        uint16_t len = 0;
        uint8_t op = 0;
        if (cmd_listFind(cmd->paramList, cmd->paramListLen, 1, &data, &len, &op) == 0 &&
            (r = cmd_listGetU16(cmd->paramList, cmd->paramListLen, 1, &index, &count)) != 0) {
            return r;
        }
        if (cmd_listFind(cmd->paramList, cmd->paramListLen, 2, &data, &len, &op) == 0 &&
            (r = cmd_listGetU32(cmd->paramList, cmd->paramListLen, 2, &product, &count)) != 0) {
            return r;
        }
        // Below internal level a product in the request is ignored without an error, and only the
        // index can change.
        if (level < eCmd_accessLevel_internal) {
            product = m_store.own.product;
        }
        // Index 0 is not a valid address: a plain set refuses it, a forced one turns it into 1.
        if (index == 0) {
            if (!clamp) {
                return eErr_flag_invalid;
            }
            index = 1;
        }
        if (product != kProduct) {
            if (!clamp) {
                return eErr_flag_invalid;
            }
            product = kProduct;
        }
        {
            // The address lies in the store, so it is changed under the store's mutex, and the
            // store is marked dirty only if one of the two values differs. The lock ends with this
            // block, before the outbox is told the address.
            std::lock_guard lock(m_store.mutex());
            if (m_store.own.index != index || m_store.own.product != product) {
                m_store.dirty = 1;
            }
            m_store.own.index = index;
            m_store.own.product = product;
        }
        m_outbox.setAddress(product, index);
        log_info("prop_setAddress: %s", "");
        log_info("%s%-16s: %u", "", "index", unsigned(index));
        log_info("%s%-16s: %s", "", "product", cmdstr_deviceName(product));
        break;
    }
    case eCmd_code_VERSION: {
        ServiceProperties p = m_props;
        uint16_t count = 0;
        // The minimum of 5 characters is just met by the default "0.0.0"; a text such as "1.0" is
        // refused even when clamping.
        if ((r = readText(*cmd, 1, p.version, sizeof p.version, 5, clamp)) != 0) {
            return r;
        }
        const uint8_t *data = nullptr;
        uint16_t len = 0;
        uint8_t op = 0;
        if (cmd_listFind(cmd->paramList, cmd->paramListLen, 2, &data, &len, &op) == 0 &&
            (r = cmd_listGetU16(cmd->paramList, cmd->paramListLen, 2, &p.version2, &count)) != 0) {
            return r;
        }
        if (cmd_listFind(cmd->paramList, cmd->paramListLen, 3, &data, &len, &op) == 0 &&
            (r = cmd_listGetU16(cmd->paramList, cmd->paramListLen, 3, &p.version3, &count)) != 0) {
            return r;
        }
        if (cmd_listFind(cmd->paramList, cmd->paramListLen, 4, &data, &len, &op) == 0 &&
            (r = cmd_listGetU32(cmd->paramList, cmd->paramListLen, 4, &p.version4, &count)) != 0) {
            return r;
        }
        if (std::memcmp(&p, &m_props, sizeof p) != 0) {
            std::lock_guard lock(m_store.mutex());
            m_store.dirty = 1;
        }
        m_props = p;
        break;
    }
    default:
        return eErr_flag_error;
    }
    if (cmd->code == eCmd_code_NAME) {
        std::lock_guard lock(m_store.mutex());
        m_store.dirty = 1;
    }
    // The update is built from the values now in force, not from the request. It therefore carries
    // parameters the request left out and shows clamped ones as stored: an index sent as 0 in a
    // forced set is reported as 1.
    auto update = std::make_unique<cmd_record_t>();
    update->address = cmd->address;
    update->code = cmd->code;
    serviceRecord(cmd->code, update.get());
    appendUpdate(sd, *update);
    return 0;
}

// Parameter 1 names the code to reset, while the address of the DEFAULT command itself says which
// object is meant.
uint32_t EventHandler::setDefault(const cmd_record_t &cmd, uint16_t level, cmd_sendData_t *sd) {
    uint16_t code = 0;
    uint16_t count = 0;
    const uint32_t r = cmd_listGetU16(cmd.paramList, cmd.paramListLen, 1, &code, &count);
    if (r != 0) {
        return r;
    }
    // A default is applied by building the SET record that would produce it and sending it through
    // setService with clamping on. Access checks, the dirty mark, the log lines and the update are
    // thus the same as for an ordinary set.
    auto serviceDefault = [&](uint16_t c) {
        const ServiceProperties d = defaultServiceProperties();
        auto rec = std::make_unique<cmd_record_t>();
        rec->address = 0;
        rec->code = c;
        rec->paramListLen = 0;
        if (c == eCmd_code_ADDRESS) {
            cmd_listAddU16(rec->paramList, &rec->paramListLen, 1, 1);
            addU32(rec.get(), 2, kProduct);
        } else if (c == eCmd_code_NAME) {
            addText(rec.get(), 1, d.name, sizeof d.name);
            addText(rec.get(), 2, d.shortName, sizeof d.shortName);
        } else {
            addText(rec.get(), 1, d.version, sizeof d.version);
            cmd_listAddU16(rec->paramList, &rec->paramListLen, 2, d.version2);
            cmd_listAddU16(rec->paramList, &rec->paramListLen, 3, d.version3);
            addU32(rec.get(), 4, d.version4);
        }
        return setService(rec.get(), true, level, sd);
    };
    // Code 0xFFFF together with address 0xFFFFFFFF resets everything: first the service's
    // properties, then the schedule from its root.
    if (code == 0xFFFF && cmd.address == 0xFFFFFFFFu) {
        uint32_t result = 0;
        for (uint16_t c : {uint16_t(eCmd_code_VERSION), uint16_t(eCmd_code_ADDRESS), uint16_t(eCmd_code_NAME)}) {
            const uint32_t one = serviceDefault(c);
            // Parts the caller may not change are passed over without spoiling the result, so a
            // level that allows NAME but not VERSION still resets the name. Other errors are flags
            // and are joined, so one result can carry several.
            if (one != eErr_flag_access) {
                result |= one;
            }
        }
        // Taken only after the loop, because setService locks the same mutex itself.
        std::lock_guard lock(m_store.mutex());
        SinkAdapter sink(*this, sd);
        const uint32_t one = m_store.setDefault(eCmd_code_EVENT_HANDLER, kRootAddress, level, &sink);
        if (one != eErr_flag_access) {
            result |= one;
        }
        return result;
    }
    if (code == eCmd_code_VERSION || code == eCmd_code_ADDRESS || code == eCmd_code_NAME) {
        // At another device's address the code names nothing of ours.
        return isServiceProperty(code, cmd.address) ? serviceDefault(code) : eErr_flag_error;
    }
    if (!isStoreKind(code)) {
        return eErr_flag_invalid;
    }
    std::lock_guard lock(m_store.mutex());
    SinkAdapter sink(*this, sd);
    return m_store.setDefault(code, cmd.address, level, &sink);
}

uint32_t EventHandler::handleSet(cmd_record_t *cmd, bool clamp, uint16_t level, cmd_sendData_t *sd) {
    if (isStoreKind(cmd->code)) {
        std::lock_guard lock(m_store.mutex());
        // The store reports what it changed through the sink while the lock is held, so the
        // records join the update message in the order of the changes.
        SinkAdapter sink(*this, sd);
        return m_store.set(*cmd, level, clamp, &sink);
    }
    if (isServiceProperty(cmd->code, cmd->address)) {
        return setService(cmd, clamp, level, sd);
    }
    switch (cmd->code) {
    case eCmd_code_DEFAULT:
        return setDefault(*cmd, level, sd);
    case eCmd_code_EVENT_LIST:
        // The level is checked before the request is turned down as unsupported, so a caller
        // without the right gets the access error instead.
        if (level < eCmd_accessLevel_service) {
            return eErr_flag_access;
        }
        log_warning("%s: not yet implemented!", "prop_setEventList");
        return eErr_flag_unsupported;
    case eCmd_code_UPDATE_REQUEST_DIRECT:
        if (level < eCmd_accessLevel_service) {
            return eErr_flag_access;
        }
        log_warning("%s: not yet implemented!", "prop_setUpdateRequestDirect");
        return eErr_flag_unsupported;
    case eCmd_code_UPDATE_STATUS:
        if (level < eCmd_accessLevel_internal) {
            return eErr_flag_access;
        }
        log_warning("%s: not yet implemented!", "prop_setUpdateStatus");
        return eErr_flag_unsupported;
    case eCmd_code_DISCOVERY:
    case eCmd_code_SERVICE_DISCOVERY:
        return eErr_flag_notFound;
    default:
        return eErr_flag_error;
    }
}

// ---- reports of other devices ------------------------------------------------------

bool EventHandler::onReport(const cmd_msg_t &header, uint8_t kind, const cmd_record_t &record, cmd_sendData_t &) {
    if (header.srcType == ownType() && header.srcIndex == ownIndex()) {
        return true; // our own updates come back to nobody
    }
    if (kind == eCmd_msgKind_GET_NAK) {
        if (record.code == eCmd_code_GPO_ENABLE && memberOf(record.address) == kGpoNakMember) {
            log_warning("ipccom_gpi_nak_callBack not implemented yet");
            log_warning("GPI ID: %d - cmd: %d, NAK", int(record.address), int(record.code));
            // Only this kind of refusal closes a pending command. Others are logged and leave the
            // list as it is.
            answerPending(header, record, true);
        } else {
            log_error("Un-handled NAK received: refid: %d - cmd: %d", int(record.address), int(record.code));
        }
        return true;
    }
    if (memberOf(record.address) == 44) {
        return true;
    }
    if (record.code == eCmd_code_TIME) {
        timeStatus(record);
    } else if (record.code == eCmd_code_GPI_VALUE && memberOf(record.address) == kInputMember) {
        inputReport(record);
    } else {
        answerPending(header, record, false);
    }
    return true;
}

// A pending command is matched by address, code and sending device together, so the same record
// from another device does not close it. The list is guarded by the store's mutex.
void EventHandler::answerPending(const cmd_msg_t &header, const cmd_record_t &record, bool nak) {
    std::lock_guard lock(m_store.mutex());
    const uint8_t device = m_runner.deviceValueOf(header.srcType, header.srcIndex);
    const uint32_t r = m_pending.remove(record.address, record.code, device);
    if (nak && r != 0) {
        log_error("gpoTrigger NAK received: refid: %d - cmd: %d", int(record.address), int(record.code));
    }
}

void EventHandler::timeStatus(const cmd_record_t &record) {
    uint32_t stamp = 0;
    uint8_t status = 0;
    uint8_t valid = 0;
    uint16_t count = 0;
    // All three parameters must be readable; otherwise the report is ignored and the validity
    // stays as it was.
    if (cmd_listGetU32(record.paramList, record.paramListLen, 1, &stamp, &count) != 0 ||
        cmd_listGetU8(record.paramList, record.paramListLen, 2, &status, &count) != 0 ||
        cmd_listGetU8(record.paramList, record.paramListLen, 3, &valid, &count) != 0) {
        return;
    }
    // An option value of 1 or more overrides the report: the validity then comes from the option
    // alone, and the reported flag is not looked at.
    const int ntp = m_ntp.load();
    if (ntp >= 1) {
        m_timeValid = ntp > 1;
        log_warning("NTP time forced in sync, by command-line option '--ntp'");
        return;
    }
    const bool now = valid != 0;
    // Setting the new value and fetching the old one is a single atomic step. Time reports that
    // change nothing end here, so the lines below appear only when the validity flips.
    if (m_timeValid.exchange(now) == now) {
        return;
    }
    log_info("TIME NTP ID: 0x%08X, TimeStamp: %d - status: %d - timeValid: %d", record.address, int(stamp), int(status),
             int(valid));
    if (status != 0) {
        log_info("Local time in sync with the NTP server time");
        logDate(6, "TIME NTP: ", localSeconds());
    } else {
        log_warning("NTP server has no connection");
    }
}

} // namespace evt
