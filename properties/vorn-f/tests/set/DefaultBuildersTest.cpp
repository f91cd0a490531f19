// The per-code default builders: each restores its code's factory value at an
// address through the same path as a DEFAULT request.

#include "SetFixture.hpp"

namespace {

constexpr uint8_t ZONE = 0x20, IN_LINE = 0x44;
constexpr uint8_t M_NONE = 0, M_VOLUME = 12;

class DefaultBuildersTest : public SetTest {};

TEST_F(DefaultBuildersTest, EachBuilderRestoresItsCodeAndAnnouncesIt) {
    store->zone[5].volume = -1000;
    std::strcpy(store->inputLine[2].name.name, "Lectern");
    store->device.pincode.digits[0] = 9;
    cmd_sendData_t sd = newSendData();

    EXPECT_EQ(properties_defaultVolume(addr(ZONE, M_VOLUME, 0, 5), store.get(), 40, &sd), 0u);
    EXPECT_EQ(store->zone[5].volume, -9000);
    EXPECT_EQ(updatesFor(6001, addr(ZONE, M_VOLUME, 0, 5)), 1);

    EXPECT_EQ(properties_defaultName(addr(IN_LINE, M_NONE, 0, 2), store.get(), 40, &sd), 0u);
    EXPECT_STREQ(store->inputLine[2].name.name, "Line In3");

    // The PIN code is restored, never announced, and keeps its access level.
    EXPECT_EQ(properties_defaultPincode(0, store.get(), 10, &sd), 128u);
    EXPECT_EQ(store->device.pincode.digits[0], 9);
    EXPECT_EQ(properties_defaultPincode(0, store.get(), 40, &sd), 0u);
    EXPECT_EQ(store->device.pincode.digits[0], 1);
    EXPECT_EQ(updatesFor(1007, 0), 0);
    EXPECT_EQ(sd.updData.nesting, 0u);
}

TEST_F(DefaultBuildersTest, ABuilderRefusesWhatItsCodeHasNoDefaultFor) {
    cmd_sendData_t sd = newSendData();
    // VOLUME has no default outside the input groups and ZONE; a level too
    // low changes nothing.
    EXPECT_EQ(properties_defaultVolume(prop_addressMake(0x64, M_VOLUME, 0, 0), store.get(), 40, &sd), 16u);
    store->zone[0].volume = -10;
    EXPECT_EQ(properties_defaultVolume(addr(ZONE, M_VOLUME, 0, 0), store.get(), 0, &sd), 128u);
    EXPECT_EQ(store->zone[0].volume, -10);
}

} // namespace
