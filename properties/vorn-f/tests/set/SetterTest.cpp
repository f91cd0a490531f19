// The per-type setters through the SET request path: limits and clamp rules,
// the change rule, answers, the order of the checks and the special codes.

#include "SetFixture.hpp"
#include "log/testing/LogCapture.hpp"

#include "Limits.hpp"
#include "ListReader.hpp"

#include <log/Logger.hpp>

#include <functional>

namespace {

// Drives the setters through complete SET requests and checks what each leaves behind in the
// store, the recorded callbacks and the host. A request is parsed and checked for malformed
// parameters, access level and limits; a changed value then goes to its callback, is stored and is
// announced to the host. A table of cases covers limits and clamping by type, and separate tests
// cover codes with rules of their own, such as the pincode, time and snapshots. The last test
// walks all properties of the model with their own defaults.
constexpr uint8_t NONE = 0x00, GPIO = 0x06, ZONE = 0x20, IN_LINE = 0x44, IN_DANTE = 0x48, IN_GEN = 0x4D,
                  OUT_LINE = 0x64;
constexpr uint8_t M_GAIN = 10, M_PRE_GAIN = 11, M_VOLUME = 12, M_FILTER = 20, M_WAVE_TUNE = 21, M_DELAY = 25,
                  M_MIXER = 32, M_SOURCE_MAP = 36, M_COMPRESSOR = 39, M_ARRAY = 1;

// One SET and the single field to look at afterwards. The int64_t holds signed levels such as
// -9000 as well as unsigned addresses such as 0x44000000 without a change of sign.
struct Case {
    const char *name;
    prop_address_t address;
    uint16_t code;
    Params params;
    uint32_t clamp;
    uint32_t result;
    std::function<int64_t(prop_settings_t &)> field; // the field the case is about
    int64_t expected;                                // its value afterwards (refused: unchanged)
};

// Each case starts from a default store, so a refused case expects the default. Forcing depends on
// the type: an off-step volume goes down (-1050 to -1100), pre-gain goes to the nearest option
// (3000 to 3400), route 25 stops at 24, and some modes fall back to a fixed value or their
// default.
std::vector<Case> cases() {
    // Limits depend on the address as well as the code: a delay of 10002 is refused on an input
    // line and accepted on an output line, and filter type 5 is refused in a single-band filter
    // but fits the full one.
    return {
        {"volume in limits", addr(ZONE, M_VOLUME, 0, 0), 6001, Params().u16(1, -1000), 0, 0,
         [](prop_settings_t &s) { return s.zone[0].volume; }, -1000},
        {"volume off step", addr(ZONE, M_VOLUME, 0, 0), 6001, Params().u16(1, -1050), 0, 16,
         [](prop_settings_t &s) { return s.zone[0].volume; }, -9000},
        {"volume above range clamped", addr(ZONE, M_VOLUME, 0, 0), 6001, Params().u16(1, 100), 1, 0,
         [](prop_settings_t &s) { return s.zone[0].volume; }, 0},
        {"volume off step clamped down", addr(ZONE, M_VOLUME, 0, 0), 6001, Params().u16(1, -1050), 1, 0,
         [](prop_settings_t &s) { return s.zone[0].volume; }, -1100},
        {"pre-gain not an option", addr(IN_LINE, M_PRE_GAIN, 0, 2), 6000, Params().u16(1, 100), 0, 16,
         [](prop_settings_t &s) { return s.inputLine[2].preGain; }, 0},
        {"pre-gain to nearest option", addr(IN_LINE, M_PRE_GAIN, 0, 2), 6000, Params().u16(1, 3000), 1, 0,
         [](prop_settings_t &s) { return s.inputLine[2].preGain; }, 3400},
        {"output gain top", addr(OUT_LINE, M_GAIN, 0, 1), 6000, Params().u16(1, 1300), 0, 0,
         [](prop_settings_t &s) { return s.outputLine[1].gain; }, 1300},
        {"input gain above", addr(IN_LINE, M_GAIN, 0, 1), 6000, Params().u16(1, 3550), 0, 16,
         [](prop_settings_t &s) { return s.inputLine[1].gain; }, 0},
        {"single-band filter type refused", addr(IN_LINE, M_FILTER, 0, 0), 6200, Params().u8(2, 5), 0, 16,
         [](prop_settings_t &s) { return s.inputLine[0].filter[0].type; }, 3},
        {"single-band filter type falls back to default", addr(IN_LINE, M_FILTER, 1, 0), 6200, Params().u8(2, 5), 1, 0,
         [](prop_settings_t &s) { return s.inputLine[0].filter[1].type; }, 2},
        {"single-band frequency2 always 0", addr(IN_LINE, M_FILTER, 1, 0), 6200, Params().u16(4, 700), 1, 0,
         [](prop_settings_t &s) { return s.inputLine[0].filter[1].frequency2; }, 0},
        {"full filter takes type 5", addr(IN_LINE, M_WAVE_TUNE, 3, 0), 6200, Params().u8(2, 5), 0, 0,
         [](prop_settings_t &s) { return s.inputLine[0].waveTune[3].type; }, 5},
        {"generator mode 7 clamped to 2", addr(IN_GEN, 0, 0, 0), 8200, Params().u8(1, 7), 1, 0,
         [](prop_settings_t &s) { return s.inputGenerator.generator.mode; }, 2},
        {"anti-feedback 7 clamped to 0", addr(IN_LINE, 23, 4, 0), 6201, Params().u8(1, 7), 1, 0,
         [](prop_settings_t &s) { return s.inputLine[0].antiFeedback[4]; }, 0},
        {"gate mode 2 clamped to 0", addr(IN_DANTE, M_GAIN, 0, 9), 6005, Params().u8(9, 2), 1, 0,
         [](prop_settings_t &s) { return s.inputDante[9].agcNg.gateMode; }, 0},
        {"boolean 2 refused", addr(ZONE, M_VOLUME, 0, 3), 6002, Params().u8(1, 2), 0, 16,
         [](prop_settings_t &s) { return s.zone[3].mute; }, 0},
        {"boolean 2 stored as 1", addr(ZONE, M_VOLUME, 0, 3), 6002, Params().u8(1, 2), 1, 0,
         [](prop_settings_t &s) { return s.zone[3].mute; }, 1},
        {"gpio direction 5 clamped to input", addr(GPIO, 0, 0, 4), 3000, Params().u8(1, 5), 1, 0,
         [](prop_settings_t &s) { return s.gpio[4].gpioDirection; }, 0},
        {"gpo type 5 clamped to 0", addr(GPIO, 152, 0, 4), 3004, Params().u8(1, 5), 1, 0,
         [](prop_settings_t &s) { return s.gpio[4].gpoType.type; }, 0},
        {"trigger voltage mode always 0", addr(GPIO, 150, 0, 4), 3002, Params().u8(1, 3), 1, 0,
         [](prop_settings_t &s) { return s.gpio[4].triggerVoltage.mode; }, 0},
        {"input delay above its range", addr(IN_LINE, M_DELAY, 0, 0), 6400, Params().u32(2, 10002), 0, 16,
         [](prop_settings_t &s) { return s.inputLine[0].delay.delay; }, 6},
        {"output delay within its range", addr(OUT_LINE, M_DELAY, 0, 0), 6400, Params().u32(2, 10002), 0, 0,
         [](prop_settings_t &s) { return s.outputLine[0].delay.delay; }, 10002},
        {"zone source map may not feed itself", addr(ZONE, M_SOURCE_MAP, 0, 3), 5002, Params().arr32(1, {0x20000003}),
         0, 16, [](prop_settings_t &s) { return s.zone[3].sourcemap.sources[0]; }, 0x44000000},
        {"zone source map clamps itself to a neighbour", addr(ZONE, M_SOURCE_MAP, 0, 3), 5002,
         Params().arr32(1, {0x20000003}), 1, 0, [](prop_settings_t &s) { return s.zone[3].sourcemap.sources[0]; },
         0x20000002},
        {"output source map holds one source", addr(OUT_LINE, M_SOURCE_MAP, 0, 0), 5002,
         Params().arr32(1, {0x20000001, 0x20000002}), 0, 16,
         [](prop_settings_t &s) { return s.outputLine[0].sourcemap.count; }, 1},
        {"priority trigger off the list", addr(ZONE, M_ARRAY, 2, 0), 6602, Params().u32(2, 0x06000018), 0, 16,
         [](prop_settings_t &s) { return s.zone[0].priority[2].trigger; }, 0x06000000},
        {"route -1 allowed", addr(ZONE, M_MIXER, 0, 0), 5001, Params().u8(1, 0xFF), 0, 0,
         [](prop_settings_t &s) { return s.zone[0].route; }, -1},
        {"route 25 clamped", addr(ZONE, M_MIXER, 0, 0), 5001, Params().u8(1, 25), 1, 0,
         [](prop_settings_t &s) { return s.zone[0].route; }, 24},
        {"vu value below range", addr(ZONE, 43, 0, 0), 10004, Params().u8(1, uint8_t(-90)), 1, 0,
         [](prop_settings_t &s) { return s.zone[0].vuValue; }, -85},
        {"limits step only 100", addr(NONE, 0, 0, 5), 20000, Params().u32(4, 50), 0, 16,
         [](prop_settings_t &s) { return s.limitsRangeSigned[5].step; }, 100},
        {"load above 100", addr(0x01, 44, 0, 2), 1003, Params().u8(1, 101), 0, 16,
         [](prop_settings_t &s) { return s.device.load[2]; }, 0},
        {"address index 0 clamped to 1", addr(NONE, 0, 0, 0), 5, Params().u16(1, 0), 1, 0,
         [](prop_settings_t &s) { return s.device.address.index; }, 1},
    };
}

TEST_F(SetTest, SetterLimitsAndClampsByType) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // The framework ran SetUp just once for the whole test, so it is called again to give each
        // case a fresh store and empty traces.
        SetUp();
        const auto before = std::make_unique<prop_settings_t>(*store);
        // Level 50 keeps the access check out of the way, so that a refusal comes from the value.
        EXPECT_EQ(set(c.address, c.code, c.params, c.clamp, 50), c.result);
        EXPECT_EQ(c.field(*store), c.expected);
        if (c.result != 0) {
            // The whole store is compared, not just the field, so a partial write elsewhere would
            // be noticed too.
            EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0) << "a refused value changed the store";
            EXPECT_TRUE(updates().empty());
        }
    }
}

TEST_F(SetTest, RequestCarriesOnlySomeFields) {
    const prop_address_t a = addr(ZONE, M_COMPRESSOR, 0, 6);
    const prop_compressor_t before = store->zone[6].compressor;
    EXPECT_EQ(set(a, 6006, Params().u16(2, -1000)), 0u);
    // The expected block is the old one with a single field changed, so the comparison also proves
    // that fields missing from the request keep their stored values.
    prop_compressor_t expected = before;
    expected.threshold = -1000;
    EXPECT_EQ(std::memcmp(&store->zone[6].compressor, &expected, sizeof expected), 0);

    // Eight gains in a plain array: the first eight change, the count stays 16.
    const prop_address_t mixer = addr(ZONE, M_MIXER, 0, 1);
    // Operation 0 fills the array from its start and does not shorten it, so gain 8 keeps its
    // -9000.
    EXPECT_EQ(set(mixer, 5000, Params().arr16(1, {0, -100, -200, -300, -400, -500, -600, -700})), 0u);
    EXPECT_EQ(store->zone[1].mixer.count, 16);
    EXPECT_EQ(store->zone[1].mixer.gains[7], -700);
    EXPECT_EQ(store->zone[1].mixer.gains[8], -9000);
}

TEST_F(SetTest, ChangedValueIsAppliedAndAnnounced) {
    const prop_address_t a = addr(IN_LINE, M_VOLUME, 0, 4);
    EXPECT_EQ(set(a, 6001, Params().u16(1, -2000)), 0u);
    EXPECT_TRUE(Recorder::called(6001, a));
    ASSERT_EQ(updates().size(), 1u);
    const auto params = readParams(updates()[0]);
    ASSERT_EQ(params.size(), 1u);
    // The reader returns the bytes as an unsigned number, 0xF830 or 63536 here, and the cast turns
    // it back into -2000.
    EXPECT_EQ(int16_t(params[0].be(0, 2)), -2000);
}

// Without a change the hardware is left alone, but the requester still needs a reply, so one
// update goes out. With applyAlways the callback runs even for an equal value.
TEST_F(SetTest, UnchangedValueCallsNothingButAnswersTheRequester) {
    const prop_address_t a = addr(IN_LINE, M_VOLUME, 0, 4);
    EXPECT_EQ(set(a, 6001, Params()), 0u); // empty list: the stored value itself
    EXPECT_EQ(Recorder::count(6001), 0);
    EXPECT_EQ(updatesFor(6001, a), 1);

    clearTraces();
    EXPECT_EQ(set(a, 6001, Params(), 0, 49, /*applyAlways*/ 1), 0u);
    EXPECT_EQ(Recorder::count(6001), 1);
}

// Results are combined as bits, so the answer is a plain 16 even with several fields in the list,
// and nothing reaches the callback.
TEST_F(SetTest, SeveralFailingFieldsAreAllRefusedOnce) {
    const prop_address_t a = addr(ZONE, M_COMPRESSOR, 0, 0);
    EXPECT_EQ(set(a, 6006, Params().u16(2, 7000).u16(3, 5).u16(7, 3)), 16u);
    EXPECT_EQ(Recorder::count(6006), 0);
}

// The callback runs before the value is stored, so its error 1024 comes back as the result, the
// volume keeps -9000 and no update is sent.
TEST_F(SetTest, FailingCallbackLeavesStoreAndAnswersNothing) {
    Recorder::failWith[6001] = 1024;
    const prop_address_t a = addr(ZONE, M_VOLUME, 0, 2);
    EXPECT_EQ(set(a, 6001, Params().u16(1, -500 * 2)), 1024u);
    EXPECT_EQ(store->zone[2].volume, -9000);
    EXPECT_TRUE(updates().empty());
}

// Pins which error wins when a request has several faults. Clients see these numbers, so moving a
// check changes the answer even where the store stays the same.
TEST_F(SetTest, OrderOfChecksAndNonSettableCodes) {
    const auto before = std::make_unique<prop_settings_t>(*store);
    // A malformed parameter is reported before the access level.
    EXPECT_EQ(set(addr(ZONE, M_VOLUME, 0, 0), 6001, Params().raw(0, 1, {1, 2, 3}), 0, 0), 0x10000u);
    // The list is well formed this time and the value is in range, so level 0 is what gets it
    // refused, with 128.
    EXPECT_EQ(set(addr(ZONE, M_VOLUME, 0, 0), 6001, Params().u16(1, -100), 0, 0), 128u);
    EXPECT_EQ(set(addr(OUT_LINE, M_VOLUME, 0, 0), 6001, Params().u16(1, -100)), 1u);
    for (uint16_t code : {1, 3, 4, 1007}) {
        // The address does not hold these codes, which gives 1. VERSION and the pincode are served
        // at address 0.
        EXPECT_EQ(set(0x01000000, code, Params()), 1u) << code;
    }
    EXPECT_EQ(set(0, 8, Params()), 32u);
    EXPECT_EQ(set(0, 10, Params()), 32u);
    // An unknown code gives 1, unlike codes 8 and 10 above, which are answered with 32.
    EXPECT_EQ(set(0, 4242, Params()), 1u);
    EXPECT_EQ(set(0, 1, Params().u16(2, 1), 0, 49), 128u); // VERSION is internal
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
    EXPECT_TRUE(updates().empty());
}

TEST_F(SetTest, VolumeRange) {
    const prop_address_t volume = addr(ZONE, M_VOLUME, 0, 0);
    // Record 87 is the range of zone 0. The reference points into the store, so each assignment to
    // it takes effect for the next request.
    prop_limitsRangeSigned_t &range = store->limitsRangeSigned[87];
    range = {1, -1000, -9000, 100};
    // The volume 0 lies above the maximum of -1000: it is refused as it stands and becomes -1000
    // when forced.
    EXPECT_EQ(set(volume, 6001, Params().u16(1, 0)), 16u);
    EXPECT_EQ(set(volume, 6001, Params().u16(1, 0), 1), 0u);
    EXPECT_EQ(store->zone[0].volume, -1000);

    // A disabled range is ignored by a request but still clamps a forced set.
    range.enabled = 0;
    // This SET stores 0, so the -1000 after the forced one below must come from the disabled
    // range.
    EXPECT_EQ(set(volume, 6001, Params().u16(1, 0)), 0u);
    EXPECT_EQ(set(volume, 6001, Params().u16(1, 0), 1), 0u);
    EXPECT_EQ(store->zone[0].volume, -1000);
}

TEST_F(SetTest, EnablingARangeReclampsItsVolume) {
    const prop_address_t volume = addr(IN_LINE, M_VOLUME, 0, 2); // bound to range record 2
    const prop_address_t rangeAddress = 2;
    ASSERT_EQ(store->inputLine[2].volume, 0);
    // Tag 1 enables the range, tag 2 is its maximum and tag 3 its minimum. The stored volume 0
    // lies above -3000 and is pulled down to it, with its own callback and its own update next to
    // the range's.
    EXPECT_EQ(set(rangeAddress, 20000, Params().u8(1, 1).u32(2, uint32_t(-3000)).u32(3, uint32_t(-6000)), 0, 40), 0u);
    EXPECT_EQ(store->inputLine[2].volume, -3000);
    EXPECT_TRUE(Recorder::called(6001, volume));
    EXPECT_EQ(updatesFor(6001, volume), 1);
    EXPECT_EQ(updatesFor(20000, rangeAddress), 1);
    EXPECT_EQ(store->limitsRangeSigned[2].enabled, 1);
    EXPECT_EQ(store->limitsRangeSigned[2].max, -3000);
}

TEST_F(SetTest, AddressFromOutsideChangesOnlyTheIndex) {
    // At level 49 the foreign device type is dropped without an error. The update shows the type
    // that was kept, so the sender can see that its own was not taken.
    EXPECT_EQ(set(0, 5, Params().u16(1, 7).u32(2, 0x1160402), 0, 49), 0u);
    EXPECT_EQ(store->device.address.index, 7);
    EXPECT_EQ(store->device.address.deviceType, 0x1160401u);
    const auto params = readParams(updates().at(0));
    EXPECT_EQ(params.at(1).be(0, 4), 0x1160401u);
    // An internal sender may set the type, within its limit.
    EXPECT_EQ(set(0, 5, Params().u32(2, 0x1160402), 0, 50), 16u);
}

TEST_F(SetTest, VersionAlwaysCarriesTheBuildIdentity) {
    // Text and build are replaced by those of the running program, whatever the request says. The
    // revision 17 is taken over as sent.
    EXPECT_EQ(set(0, 1, Params().str(1, "9.9.9-x").u16(3, 17), 0, 50), 0u);
    EXPECT_STREQ(store->device.version.text, "1.5.0");
    EXPECT_EQ(store->device.version.build, 962);
    EXPECT_EQ(store->device.version.revision, 17);
    EXPECT_EQ(store->device.version.buildId, 0x5ABF803Cu);
    const auto params = readParams(updates().at(0));
    // The length 6 includes the closing NUL, which is part of the text sent in the update.
    EXPECT_EQ(params.at(0).text(), std::string("1.5.0", 6));
    // The text is checked even though it would be replaced afterwards: a version that ends in a
    // dot is refused.
    EXPECT_EQ(set(0, 1, Params().str(1, "1.2."), 0, 50), 16u);
}

TEST_F(SetTest, PincodeIsNeverAnnounced) {
    const prop_pincode_t before = store->device.pincode;
    // Three digits replace the first three; the fourth digit and the count of 4 stay as they were.
    EXPECT_EQ(set(0, 1007, Params().raw(0, 1, {7, 8, 9}), 0, 40), 0u);
    EXPECT_EQ(store->device.pincode.digits[0], 7);
    EXPECT_EQ(store->device.pincode.digits[2], 9);
    EXPECT_EQ(store->device.pincode.digits[3], before.digits[3]);
    EXPECT_EQ(store->device.pincode.count, 4);
    EXPECT_TRUE(updates().empty());

    EXPECT_EQ(set(0, 1007, Params().raw(0, 1, {10}), 0, 40), 16u);
    // A forced digit above the range becomes the highest one, so 10 is stored as 9.
    EXPECT_EQ(set(0, 1007, Params().raw(0, 1, {10}), 1, 40), 0u);
    EXPECT_EQ(store->device.pincode.digits[0], 9);
    // Indexed digits set exactly the elements they name.
    EXPECT_EQ(set(0, 1007, Params().raw(1, 1, {0, 3, 1}), 0, 40), 0u);
    EXPECT_EQ(store->device.pincode.digits[3], 1);
    EXPECT_EQ(set(0, 1007, Params().raw(0, 1, {1}), 0, 39), 128u);
    EXPECT_TRUE(updates().empty());
}

// Every line logged so far, as one text.
std::string logText(const orvex::log::testing::LogCapture &log) {
    std::string text;
    for (const auto &line : log.rawLines())
        text += line;
    return text;
}

TEST_F(SetTest, RefusedPinDigitsNeverReachTheLog) {
    orvex::log::testing::LogCapture log;
    // This ordinary refusal shows that the capture works and that values normally appear in the
    // log. Without it, the missing digits below would prove nothing.
    EXPECT_EQ(set(addr(ZONE, M_VOLUME, 0, 0), 6001, Params().u16(1, 100)), 16u);
    EXPECT_NE(logText(log).find("100"), std::string::npos) << "an ordinary refusal names its value";
    // The first message has to go, as its text could contain the digits searched for below.
    log.clear();
    // The digits 5, 6 and 7 are valid and 47 is not, so the test covers both the refused digit and
    // the good ones sent with it.
    EXPECT_EQ(set(0, 1007, Params().raw(0, 1, {5, 6, 7, 47}), 0, 40), 16u);
    const std::string text = logText(log);
    // A refusal must still be logged, just without its digits; an empty log would pass the two
    // searches below by accident.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("47"), std::string::npos) << text;
    EXPECT_EQ(text.find('5'), std::string::npos) << text;
}

TEST_F(SetTest, TimeserverNamesAndZones) {
    EXPECT_EQ(set(0, 1005, Params().str(2, "ntp-1.example.org").str(3, "Europe/Paris"), 0, 40), 0u);
    EXPECT_STREQ(store->device.timeserver.timeZone, "Europe/Paris");
    // An unknown time zone is refused, and when forced it is replaced. The SET of the stored name
    // further down shows that the replacement is itself an accepted name.
    EXPECT_EQ(set(0, 1005, Params().str(3, "Mars/Base"), 0, 40), 16u);
    EXPECT_EQ(set(0, 1005, Params().str(3, "Mars/Base"), 1, 40), 0u);
    EXPECT_STRNE(store->device.timeserver.timeZone, "Mars/Base");
    EXPECT_EQ(set(0, 1005, Params().str(3, store->device.timeserver.timeZone), 0, 40), 0u); // one of the names

    // The server text goes into the NTP daemon's configuration: nothing but a
    // host name or an address passes, forced or not.
    for (const char *bad : {"a b", "host;reboot", "x\nserver evil", "-option", "\"quoted\""}) {
        // Unlike most limits in these tests, this one has no clamped form, so a forced request
        // gets 16 as well.
        EXPECT_EQ(set(0, 1005, Params().str(2, bad), 0, 40), 16u) << bad;
        EXPECT_EQ(set(0, 1005, Params().str(2, bad), 1, 40), 16u) << bad;
    }
    // After ten refused requests the server set at the start must still be in place.
    EXPECT_STREQ(store->device.timeserver.server, "ntp-1.example.org");
    EXPECT_EQ(set(0, 1005, Params().str(2, "192.168.1.10"), 0, 40), 0u);
}

TEST_F(SetTest, NameLimits) {
    const prop_address_t a = addr(ZONE, 0, 0, 5);
    // The reader already cuts a text to its field; the limit then holds.
    EXPECT_EQ(set(a, 7, Params().str(1, std::string(40, 'n')), 0, 40), 0u);
    EXPECT_EQ(std::string(store->zone[5].name.name), std::string(31, 'n'));
    EXPECT_EQ(set(a, 7, Params().str(2, ""), 0, 40), 16u);
    EXPECT_EQ(set(a, 7, Params().str(2, ""), 1, 40), 0u); // padded to one blank
    EXPECT_STREQ(store->zone[5].name.shortName, " ");
}

// An equal status is announced again, unlike an ordinary property where an unchanged value just
// answers its requester. Tag 2 arrives at the host as value1, and status 9 is out of range.
TEST_F(SetTest, UpdateStatusAnswersEveryTime) {
    EXPECT_EQ(set(0, 2002, Params().u8(1, 3).u32(2, 5), 0, 50), 0u);
    EXPECT_EQ(set(0, 2002, Params().u8(1, 3).u32(2, 5), 0, 50), 0u);
    EXPECT_EQ(updatesFor(2002, 0), 2);
    EXPECT_EQ(host.status.value1, 5u);
    EXPECT_EQ(set(0, 2002, Params().u8(1, 9), 0, 50), 16u);
    EXPECT_EQ(set(0, 2002, Params().u8(1, 1), 0, 49), 128u);
}

// The request is an action and not a stored value: its text is handed to the host, and the host's
// result becomes the result of the SET.
TEST_F(SetTest, UpdateRequestGoesToTheUpdateModule) {
    EXPECT_EQ(set(0, 2001, Params().str(1, "https://updates.example/f.swu"), 0, 40), 0u);
    EXPECT_EQ(set(0, 2001, Params(), 0, 40), 0u); // without a text the request names "0.0.1"
    ASSERT_EQ(host.installRequests.size(), 2u);
    EXPECT_EQ(host.installRequests[0], "https://updates.example/f.swu");
    EXPECT_EQ(host.installRequests[1], "0.0.1");
    host.installResult = 128; // the module's own refusal is the answer
    EXPECT_EQ(set(0, 2001, Params(), 0, 10), 128u);
    properties_setHost(nullptr); // no update module
    EXPECT_EQ(set(0, 2001, Params(), 0, 40), 256u);
    // TearDown does not restore the host, so the test puts it back itself.
    properties_setHost(&host);
}

// The time passes the limit check and is sent on as an update. The highest 32-bit value is
// refused.
TEST_F(SetTest, TimeIsCheckedAndAnnouncedNotStored) {
    EXPECT_EQ(set(0, 1004, Params().u32(1, 0xFFFFFFFF), 0, 50), 16u);
    EXPECT_EQ(set(0, 1004, Params().u32(1, 1234), 0, 50), 0u);
    ASSERT_EQ(updatesFor(1004, 0), 1);
    EXPECT_EQ(readParams(updates().at(0)).at(0).be(0, 4), 1234u);
}

TEST_F(SetTest, PagingNeedsItsModuleAndClampsItsRequest) {
    properties_setHost(nullptr); // no paging module
    EXPECT_EQ(set(addr(ZONE, 34, 0, 0), 11000, Params().u8(1, 1), 0, 40), 256u);
    properties_setHost(&host);
    // Mode 7 and zone 0x40 are both out of range. Unforced, the request is refused and never
    // reaches the host, which is why a single paging request is counted below.
    EXPECT_EQ(set(addr(ZONE, 34, 0, 0), 11000, Params().u8(1, 7).arr32(5, {0x20000040}), 0, 40), 16u);
    EXPECT_EQ(set(addr(ZONE, 34, 0, 0), 11000, Params().u8(1, 7).arr32(5, {0x20000040}), 1, 40), 0u);
    ASSERT_EQ(host.pagingRequests.size(), 1u);
    EXPECT_EQ(host.pagingRequests[0].mode, 2);
    // Forced, mode 7 becomes 2 and the zone becomes 0x1F, the highest zone index that the limit
    // allows.
    EXPECT_EQ(host.pagingRequests[0].zones[0], 0x2000001Fu);
    // Drops the update of the paging request, so that at(0) below reads the one for code 11007.
    host.sent.clear();
    EXPECT_EQ(set(addr(ZONE, 34, 0, 0), 11007, Params().u32(5, 0x12345678), 0, 50), 16u);
    EXPECT_EQ(set(addr(ZONE, 34, 0, 0), 11007, Params().u32(5, 0x12345678), 1, 50), 0u);
    EXPECT_EQ(readParams(updates().at(0)).at(4).be(0, 4), 0u) << "an unknown device type becomes 0";
}

TEST_F(SetTest, FullVoiceFileSettingsFillTheRecordExactly) {
    const prop_address_t a = addr(ZONE, 50, 0, 7);
    std::vector<uint8_t> files(100, 1);
    std::vector<uint8_t> sources, levels, triggers;
    // Each round adds a 4-byte source, a 2-byte level and a 4-byte trigger. 0xFC18 is -1000, and i
    // % 24 keeps the trigger index between 0 and 23, since 24 is off the list.
    for (int i = 0; i < 100; ++i) {
        sources.insert(sources.end(), {0x4A, 0, 0, 1});
        levels.insert(levels.end(), {0xFC, 0x18});
        triggers.insert(triggers.end(), {0x06, 0, 0, uint8_t(i % 24)});
    }
    const Params full = Params().raw(0, 1, files).raw(0, 2, sources).raw(0, 3, levels).raw(0, 4, triggers);
    // The files take 100 bytes, the sources 400, the levels 200 and the triggers 400, and four
    // parameter headers of 4 bytes bring the total to 1116. The update must have the same length
    // as the request.
    ASSERT_EQ(full.bytes.size(), 1116u);
    EXPECT_EQ(set(a, 6603, full, 0, 40), 0u);
    EXPECT_EQ(store->zone[7].voiceFileSettings.triggersCount, 100);
    ASSERT_EQ(updatesFor(6603, a), 1);
    EXPECT_EQ(updates().at(0).paramListLen, 1116);

    // A level off its step is refused, or moved down onto it when forced.
    levels[1] = 0x19;
    EXPECT_EQ(set(a, 6603, Params().raw(0, 3, levels), 0, 40), 16u);
    EXPECT_EQ(set(a, 6603, Params().raw(0, 3, levels), 1, 40), 0u);
    EXPECT_EQ(store->zone[7].voiceFileSettings.levels[0], -1000);
}

// Measured values change often and are not settings, so they are stored without asking for a save,
// while a new pincode asks for exactly one.
TEST_F(SetTest, WhichChangesArmTheSettingsSave) {
    EXPECT_EQ(set(addr(0x01, 44, 0, 1), 1003, Params().u8(1, 42), 0, 50), 0u);
    EXPECT_EQ(set(addr(GPIO, 150, 0, 1), 3001, Params().u8(1, 1).u32(2, 77), 0, 40), 0u);
    EXPECT_EQ(store->device.load[1], 42);
    EXPECT_EQ(store->gpio[1].gpiValue.value, 77);
    EXPECT_EQ(Recorder::saves, 0) << "load and input values are no reason to save";

    EXPECT_EQ(set(0, 1007, Params().raw(0, 1, {0, 0, 0, 0}), 0, 40), 0u);
    EXPECT_EQ(Recorder::saves, 1);
    prop_hwApply = false; // settings replay: values land, nothing is marked
    // The digit is stored, but the save count stays at 1 because a replay must not mark the
    // settings as changed again.
    EXPECT_EQ(set(0, 1007, Params().raw(0, 1, {1, 1, 1, 1}), 1, 50), 0u);
    EXPECT_EQ(store->device.pincode.digits[0], 1);
    EXPECT_EQ(Recorder::saves, 1);
    prop_hwApply = true;
}

// Applying a snapshot is checked in stages: the host must be there, then text and level must pass,
// then the host checks the file and starts a thread for it. The stage that fails determines the
// result.
TEST_F(SetTest, ApplySnapshot) {
    properties_setHost(nullptr); // no snapshot module
    EXPECT_EQ(set(0, 18200, Params().str(1, "settings/snapshots/a.snapshot"), 0, 10), 256u);
    properties_setHost(&host);
    EXPECT_EQ(set(0, 18200, Params().str(1, "short"), 0, 10), 16u);
    // Level 10 is the lowest that may apply a snapshot, so level 9 is refused with 128.
    EXPECT_EQ(set(0, 18200, Params().str(1, "settings/snapshots/a.snapshot"), 0, 9), 128u);

    EXPECT_EQ(set(0, 18200, Params().str(1, "settings/snapshots/a.snapshot"), 0, 10), 0u);
    EXPECT_EQ(host.checkedSnapshot, "settings/snapshots/a.snapshot");
    EXPECT_EQ(host.startedThread, "Handle snapshot");
    EXPECT_EQ(host.snapshotLevel, 10u); // the replay runs at the requester's level
    ASSERT_EQ(updatesFor(18200, 0), 1);
    // The path has 29 characters, and the update adds the closing NUL to make 30.
    EXPECT_EQ(readParams(updates().at(0)).at(0).text(), std::string("settings/snapshots/a.snapshot", 30));

    // A file with a header only: answered, nothing applied.
    host.startedThread.clear();
    // The check result 32 is turned into success: the requester is answered, but no thread starts.
    // Other results, such as 2 below, are returned unchanged.
    host.snapshotCheckResult = 32;
    EXPECT_EQ(set(0, 18200, Params().str(1, "settings/snapshots/b.snapshot"), 0, 10), 0u);
    EXPECT_TRUE(host.startedThread.empty());
    EXPECT_EQ(updatesFor(18200, 0), 2);
    host.snapshotCheckResult = 2;
    EXPECT_EQ(set(0, 18200, Params().str(1, "settings/snapshots/c.snapshot"), 0, 10), 2u);
    host.snapshotCheckResult = 0;
    host.snapshotCanStart = false;
    // The file passed its check but the thread could not start, which is reported as 1024.
    EXPECT_EQ(set(0, 18200, Params().str(1, "settings/snapshots/d.snapshot"), 0, 10), 1024u);
    host.snapshotCanStart = true;
}

TEST_F(SetTest, MalformedParameterListsChangeNothing) {
    struct Bad {
        const char *name;
        prop_address_t address;
        uint16_t code;
        Params params;
        uint32_t result;
    };
    const prop_address_t volume = addr(ZONE, M_VOLUME, 0, 0);
    // The rows break different parts of the list format: the value size, the array operation, the
    // element size and the index. They are sent unforced at level 49, so the access level plays no
    // part in the results.
    const std::vector<Bad> bad = {
        {"16-bit value of 3 bytes", volume, 6001, Params().raw(0, 1, {1, 2, 3}), 0x10000},
        {"unknown array operation", volume, 6001, Params().raw(3, 1, {0xFC, 0x18}), 2},
        {"mixer array not a multiple", addr(ZONE, M_MIXER, 0, 0), 5000, Params().raw(0, 1, {1, 2, 3}), 0x10000},
        {"indexed element past the count", addr(ZONE, M_SOURCE_MAP, 0, 9), 5002,
         Params().raw(1, 1, {0, 5, 0x44, 0, 0, 1}), 0x10000},
        {"pin digits indexed badly", 0, 1007, Params().raw(1, 1, {0, 1}), 0x10000},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        const auto before = std::make_unique<prop_settings_t>(*store);
        const uint32_t r = set(b.address, b.code, b.params, 0, 49);
        if (b.result != 0) {
            EXPECT_EQ(r, b.result);
            EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
        }
    }

    // A list whose length claims more than the record holds.
    cmd_record_t record{};
    record.address = volume;
    record.code = 6001;
    // The header claims 0x1000 or 4096 data bytes, but a single one follows, so the reader has to
    // compare the claim with what is left of the list.
    const uint8_t list[] = {0, 1, 0x10, 0x00, 0xFC};
    std::memcpy(record.paramList, list, sizeof list);
    record.paramListLen = sizeof list;
    cmd_sendData_t sd = newSendData();
    cmd_msgBegin(&sd, store.get());
    EXPECT_EQ(properties_handleSetRequest(&record, store.get(), 0, 10, &sd), 0x10000u);
    // Now the length of the list itself is too large, and it must be refused before the parameters
    // are read.
    record.paramListLen = 2000; // more than a record can hold
    EXPECT_EQ(properties_handleSetRequest(&record, store.get(), 0, 10, &sd), 0x10000u);
    properties_sendDataEnd(&sd);

    // An unknown tag is no field: the stored value stays and is answered.
    const auto before = std::make_unique<prop_settings_t>(*store);
    // Tag 9 belongs to no field of a volume, so the request behaves like an empty one: result 0
    // and an answer with the stored value.
    EXPECT_EQ(set(volume, 6001, Params().u16(9, -100)), 0u);
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
    EXPECT_EQ(updatesFor(6001, volume), 1);

    // Elements beyond an array's capacity are dropped.
    std::vector<int32_t> gains(17, -100);
    // The 17th gain differs from the others, so gain 15 would show if it had been written over the
    // last slot.
    gains[16] = 0;
    EXPECT_EQ(set(addr(ZONE, M_MIXER, 0, 0), 5000, Params().arr16(1, gains)), 0u);
    EXPECT_EQ(store->zone[0].mixer.count, 16);
    EXPECT_EQ(store->zone[0].mixer.gains[15], -100);

    // Strings without a NUL and over-long ones are cut to their field.
    EXPECT_EQ(set(addr(ZONE, 0, 0, 1), 7, Params().raw(0, 1, std::vector<uint8_t>(80, 'z')), 1, 40), 0u);
    EXPECT_EQ(strnlen(store->zone[1].name.name, sizeof store->zone[1].name.name), 31u);
}

} // namespace

namespace {

// Every stored property of a default store: its default passes its own limits,
// every field has a limit entry, and a SET of the stored value answers it.
TEST_F(SetTest, EveryPropertyTakesItsOwnDefault) {
    size_t properties = 0;
    prop::forEachProperty(
        properties_modelF, [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
            ++properties;
            const prop::ValueType *vt = prop::findValueType(properties_modelF, code);
            // A failed ASSERT returns from the lambda and not from the test, so the walk goes on
            // with the next property.
            ASSERT_NE(vt, nullptr);
            // A limit entry is needed for each field, so a field added to a type without one fails
            // here. Links are left out of this comparison.
            if (code != 10005) {
                EXPECT_EQ(propmodel::set::limitsOf(code, address).size, vt->fieldCount) << code;
            }
            // Cleared for each property, so the count below belongs to this one request.
            host.sent.clear();
            const uint32_t r = set(address, code, Params(), 0, 50);
            EXPECT_EQ(r, 0u) << code << " at " << std::hex << address;
            // The pincode is the one exception, since it is never announced; the others answer
            // exactly once.
            EXPECT_EQ(updatesFor(code, address), code == 1007 ? 0 : 1) << code << " at " << std::hex << address;
        });
    EXPECT_EQ(properties, 8468u);
    // The recorded calls are never cleared during the walk, so this covers all 8468 requests:
    // setting a value that is already stored must not touch the hardware.
    EXPECT_TRUE(Recorder::calls.empty());
}

} // namespace
