// Defaults as changes: single DEFAULT requests, the walk over every property,
// its idempotence, the results it combines and the access levels it honours.

#include "SetFixture.hpp"

#include "properties/GetRequest.hpp"

namespace {

// Checks how properties return to their defaults, one at a time and in a walk over the whole
// store. A single default travels as a SET of code 6 whose tag 1 names the property code, so it
// takes the same request path as other changes, while walk calls properties_setAllDefault directly
// with its own send context. Tests disturb the fixture's default store, run the default and then
// compare the store, the Recorder and the updates kept by the host.
constexpr uint8_t GPIO = 0x06, ZONE = 0x20, IN_LINE = 0x44, OUT_LINE = 0x64;
constexpr uint8_t M_SETTINGS = 2, M_GAIN = 10, M_VOLUME = 12, M_ANTI_FEEDBACK = 23, M_FILTER = 20, M_VU = 43;

class DefaultsTest : public SetTest {
protected:
    // The address selects the instance and tag 1 the property, so one address can serve several
    // codes. Clamping is off, which lets a wrong pair come back as an error.
    uint32_t defaultOf(prop_address_t address, uint16_t code, uint32_t level = 40) {
        return set(address, 6, Params().u16(1, code), 0, level);
    }
    // The nesting check demands that the walk closes each message level it opens, otherwise its
    // updates would still be held back when it returns.
    uint32_t walk(uint32_t level, uint32_t applyAlways = 0, bool withUpdate = true) {
        cmd_sendData_t sd = newSendData(applyAlways);
        sd.updData.cfg.withUpdate = withUpdate;
        const uint32_t r = properties_setAllDefault(store.get(), level, &sd);
        EXPECT_EQ(sd.updData.nesting, 0u);
        return r;
    }
};

TEST_F(DefaultsTest, SingleDefaults) {
    store->zone[5].volume = -1000;
    EXPECT_EQ(defaultOf(addr(ZONE, M_VOLUME, 0, 5), 6001), 0u);
    EXPECT_EQ(store->zone[5].volume, -9000);
    // The update carries the code of the property that changed, 6001, and not the code 6 of the
    // request.
    EXPECT_EQ(updatesFor(6001, addr(ZONE, M_VOLUME, 0, 5)), 1);

    EXPECT_EQ(defaultOf(addr(OUT_LINE, M_VOLUME, 0, 0), 6001), 16u);

    store->inputLine[3].enable = 0;
    EXPECT_EQ(defaultOf(addr(IN_LINE, M_SETTINGS, 0, 3), 4001), 0u);
    EXPECT_EQ(store->inputLine[3].enable, 1);
    EXPECT_EQ(defaultOf(addr(IN_LINE, M_VOLUME, 0, 3), 4001), 16u);

    store->inputLine[0].antiFeedbackProperties[3] = {999, -20};
    EXPECT_EQ(defaultOf(addr(IN_LINE, M_ANTI_FEEDBACK, 3, 0), 6202, 50), 0u);
    EXPECT_EQ(store->inputLine[0].antiFeedbackProperties[3].frequency, 400);
    EXPECT_EQ(store->inputLine[0].antiFeedbackProperties[3].boost, 0);
    // Index 3 was accepted above and index 12 is refused, so the member index is checked as well
    // as the channel.
    EXPECT_EQ(defaultOf(addr(IN_LINE, M_ANTI_FEEDBACK, 12, 0), 6202, 50), 16u);

    EXPECT_EQ(defaultOf(addr(IN_LINE, M_FILTER, 0, 9), 6200), 1u); // a band, but no such channel
    EXPECT_EQ(set(0, 6, Params(), 0, 40), 16u);                    // code 0
    EXPECT_EQ(defaultOf(0, 1004), 16u);                            // TIME has no default
    EXPECT_EQ(defaultOf(addr(ZONE, M_VU, 0, 0), 10004, 49), 128u);
}

TEST_F(DefaultsTest, PincodeDefaultIsStoredButNeverShown) {
    EXPECT_EQ(defaultOf(addr(GPIO, 0, 0, 0), 1007), 1u);
    const prop_pincode_t factory = store->device.pincode;
    // The replacement digit differs from the factory digit whatever that is: 9 becomes 0, anything
    // else becomes 9.
    store->device.pincode.digits[1] = uint8_t(factory.digits[1] == 9 ? 0 : 9);
    EXPECT_EQ(defaultOf(0, 1007, 39), 128u);
    EXPECT_EQ(defaultOf(0, 1007), 0u);
    EXPECT_EQ(std::memcmp(&store->device.pincode, &factory, sizeof factory), 0);
    EXPECT_TRUE(updates().empty());

    cmd_sendData_t sd = newSendData();
    cmd_record_t get{};
    get.address = 0;
    get.code = 1007;
    EXPECT_EQ(properties_handleGetRequest(&sd, &get, store.get()), 128u);

    prop_pincode_t bad{{1, 2, 3, 0}, 3};
    // The setter is called without serveSetRequest here, so the test opens and closes the message
    // level itself.
    cmd_msgBegin(&sd, store.get());
    EXPECT_EQ(properties_setPincodeDefault(0, &bad, store.get(), 40, &sd), 16u);
    properties_sendDataEnd(&sd);
}

TEST_F(DefaultsTest, WalkOnADefaultStoreChangesNothing) {
    const auto before = std::make_unique<prop_settings_t>(*store);
    EXPECT_EQ(walk(50), 0u);
    EXPECT_TRUE(Recorder::calls.empty());
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
}

TEST_F(DefaultsTest, WalkWithApplyAlwaysReachesEveryPropertyQuietly) {
    EXPECT_EQ(walk(50, 1, false), 0u);
    // 8468 properties; the range records, VERSION, MAC, LOAD, PINCODE and
    // GPI_VALUE (149 in all) are stored by their setters without a callback.
    // Each of the 1158 links is applied for itself and once more as the
    // mirror of its partner.
    const size_t links = size_t(Recorder::count(10005));
    // That makes 2316 link calls, and with the 7161 others 9477 recorded calls in total.
    EXPECT_EQ(links, 2u * 1158u);
    EXPECT_EQ(Recorder::calls.size() - links, 8468u - 149u - 1158u);
    EXPECT_TRUE(updates().empty());
}

TEST_F(DefaultsTest, WalkHonoursTheCallersLevel) {
    store->zone[0].volume = -1000;
    store->zone[0].vuValue = -10;
    store->device.load[0] = 5;
    store->inputLine[0].antiFeedbackProperties[0].frequency = 500;
    // Address 0xFFFFFFFF with code 0xFFFF asks for the walk through an ordinary request.
    // Properties above level 40 are passed over without an error, so the result is still 0.
    EXPECT_EQ(set(0xFFFFFFFF, 6, Params().u16(1, 0xFFFF), 0, 40), 0u);
    EXPECT_EQ(store->zone[0].volume, -9000);
    EXPECT_EQ(updatesFor(6001, addr(ZONE, M_VOLUME, 0, 0)), 1);
    EXPECT_EQ(store->zone[0].vuValue, -10);
    EXPECT_EQ(store->device.load[0], 5);
    EXPECT_EQ(store->inputLine[0].antiFeedbackProperties[0].frequency, 500);

    store->zone[1].volume = -1000;
    EXPECT_EQ(walk(10), 0u);
    EXPECT_EQ(store->zone[1].volume, -9000);
    EXPECT_EQ(store->zone[0].vuValue, -10);
}

TEST_F(DefaultsTest, WalkCombinesFailuresAndGoesOn) {
    store->zone[0].mute = 1;
    store->zone[0].volume = -1000;
    store->zone[9].volume = -1000;
    // failWith is keyed by property code and failAt by address. The walk combines both results bit
    // by bit: 16 | 1024 = 0x410. Zone 9 shows that it carried on after the failures.
    Recorder::failWith[6002] = 16;
    Recorder::failAt[addr(ZONE, M_VOLUME, 0, 0)] = 1024;
    EXPECT_EQ(walk(40), 0x410u);
    EXPECT_EQ(store->zone[9].volume, -9000);
}

TEST_F(DefaultsTest, LinksAreDisabledLastAfterCopyingDefaults) {
    // The links are written straight into the store, so no mirroring has happened yet and the two
    // gains still differ when the walk starts.
    store->inputLine[0].gainLink.enabled = 1;
    store->inputLine[1].gainLink.enabled = 1;
    store->inputLine[0].gain = -1000;
    store->inputLine[1].gain = -2000;
    EXPECT_EQ(walk(50), 0u);
    EXPECT_EQ(store->inputLine[0].gain, 0);
    EXPECT_EQ(store->inputLine[1].gain, 0);
    EXPECT_EQ(store->inputLine[0].gainLink.enabled, 0);
    EXPECT_EQ(store->inputLine[1].gainLink.enabled, 0);
    EXPECT_TRUE(Recorder::called(6000, addr(IN_LINE, M_GAIN, 0, 1)));
}

} // namespace
