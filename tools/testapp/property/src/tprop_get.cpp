// The GET answers: one table of codes; stored values through the engine's
// stored-value answer, the rest by handlers of their own.
#include "testapp/tprop_get.hpp"

#include "testapp/tprop_model.hpp"

#include "tcmd_valueTypes.hpp"

#include <command/cmd_sendData.hpp>
#include <properties/FieldWalk.hpp>
#include <properties/GetDispatch.hpp>

#include <atomic>
#include <cstring>
#include <ctime>
#include <iterator>

namespace {

// Answers property reads from one compile-time table that pairs a code with a handler. A received
// request enters at tprop_answerGetMessage, which looks the code up, dispatches with the request
// attached and turns the result into a response, a refusal or silence; tprop_answerGet dispatches
// over the same table without a request. Entries made with S read the store through the model,
// while the others compose a value on the stack and pass it on with a description of its fields.
// The state kept here is the pointer to the live hooks, which may be null and is loaded again at
// each use.
std::atomic<const tprop_live_t *> gLive{nullptr};

// The code is a template argument, so each instance has the same signature as the hand-written
// handlers and can sit in the table as it is.
template <uint16_t Code> uint32_t stored(cmd_sendData_t *, cmd_record_t *record, void *store) {
    return prop::getStored(tprop_model, Code, record, store);
}

// The value is handed over as raw memory, so the size and field offsets in vt must describe T
// exactly.
template <typename T> uint32_t answer(cmd_record_t *record, const prop::ValueType &vt, const T &value) {
    return prop::writeAnswer(vt, record, record->address, &value);
}

// DISCOVERY: answered unless the request names another device's MAC.
uint32_t discovery(cmd_sendData_t *, cmd_record_t *record, void *store) {
    const auto &device = static_cast<tprop_store_t *>(store)->device;
    // Filled with the device's own MAC beforehand: if the list read succeeds without touching the
    // buffer, the comparison below matches and the device answers.
    uint8_t mac[6];
    std::memcpy(mac, device.mac.bytes, sizeof mac);
    uint16_t count = 1;
    const uint32_t r = prop::readResult(cmd_listGetMac(record->paramList, record->paramListLen, mac, &count));
    // Whatever went wrong in the list, the result is a length error, which tprop_answerGetMessage
    // reports with a status instead of a plain refusal.
    if (r != 0)
        return eErr_flag_length;
    if (std::memcmp(mac, device.mac.bytes, sizeof mac) != 0)
        return prop::kGetNoAnswer;
    // The zero start matters: the copies below leave the last byte of each text alone, so it stays
    // a terminator, and noneCount stays 0, so field 5 has no elements.
    struct {
        char name[33];
        uint32_t address;
        uint8_t mac[6];
        char version[16];
        uint32_t none[1];
        uint16_t noneCount;
    } value{};
    // The struct has no name, so offsets go through decltype(value). The lengths 33, 6 and 16
    // repeat the array sizes above and must change with them.
    constexpr prop::Field kFields[] = {
        {1, prop::FieldKind::Text, offsetof(decltype(value), name), 33, 0},
        {2, prop::FieldKind::U32, offsetof(decltype(value), address), 0, 0},
        {3, prop::FieldKind::Bytes, offsetof(decltype(value), mac), 6, 0},
        {4, prop::FieldKind::Text, offsetof(decltype(value), version), 16, 0},
        {5, prop::FieldKind::ArrayU32, offsetof(decltype(value), none), 1, offsetof(decltype(value), noneCount)},
    };
    const prop::ValueType vt{eCmd_code_DISCOVERY, "DISCOVERY", sizeof value, kFields, 5};
    std::memcpy(value.name, device.name.name, sizeof value.name - 1);
    value.address = device.ip.addr[0];
    std::memcpy(value.mac, device.mac.bytes, sizeof value.mac);
    std::memcpy(value.version, device.version.text, sizeof value.version - 1);
    return answer(record, vt, value);
}

// SUBSCRIBER: registered with the meter table of the running application.
uint32_t subscriber(cmd_sendData_t *sendData, cmd_record_t *record, void *store) {
    uint8_t kind = 0;
    uint16_t count = 0;
    if (prop::readResult(cmd_listGetU8(record->paramList, record->paramListLen, 1, &kind, &count)) != 0)
        return eErr_flag_length;
    // Loaded once into a local, so the null checks and the call use the same hooks even if others
    // are installed meanwhile.
    const tprop_live_t *live = gLive.load();
    tprop_subscriberAnswer_t value{};
    // A missing hook and a hook that returns non-zero look alike to the requester: no such
    // property. The hook must accept a null request, which it gets when there is no send data.
    if (live == nullptr || live->subscribe == nullptr ||
        live->subscribe(record->address, static_cast<tprop_store_t *>(store), kind,
                        sendData != nullptr ? sendData->updData.cfg.pRequest : nullptr, &value) != 0)
        return prop::kGetNoSuchProperty;
    constexpr prop::Field kFields[] = {
        {1, prop::FieldKind::U8, offsetof(tprop_subscriberAnswer_t, meterClass), 0, 0},
        {2, prop::FieldKind::U8, offsetof(tprop_subscriberAnswer_t, position), 0, 0},
        {3, prop::FieldKind::U32, offsetof(tprop_subscriberAnswer_t, destination), 0, 0},
    };
    const prop::ValueType vt{eCmd_code_SUBSCRIBER, "SUBSCRIBER", sizeof value, kFields, 3};
    return answer(record, vt, value);
}

// TIME: the clock's seconds.
uint32_t time(cmd_sendData_t *, cmd_record_t *record, void *) {
    constexpr prop::Field kFields[] = {{1, prop::FieldKind::U32, 0, 0, 0}};
    const prop::ValueType vt{eCmd_code_TIME, "TIME", 4, kFields, 1};
    // The cast to 32 bits matches the size of 4 and the single U32 field declared above.
    return answer(record, vt, uint32_t(std::time(nullptr)));
}

// The update values: no update is requested or running in the test application.
uint32_t updateRequest(cmd_sendData_t *, cmd_record_t *record, void *) {
    // The initialiser sets five characters and leaves the other eleven bytes zero, so the whole
    // 16-byte text field is defined.
    struct {
        char text[16];
    } value{"0.0.1"};
    constexpr prop::Field kFields[] = {{1, prop::FieldKind::Text, 0, 16, 0}};
    const prop::ValueType vt{eCmd_code_UPDATE_REQUEST_DIRECT, "UPDATE_REQUEST_DIRECT", sizeof value, kFields, 1};
    return answer(record, vt, value);
}

uint32_t updateStatus(cmd_sendData_t *, cmd_record_t *record, void *) {
    const prop::ValueType vt{eCmd_code_UPDATE_STATUS, "UPDATE_STATUS", sizeof(tcmd_u8U32U32_t),
                             tcmd::types::kU8U32U32Fields, 3};
    return answer(record, vt, tcmd_u8U32U32_t{});
}

// PAGING and PAGING_STATUS of a zone (member PAGING).
bool pagingZone(const cmd_record_t *record, uint8_t *zone) {
    // A zone number at or above TPROP_ZONE_COUNT is refused here, so the paging hooks are not
    // called with one. The output is written on success alone.
    const prop_address_t a = record->address;
    if (prop_addressGroup(a) != eCmd_channelType_ZONE || prop_addressMember(a) != eCmd_memberType_PAGING ||
        prop_addressChannel(a) >= TPROP_ZONE_COUNT)
        return false;
    *zone = prop_addressChannel(a);
    return true;
}

uint32_t paging(cmd_sendData_t *, cmd_record_t *record, void *) {
    uint8_t zone = 0;
    if (!pagingZone(record, &zone))
        return prop::kGetNoSuchProperty;
    tcmd_paging_t value{};
    // Defaults go in before the hook runs: they are the answer when no hook is installed, and a
    // hook may overwrite just the fields it knows.
    value.command = 2; // idle
    value.f8 = 1;
    if (const tprop_live_t *live = gLive.load(); live != nullptr && live->paging != nullptr)
        live->paging(zone, &value);
    return answer(record, tcmd::types::kPaging, value);
}

uint32_t pagingStatus(cmd_sendData_t *, cmd_record_t *record, void *) {
    uint8_t zone = 0;
    if (!pagingZone(record, &zone))
        return prop::kGetNoSuchProperty;
    tcmd_pagingStatus_t value{};
    value.f6 = 1;
    if (const tprop_live_t *live = gLive.load(); live != nullptr && live->pagingStatus != nullptr)
        live->pagingStatus(zone, &value);
    return answer(record, tcmd::types::kPagingStatus, value);
}

// One name produces both the entry's code and the template argument, so the two cannot drift
// apart.
#define S(code)                                                                                                        \
    prop::GetEntry {                                                                                                   \
        eCmd_code_##code, stored<eCmd_code_##code>                                                                     \
    }
// A code needs an entry here to be answered; one without is reported as not handled by
// tprop_answerGetMessage.
constexpr prop::GetEntry kGetTable[] = {
    S(VERSION),
    S(MAC),
    S(IP),
    S(ADDRESS),
    S(NAME),
    {eCmd_code_DISCOVERY, discovery},
    S(SCREEN),
    S(LOAD),
    {eCmd_code_TIME, time},
    S(TIMESERVER),
    {eCmd_code_UPDATE_REQUEST_DIRECT, updateRequest},
    {eCmd_code_UPDATE_STATUS, updateStatus},
#if !TPROP_MODEL_IS_U
    S(GPIO_DIRECTION),
#endif
    S(GPI_VALUE),
    S(TRIGGER_VOLTAGE),
    S(GPO_TRIGGER),
    S(GPO_TYPE),
    S(ENABLE),
    S(MIXER),
    S(ROUTE),
    S(SOURCEMAP),
    S(GAIN),
    S(VOLUME),
    S(MUTE),
    S(AGC_NG),
    S(COMPRESSOR),
    S(PAGING_VOLUME),
    S(FILTER),
    S(ANTI_FEEDBACK),
    S(ANTI_FEEDBACK_PROPERTIES),
    S(DELAY),
    S(ANTI_PHASE),
    S(TRIGGER_LEVEL),
    S(TALK_OVER),
    S(PRIORITY),
    S(ZONE_VOICE_FILE_SETTINGS),
    S(PHANTOM),
    S(GENERATOR),
    S(SUBSCRIPTION_SETTINGS),
    S(VU_VALUE),
    S(LINK),
    {eCmd_code_SUBSCRIBER, subscriber},
    {eCmd_code_PAGING, paging},
    {eCmd_code_PAGING_STATUS, pagingStatus},
    S(LIMITS_RANGE_SIGNED),
};
#undef S

// Searches the table that is also given to the dispatcher, so a new entry needs no second list.
bool answered(uint16_t code) {
    for (const prop::GetEntry &e : kGetTable)
        if (e.code == code)
            return true;
    return false;
}

} // namespace

// Keeps the pointer, not a copy, so the hooks must stay alive while requests can still load them.
// Null switches them off.
void tprop_installLive(const tprop_live_t *live) {
    gLive.store(live);
}

uint32_t tprop_answerGet(tcmd_record_t *record, tprop_store_t *store) {
    return prop::handleGet(kGetTable, nullptr, record, store);
}

namespace {

// The same for a received request (the live answers see who asks).
uint32_t answerRequest(tcmd_record_t *record, tprop_store_t *store, const ipc_msg_t *request) {
    // Everything but the request pointer is zero, and the context lives on the stack for this one
    // call.
    cmd_sendData_t sendData{};
    sendData.updData.cfg.pRequest = request;
    return prop::handleGet(kGetTable, &sendData, record, store);
}

} // namespace

uint32_t tprop_answerGetMessage(tcmd_context_t *ctx, const tcmd_msg_t *header, tcmd_record_t *record,
                                tprop_store_t *store, const ipc_msg_t *request, bool *handled) {
    *handled = answered(record->code);
    // Nothing has been sent at this point; the false in handled tells the caller that the code is
    // still open.
    if (!*handled)
        return eErr_flag_error;
    const uint32_t r = answerRequest(record, store, request);
    // Tested before the general error case, or a DISCOVERY naming another device would draw a
    // refusal instead of silence.
    if (r == prop::kGetNoAnswer)
        return r;
    if (r == eErr_flag_length)
        return tcmd_sendGetNakStatus(ctx, header, record, r, request);
    if (r != 0)
        return tcmd_sendGetNak(ctx, header, record, request);
    return tcmd_buildGetResponse(ctx, record, header);
}
