// The LINK values of the test model and the link step: the LINK worker (limits
// by the stereo-pair rule, mirror on the partner, the copy of the block when a
// link is switched on) and the copy of one changed value to the partner,
// converted into the partner's limits and set there strictly.
#include "testapp/tprop_links.hpp"

#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tprop_tables.hpp"

#include <properties/LinkStep.hpp>
#include <properties/SetDispatch.hpp>
#include <properties/Setter.hpp>

#include <cstddef>
#include <cstring>

namespace {

constexpr prop::LinkLayout kLayout{offsetof(tprop_link_t, enabled), offsetof(tprop_link_t, address),
                                   offsetof(tprop_link_t, count), 1};

const prop::LinkLimits &linkLimits() {
    static const prop::LinkLimits limits(tprop_linkIndex(), prop::stereoPartner, kLayout, sizeof(tprop_link_t));
    return limits;
}

uint32_t limitByChannel(uint8_t group, uint32_t channel, uint32_t member, const cmd_limitLink_t **pOut) {
    if (channel > 0xFF || member > 0xFF)
        return eErr_flag_invalid;
    return tprop_linkLimitOf(prop_addressMake(group, uint8_t(member), 0, uint8_t(channel)), pOut);
}

// ---- The link step ----

bool linkState(uint32_t owner, void *store, prop::LinkState *out) {
    tprop_link_t *link = nullptr;
    if (tprop_linkRecordPtr(owner, static_cast<tprop_store_t *>(store), &link) != 0)
        return false;
    *out = prop::linkStateOf(kLayout, link);
    return true;
}

// The value a partner takes: flags become 0 or 1, the rest is forced into the
// partner's own limits (rounded down to the step, then into the range; the
// nearest entry of a selection), a mixer carries all sixteen levels.
void convertForPartner(uint16_t code, uint32_t target, void *value) {
    switch (code) {
    case eCmd_code_ENABLE:
    case eCmd_code_MUTE:
    case eCmd_code_DELAY:
    case eCmd_code_COMPRESSOR:
    case eCmd_code_TALK_OVER: {
        auto *flag = static_cast<uint8_t *>(value); // the first field of each is its u8 on flag
        *flag = *flag != 0 ? 1 : 0;
        break;
    }
    case eCmd_code_MIXER:
        static_cast<tcmd_mixer_t *>(value)->count = 16;
        break;
    default:
        break;
    }
    if (const prop::ValueType *vt = prop::findValueType(tprop_model, code))
        prop::clampFields(*vt, tprop_fieldLimits(code, target), target, value);
}

uint32_t setOnPartner(uint16_t code, prop_address_t target, void *value, void *store, uint32_t level,
                      cmd_sendData_t *sendData) {
    convertForPartner(code, target, value);
    const cmd_sendCfg_t &cfg = sendData->updData.cfg;
    return tprop_setAt(code, target, value, static_cast<tprop_store_t *>(store), level, cfg.withUpdate ? 1 : 0,
                       cfg.pRequest);
}

constexpr prop::LinkModel kLinkModel{tprop_linkIndex, linkState, setOnPartner};

// ---- The LINK worker ----

// Stores a changed link (the application's writer when it has one) and
// schedules the save.
uint32_t applyLink(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData) {
    if (const prop::ApplyFn apply = tprop_installedApply(eCmd_code_LINK))
        return apply(address, stored, value, sendData);
    std::memmove(stored, value, sizeof(tprop_link_t));
    tprop_scheduleSave();
    return 0;
}

uint32_t buildLink(prop_address_t address, void *value, void *store, uint32_t level, cmd_sendData_t *sendData);

// The partner links back through the set-at operation, outside the request:
// its own record (flags 0x8000), so its announcement carries sequence 0 as
// the values copied to it do.
uint32_t linkBack(prop_address_t address, void *value, void *store, uint32_t level, cmd_sendData_t *sendData) {
    const cmd_sendCfg_t &cfg = sendData->updData.cfg;
    return tprop_setLinkAt(address, static_cast<const tprop_link_t *>(value), static_cast<tprop_store_t *>(store),
                           level, cfg.withUpdate ? 1 : 0, cfg.pRequest);
}

const prop::LinkSetModel &linkSetModel() {
    static const prop::LinkSetModel model{&tprop_setModel(), &kLinkModel, eCmd_code_LINK, kLayout,
                                          applyLink,         linkBack,    tprop_setTypeOf};
    return model;
}

// The worker on a record, then the record's answer when it succeeded (the
// partner's mirror has been announced before it).
uint32_t runLink(void *value, void *store, cmd_record_t *record, uint32_t level, cmd_sendData_t *sendData,
                 uint32_t clamp) {
    const uint32_t r = prop::setLink(linkSetModel(), value, store, record, level, sendData, clamp);
    if (r != 0)
        return r;
    tprop_link_t *stored = nullptr;
    if (tprop_linkRecordPtr(record->address, static_cast<tprop_store_t *>(store), &stored) != 0)
        return eErr_flag_error;
    const prop::ValueType *vt = prop::findValueType(tprop_model, eCmd_code_LINK);
    (void)prop::announceValue(tprop_setModel(), *vt, record, stored, sendData);
    return 0;
}

// The LINK typed builder: its own record and send level, the access check,
// the worker, strict.
uint32_t buildLink(prop_address_t address, void *value, void *store, uint32_t level, cmd_sendData_t *sendData) {
    return prop::buildChange(
        tprop_setModel(), eCmd_code_LINK, address, level, sendData, [](cmd_sendData_t *sd) { ++sd->updData.nesting; },
        [&](cmd_record_t *record) { return runLink(value, store, record, level, sendData, 0); });
}

} // namespace

uint32_t tprop_linkLimitOf(uint32_t address, const cmd_limitLink_t **pOut) {
    const cmd_limitLink_t *limit = linkLimits().limit(address);
    if (limit == nullptr)
        return eErr_flag_invalid;
    *pOut = limit;
    return 0;
}

uint32_t tprop_limitsGroup20(uint32_t channel, uint32_t member, const cmd_limitLink_t **pOut) {
    return limitByChannel(eCmd_channelType_ZONE, channel, member, pOut);
}

uint32_t tprop_limitsGroup48(uint32_t channel, uint32_t member, const cmd_limitLink_t **pOut) {
    return limitByChannel(eCmd_channelType_INPUT_DANTE, channel, member, pOut);
}

prop::Limits tprop_linkFieldLimits(uint32_t address) {
    return linkLimits().fieldLimits(address);
}

const tprop_link_t *tprop_linkDefault(uint32_t address) {
    return static_cast<const tprop_link_t *>(linkLimits().defaultValue(address));
}

uint32_t tprop_handleLink(cmd_record_t *record, void *store, uint32_t clamp, uint32_t level, cmd_sendData_t *sendData) {
    if (level < tprop_setModel().accessLevel(eCmd_code_LINK, record->address))
        return eErr_flag_access;
    tprop_link_t *stored = nullptr;
    if (tprop_linkRecordPtr(record->address, static_cast<tprop_store_t *>(store), &stored) != 0)
        return eErr_flag_error;
    const prop::ValueType *vt = prop::findValueType(tprop_model, eCmd_code_LINK);
    return prop::readOver(*vt, stored, nullptr, record,
                          [&](void *value) { return runLink(value, store, record, level, sendData, clamp); });
}

uint32_t tprop_setLinkAt(uint32_t address, const tprop_link_t *pValue, tprop_store_t *pStore, uint32_t level,
                         int answer, const ipc_msg_t *pRequest) {
    if (pValue == nullptr || pStore == nullptr)
        return eErr_flag_error;
    const tprop_ownAddress_t own{pStore->device.address.index, pStore->device.address.deviceType};
    cmd_sendData_t sendData = tprop_sendContext(0x8000, answer, pRequest, &own);
    prop::Work work;
    std::memcpy(work.bytes, pValue, sizeof *pValue);
    return buildLink(address, work.bytes, pStore, level, &sendData);
}

uint32_t tprop_linkStep(uint16_t code, uint32_t address, const void *value, void *store, uint32_t level,
                        cmd_sendData_t *sendData) {
    const prop::ValueType *vt = prop::findValueType(tprop_model, code);
    if (vt == nullptr)
        return 0;
    return prop::copyToPartners(kLinkModel, code, vt->size, address, value, store, level, sendData);
}

uint32_t tprop_propagate(uint16_t code, uint32_t address, const void *pValue, tprop_store_t *pStore, uint32_t level,
                         int answer, const ipc_msg_t *pRequest) {
    if (pValue == nullptr || pStore == nullptr)
        return 0;
    const tprop_ownAddress_t own{pStore->device.address.index, pStore->device.address.deviceType};
    cmd_sendData_t sendData = tprop_sendContext(0x8000, answer, pRequest, &own);
    return tprop_linkStep(code, address, pValue, pStore, level, &sendData);
}
