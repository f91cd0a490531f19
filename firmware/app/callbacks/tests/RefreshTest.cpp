// The settings refresh: which callbacks it calls, in which order, what it
// does with failures, and the running build's identity in VERSION.
#include "app/callbacks.hpp"
#include "app/settings_state.hpp"
#include "properties/Defaults.hpp"
#include "properties/Model.hpp"
#include "properties/set/Callbacks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Replaces the property callbacks with recorders and runs settings_refresh over a store filled
// with defaults. Each recorder passes its code and address to record, which appends them to
// g_calls and answers 0 or a failure planned in g_failAt. The tests compare that list with the
// expected order and counts per model, and use g_marks for the rows that only mark a change. This
// state is global, so the fixture resets it before each test.
struct Call {
    uint16_t code;
    prop_address_t address;
};
std::vector<Call> g_calls;
struct Failure {
    uint32_t call;   // index of the call (per code) that fails
    uint32_t result; // what it answers
};
std::map<uint16_t, Failure> g_failAt; // code -> its failing call

// Counts the earlier calls with the same code before adding this one, so n is the zero-based index
// within that code. A failure planned at call 3 therefore hits the fourth call. The call is
// recorded even when it fails.
uint32_t record(uint16_t code, prop_address_t a) {
    uint32_t n = 0;
    for (const Call &c : g_calls)
        n += c.code == code;
    g_calls.push_back({code, a});
    auto it = g_failAt.find(code);
    return it != g_failAt.end() && it->second.call == n ? it->second.result : 0u;
}
// The code is a template argument because the callback signature has no room for it. The letters
// name the signature: A has an address, V has none and records 0, and S adds the send data.
template <uint16_t C, typename T> uint32_t recA(prop_address_t a, T *, T *) {
    return record(C, a);
}
template <uint16_t C, typename T> uint32_t recAS(prop_address_t a, T *, T *, cmd_sendData_t *sd) {
    // Callbacks of this form must be handed a send context by the refresh.
    EXPECT_NE(sd, nullptr);
    return record(C, a);
}
template <uint16_t C, typename T> uint32_t recV(T *, T *) {
    return record(C, 0);
}
template <uint16_t C, typename T> uint32_t recVS(T *, T *, cmd_sendData_t *) {
    return record(C, 0);
}
// Marks are counted apart from g_calls, so they show up neither in kExpected nor in kCalls.
uint32_t g_marks = 0;
uint32_t countMark() {
    ++g_marks;
    return 0;
}

// The number given to each recorder is the code the tests look for, so it must match the kind
// whose slot it fills. A wrong number would show up as a wrong order or count.
void installRecorders() {
    prop_callbacks_t &c = prop_callbacks;
    c.prop_markChanged = countMark;
    c.prop_setVuValue = recA<10004, int8_t>;
    c.prop_setGenerator = recV<8200, prop_generator_t>;
    c.prop_setPhantom = recA<8100, uint8_t>;
    c.prop_setZoneVoiceFileSettings = recA<6603, prop_zoneVoiceFileSettings_t>;
    c.prop_setZonePriority = recA<6602, prop_priority_t>;
    c.prop_setZoneTalkover = recA<6601, prop_talkOver_t>;
    c.prop_setLevelDetector = recA<6600, int16_t>;
    c.prop_setAntiPhase = recA<6401, uint8_t>;
    c.prop_setDelay = recA<6400, prop_delay_t>;
    c.prop_setAntiFeedbackProperties = recA<6202, prop_antiFeedbackProperties_t>;
    c.prop_setAfbFilters = recAS<6201, uint8_t>;
    c.prop_setFilter = recA<6200, prop_filter_t>;
    c.prop_setOutputLimiter = recA<6008, prop_limiter_t>;
    c.prop_setPagingZoneSettings = recA<6007, prop_pagingVolume_t>;
    c.prop_setCompressor = recA<6006, prop_compressor_t>;
    c.prop_setAgcNg = recA<6005, prop_agcNg_t>;
    c.prop_setVolMute = recA<6002, uint8_t>;
    c.prop_setVolume = recA<6001, int16_t>;
    c.prop_setInputGain = recA<6000, int16_t>;
    c.prop_setZoneMixerInputs = recA<5002, prop_sourcemap_t>;
    c.prop_setRoute = recAS<5001, int8_t>;
    c.prop_setZoneMixerGains = recAS<5000, prop_mixer_t>;
    c.prop_setEnable = recAS<4001, uint8_t>;
    c.prop_setSubscriptionSettings = recA<10001, prop_subscriptionSettings_t>;
    c.prop_setGpoValue = recA<3006, uint8_t>;
    c.prop_setGpioOutputConfig = recA<3005, prop_gpoTrigger2_t>;
    c.prop_setGpioType = recAS<3004, prop_gpoType_t>;
    c.prop_setGpioAnalogConfig = recA<3002, prop_triggerVoltage_t>;
    c.prop_setTimeserver = recVS<1005, prop_timeserver_t>;
    c.prop_setDeviceName = recA<7, prop_name_t>;
    c.prop_setDeviceAddress = recV<5, prop_cmdAddress_t>;
    c.prop_setIp = recV<4, prop_ip_t>;
    c.prop_setMac = recV<3, prop_mac_t>;
    c.prop_setLinkedChannels = recA<10005, prop_link_t>;
// Adds the slots that belong to the built model alone. The form argument is pasted onto rec to
// pick the recorder, so AS selects recAS. Codes 3000, 6800 and 6801 in the second table have no
// row above and come from here.
#define REFRESH_RECORD_OWN(code, slot, T, form) c.slot = rec##form<eCmd_code_##code, T>;
    PROP_MODEL_OWN_CALLBACKS(REFRESH_RECORD_OWN)
#undef REFRESH_RECORD_OWN
}

// The kinds in file order with the number of objects each one has, and the
// calls in all.
#ifdef REFRESH_MODEL_U
const std::vector<std::pair<uint16_t, uint32_t>> kExpected = {
    {3, 1},      {4, 1},      {5, 1},      {7, 185},    {1005, 1},    {3002, 12},   {3004, 12},
    {3005, 12},  {3006, 12},  {4001, 402}, {5000, 288}, {5001, 32},   {5002, 74},   {6000, 221},
    {6001, 79},  {6002, 79},  {6005, 46},  {6006, 32},  {6007, 32},   {6008, 42},   {6200, 1235},
    {6201, 552}, {6202, 552}, {6400, 88},  {6401, 42},  {6600, 47},   {6601, 32},   {6602, 128},
    {6603, 32},  {8100, 12},  {8200, 1},   {10001, 4},  {10004, 121}, {10005, 742},
};
// The sum of all counts in the table above; a changed count has to be carried over here too.
constexpr size_t kCalls = 5152;
#else
const std::vector<std::pair<uint16_t, uint32_t>> kExpected = {
    {3, 1},      {4, 1},     {5, 1},      {7, 283},     {1005, 1},     {3000, 24},   {3002, 24},  {3004, 24},
    {3005, 24},  {3006, 24}, {4001, 652}, {5000, 288},  {5001, 32},    {5002, 114},  {6000, 377}, {6001, 115},
    {6002, 115}, {6005, 82}, {6006, 32},  {6007, 32},   {6008, 82},    {6200, 2119}, {6201, 984}, {6202, 984},
    {6400, 164}, {6401, 82}, {6600, 83},  {6601, 32},   {6602, 128},   {6603, 32},   {6800, 4},   {6801, 4},
    {8100, 16},  {8200, 1},  {10001, 4},  {10004, 197}, {10005, 1158},
};
// The same sum for this model, larger because most kinds have more objects and three kinds are
// added.
constexpr size_t kCalls = 8320;
#endif

class RefreshTest : public ::testing::Test {
protected:
    // Clearing the globals matters because a failure planned by one test would otherwise still be
    // answered in the next.
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        installRecorders();
        g_calls.clear();
        g_failAt.clear();
        g_marks = 0;
        prop_hwApply = true;
    }
    void TearDown() override { prop_callbacks = prop_callbacks_t{}; }
};

TEST_F(RefreshTest, CallsEveryCallbackOnceInSettingsFileOrder) {
    EXPECT_EQ(settings_refresh(), 0u);
    std::vector<std::pair<uint16_t, uint32_t>> seen;
    for (const Call &c : g_calls) {
        // Folds neighbouring calls with the same code into one pair. A code that came back later
        // would open a second pair and break the comparison, so this checks order and grouping as
        // well as the counts.
        if (seen.empty() || seen.back().first != c.code)
            seen.push_back({c.code, 0});
        ++seen.back().second;
    }
    EXPECT_EQ(seen, kExpected);
    EXPECT_EQ(g_calls.size(), kCalls);
    // LIMITS_RANGE_SIGNED (119) and PINCODE (once) only arm the save.
    EXPECT_EQ(g_marks, 120u);
}

TEST_F(RefreshTest, AFailingCallbackDoesNotStopTheWalk) {
    // The results of all calls are or-ed: 16 and 1024 give 0x410.
    g_failAt[6000] = {3, 16};
    g_failAt[6200] = {7, 1024};
    EXPECT_EQ(settings_refresh(), 0x410u);
    // The full count shows that neither failure skipped the remaining objects of its kind or the
    // kinds behind it.
    EXPECT_EQ(g_calls.size(), kCalls);
    EXPECT_EQ(g_calls.back().code, 10005);
}

TEST_F(RefreshTest, WithoutHardwareApplyTheMarkRowsDoNothing) {
    // The same walk gives 120 marks with hardware apply on, so the switch alone accounts for the
    // zero.
    prop_hwApply = false;
    settings_refresh();
    EXPECT_EQ(g_marks, 0u);
}

TEST_F(RefreshTest, VersionCarriesTheRunningBuild) {
    prop_version_t &v = properties_settingsStore.device.version;
    // Stands for an identity replayed from an older settings file; the refresh has to overwrite
    // text, build and build id.
    std::snprintf(v.text, sizeof v.text, "0.0.1");
    v.build = 1;
    v.revision = 5;
    v.buildId = 7;
    settings_refresh();
    const std::string full = ORVEX_BUILD_VERSION;
    // The build string is split at the plus sign: "1.2.3+45" would give the text "1.2.3" and the
    // build number 45.
    EXPECT_EQ(std::string(v.text), full.substr(0, full.find('+')));
    EXPECT_EQ(v.build, std::stoul(full.substr(full.find('+') + 1)));
    EXPECT_EQ(v.buildId, uint32_t(ORVEX_BUILD_ID));
    EXPECT_EQ(v.revision, 5) << "the replayed revision stays";
}

} // namespace
