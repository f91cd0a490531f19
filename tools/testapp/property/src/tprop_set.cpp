// The SET path of the settings image: the engine's dispatcher with the test
// model's special codes, one SET row per stored code, the hardware-apply
// table behind every row, and the test model's policies: every handler writes
// the hardware (applyAlways), every applied change is announced while the
// caller asks for answers, each SET_UPD leaves at once as its own message.
#include "testapp/tprop_set.hpp"

#include "testapp/tprop_links.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tprop_tables.hpp"

#include "tcmd_valueTypes.hpp"

#include <properties/SetDispatch.hpp>

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// ---- What the application installs ----

std::atomic<const tprop_hardware_t *> gHardware{nullptr};
std::atomic<tprop_updateSink_t> gSink{nullptr};
std::atomic<void *> gSinkArg{nullptr};

void scheduleSave() {
    tprop_scheduleSave();
}

prop::ApplyFn installedApply(uint16_t code) {
    return tprop_installedApply(code);
}

// Each SET_UPD at once, with the sequence of the request (0 for the device's
// own changes), while the caller asks for answers.
uint32_t announce(cmd_record_t *record, cmd_sendData_t *sendData) {
    if (sendData == nullptr || !sendData->updData.cfg.withUpdate)
        return 0;
    if (const tprop_updateSink_t sink = gSink.load())
        (void)sink(gSinkArg.load(), record, sendData->updData.msg.flags);
    return 0;
}

uint32_t accessLevelOf(uint16_t code, prop_address_t address) {
    return tprop_accessLevel(code, address);
}

const prop::SetModel kSetModel{&tprop_model, tprop_fieldLimits, accessLevelOf, scheduleSave, announce, true};

// ---- The rows of the stored codes ----

// The writer of the code from the hardware-apply table; without one the value
// is stored, and the save scheduled unless the value is a live one.
template <uint16_t Code, bool Save>
uint32_t applyHardware(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData) {
    if (const prop::ApplyFn apply = installedApply(Code))
        return apply(address, stored, value, sendData);
    const prop::ValueType *vt = prop::findValueType(tprop_model, Code);
    std::memmove(stored, value, vt->size);
    if (Save)
        scheduleSave();
    return 0;
}

// VOLUME: the address's run-time range on top of the field limit.
uint32_t volumeRange(prop_address_t address, void *value, void *store, uint32_t clamp) {
    auto *volume = static_cast<int16_t *>(value);
    const auto *ranges = static_cast<tprop_store_t *>(store)->limitsRange;
    return clamp ? tprop_clampVolumeLimit(address, ranges, volume) : tprop_checkVolumeLimit(address, ranges, volume);
}

// ADDRESS: below level 50 the device type stays what it is.
void keepDeviceType(void *value, const void *stored, uint32_t accessLevel) {
    if (accessLevel < 50)
        static_cast<tcmd_address_t *>(value)->deviceType = static_cast<const tcmd_address_t *>(stored)->deviceType;
}

// The link step of a code that travels with a link.
template <uint16_t Code>
uint32_t linkStep(prop_address_t address, const void *value, void *store, uint32_t level, cmd_sendData_t *sendData) {
    return tprop_linkStep(Code, address, value, store, level, sendData);
}

constexpr bool isLinked(uint16_t code) {
#define TPROP_X(Name, c, T) code == eCmd_code_##c ||
    return TPROP_LINKED_CODES(TPROP_X) false;
#undef TPROP_X
}

template <uint16_t Code>
constexpr prop::SetType row(prop::ApplyFn apply, prop::PrepareFn prepare = nullptr, prop::ExtraLimitFn extra = nullptr,
                            prop::BeforeChangeFn before = nullptr) {
    return {Code,
            apply,
            prop::StoreMode::Callback,
            isLinked(Code) ? linkStep<Code> : nullptr,
            0,
            nullptr,
            prepare,
            extra,
            before,
            nullptr};
}

// LIMITS_RANGE_SIGNED: a range switched on first moves the channel's volume into it.
uint32_t applyRange(prop_address_t address, const void *value, void *store, uint32_t level, cmd_sendData_t *sendData) {
    const cmd_sendCfg_t &cfg = sendData->updData.cfg;
    return tprop_applyRangeLimits(address, static_cast<tprop_store_t *>(store),
                                  static_cast<const tcmd_limitsRangeSigned_t *>(value), level, cfg.withUpdate ? 1 : 0,
                                  cfg.pRequest);
}

#define SAVED(code) row<eCmd_code_##code>(applyHardware<eCmd_code_##code, true>)
#define LIVE(code) row<eCmd_code_##code>(applyHardware<eCmd_code_##code, false>)
constexpr prop::SetType kRows[] = {
    SAVED(VERSION),
    SAVED(MAC),
    SAVED(IP),
    row<eCmd_code_ADDRESS>(applyHardware<eCmd_code_ADDRESS, true>, keepDeviceType),
    SAVED(NAME),
    SAVED(SCREEN),
    LIVE(LOAD),
    SAVED(TIMESERVER),
#if !TPROP_MODEL_IS_U
    SAVED(GPIO_DIRECTION),
#endif
    LIVE(GPI_VALUE),
    SAVED(TRIGGER_VOLTAGE),
    SAVED(GPO_TRIGGER),
    SAVED(GPO_TYPE),
    SAVED(ENABLE),
    SAVED(MIXER),
    SAVED(ROUTE),
    SAVED(SOURCEMAP),
    SAVED(GAIN),
    row<eCmd_code_VOLUME>(applyHardware<eCmd_code_VOLUME, true>, nullptr, volumeRange),
    SAVED(MUTE),
    SAVED(AGC_NG),
    SAVED(COMPRESSOR),
    SAVED(PAGING_VOLUME),
    SAVED(FILTER),
    SAVED(ANTI_FEEDBACK),
    SAVED(ANTI_FEEDBACK_PROPERTIES),
    SAVED(DELAY),
    SAVED(ANTI_PHASE),
    SAVED(TRIGGER_LEVEL),
    SAVED(TALK_OVER),
    SAVED(PRIORITY),
    SAVED(ZONE_VOICE_FILE_SETTINGS),
    SAVED(PHANTOM),
    SAVED(GENERATOR),
    SAVED(SUBSCRIPTION_SETTINGS),
    LIVE(VU_VALUE),
    row<eCmd_code_LIMITS_RANGE_SIGNED>(applyHardware<eCmd_code_LIMITS_RANGE_SIGNED, true>, nullptr, nullptr,
                                       applyRange),
};
#undef SAVED
#undef LIVE

// ---- Codes with a path of their own: values kept nowhere ----

constexpr prop::Field kU32Field[] = {{1, prop::FieldKind::U32, 0, 0, 0}};
struct UpdateRequest {
    char text[16];
};
constexpr prop::Field kUpdateRequestFields[] = {{1, prop::FieldKind::Text, 0, 16, 0}};
constexpr prop::ValueType kTimeType{eCmd_code_TIME, "TIME", sizeof(uint32_t), kU32Field, 1};
constexpr prop::ValueType kUpdateRequestType{eCmd_code_UPDATE_REQUEST_DIRECT, "UPDATE_REQUEST_DIRECT",
                                             sizeof(UpdateRequest), kUpdateRequestFields, 1};
constexpr prop::ValueType kUpdateStatusType{eCmd_code_UPDATE_STATUS, "UPDATE_STATUS", sizeof(tcmd_u8U32U32_t),
                                            tcmd::types::kU8U32U32Fields, 3};

// A value checked (or forced) and echoed; step runs for an accepted value.
template <typename T, typename Step>
uint32_t moduleValue(const prop::ValueType &vt, T start, cmd_record_t *record, uint32_t clamp, uint32_t level,
                     cmd_sendData_t *sendData, Step step) {
    return prop::readOver(vt, &start, nullptr, record, [&](void *value) {
        return prop::setModuleValue(kSetModel, vt, value, record, level, sendData, clamp, step);
    });
}

uint32_t setTime(cmd_record_t *record, void *, uint32_t clamp, uint32_t level, cmd_sendData_t *sendData) {
    // The clock is not set from here; the value is checked, saved for and echoed.
    return moduleValue(kTimeType, uint32_t{0x61CF8B70}, record, clamp, level, sendData, [] {
        scheduleSave();
        return 0u;
    });
}

uint32_t setUpdateRequest(cmd_record_t *record, void *, uint32_t clamp, uint32_t level, cmd_sendData_t *sendData) {
    return moduleValue(kUpdateRequestType, UpdateRequest{"0.0.1"}, record, clamp, level, sendData, [] { return 0u; });
}

uint32_t setUpdateStatus(cmd_record_t *record, void *, uint32_t clamp, uint32_t level, cmd_sendData_t *sendData) {
    return moduleValue(kUpdateStatusType, tcmd_u8U32U32_t{}, record, clamp, level, sendData, [] { return 0u; });
}

uint32_t setPagingStatus(cmd_record_t *record, void *, uint32_t clamp, uint32_t level, cmd_sendData_t *sendData) {
    // The paging engine owns the live status: a SET only checks and echoes it.
    tcmd_pagingStatus_t start{};
    start.f6 = 1;
    return moduleValue(tcmd::types::kPagingStatus, start, record, clamp, level, sendData, [] { return 0u; });
}

// DEFAULT: field 1 names the code; the whole device (0xFFFF at 0xFFFFFFFF)
// or one property goes back to its factory value, each change announced
// with sequence 0.
uint32_t setDefault(cmd_record_t *record, void *store, uint32_t, uint32_t level, cmd_sendData_t *sendData) {
    uint16_t code = 0;
    uint16_t count = 0;
    if (prop::readResult(cmd_listGetU16(record->paramList, record->paramListLen, 1, &code, &count)) != 0)
        return eErr_flag_error;
    if (level < tprop_accessLevel(eCmd_code_DEFAULT, record->address))
        return eErr_flag_access;
    auto *image = static_cast<tprop_store_t *>(store);
    const int answer = sendData->updData.cfg.withUpdate ? 1 : 0;
    const ipc_msg_t *request = sendData->updData.cfg.pRequest;
    if (code == 0xFFFF && record->address == 0xFFFFFFFFu)
        return tprop_setAllDefaults(image, level, answer, request) & ~uint32_t(eErr_flag_access);
    return tprop_setDefault(code, record->address, image, level, answer, request);
}

// PAGING: checked or forced, the source's low byte (a Dante input) kept to
// 0-63, then carried out by the paging engine; echoed when it succeeded.
uint32_t setPaging(cmd_record_t *record, void *, uint32_t clamp, uint32_t level, cmd_sendData_t *sendData) {
    const prop::ValueType &vt = tcmd::types::kPaging;
    tcmd_paging_t start{};
    start.command = 2;
    start.f8 = 1;
    return prop::readOver(vt, &start, nullptr, record, [&](void *value) {
        auto *paging = static_cast<tcmd_paging_t *>(value);
        return prop::setModuleValue(kSetModel, vt, value, record, level, sendData, clamp, [&] {
            if ((paging->f2 & 0xFF) > TPROP_PAGING_SOURCE_MAX) {
                if (!clamp)
                    return uint32_t(eErr_flag_invalid);
                paging->f2 = (paging->f2 & ~0xFFu) | TPROP_PAGING_SOURCE_MAX;
            }
            const tprop_hardware_t *hw = gHardware.load();
            if (hw == nullptr || hw->applyPaging == nullptr)
                return uint32_t(eErr_flag_failed); // no paging engine: nothing was carried out
            return hw->applyPaging(paging);
        });
    });
}

uint32_t setDiscovery(cmd_record_t *, void *, uint32_t, uint32_t, cmd_sendData_t *) {
    // Neither acknowledged nor refused.
    return eErr_flag_notFound;
}

constexpr prop::SpecialSet kSpecial[] = {
    {eCmd_code_DEFAULT, setDefault},
    {eCmd_code_LINK, tprop_handleLink},
    {eCmd_code_DISCOVERY, setDiscovery},
    {eCmd_code_TIME, setTime},
    {eCmd_code_UPDATE_REQUEST_DIRECT, setUpdateRequest},
    {eCmd_code_UPDATE_STATUS, setUpdateStatus},
    {eCmd_code_PAGING, setPaging},
    {eCmd_code_PAGING_STATUS, setPagingStatus},
};

const prop::SetDispatch kDispatch{&kSetModel, kSpecial, std::size(kSpecial), tprop_setTypeOf};

} // namespace

void tprop_scheduleSave() {
    const tprop_hardware_t *hw = gHardware.load();
    if (hw != nullptr && hw->scheduleSave != nullptr)
        hw->scheduleSave();
}

prop::ApplyFn tprop_installedApply(uint16_t code) {
    const tprop_hardware_t *hw = gHardware.load();
    if (hw == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < hw->count; ++i)
        if (hw->entries[i].code == code)
            return hw->entries[i].apply;
    return nullptr;
}

void tprop_installHardware(const tprop_hardware_t *hardware) {
    gHardware.store(hardware);
}

void tprop_setUpdateSink(tprop_updateSink_t sink, void *arg) {
    gSinkArg.store(arg);
    gSink.store(sink);
}

const prop::SetModel &tprop_setModel() {
    return kSetModel;
}

const prop::SetType *tprop_setTypeOf(uint16_t code) {
    for (const prop::SetType &t : kRows)
        if (t.code == code)
            return &t;
    return nullptr;
}

cmd_sendData_t tprop_sendContext(uint16_t flags, int answer, const ipc_msg_t *request, const tprop_ownAddress_t *own) {
    cmd_sendData_t sendData{};
    cmd_sendCfg_t &cfg = sendData.updData.cfg;
    cfg.applyAlways = 1; // a handler always writes the hardware
    cfg.withUpdate = answer != 0;
    cfg.pRequest = request;
    sendData.updData.msg.flags = flags;
    if (own != nullptr) {
        sendData.updData.msg.srcType = own->deviceType;
        sendData.updData.msg.srcIndex = own->index;
    }
    return sendData;
}

uint32_t tprop_dispatchRequest(tcmd_record_t *record, const tprop_ownAddress_t *own, tprop_store_t *store,
                               uint16_t flags, uint16_t level, int answer, const ipc_msg_t *request) {
    cmd_sendData_t sendData = tprop_sendContext(flags, answer, request, own);
    sendData.updData.nesting = 1;
    const uint32_t clamp = ((flags >> 13) & 0x7) != eCmd_msgKind_SET_REQ;
    return prop::handleSet(kDispatch, record, store, clamp, level, &sendData);
}
