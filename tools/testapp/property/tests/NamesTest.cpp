// The test applications' own device-type table.

#include <testapp/tcmd_deviceTypeName.hpp>

#include <command/cmd_types.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the lookup from device-type code to name against expected pairs, then the size and order
// of the code array behind it. A code the table lacks must come back as the text "unknown enum",
// so the result can always be printed in these cases.
TEST(TcmdDeviceTypeName, KnownAndUnknownCodes) {
    const struct {
        uint32_t code;
        const char *name;
    } cases[] = {
        {0, "ALL"},
        {0x1160401, "VORN_F"},
        {0x1160402, "VORN_U"},
        {0x1160400, "VORN"},
        {5, "unknown enum"},
        {0xFFAAAAAC, "TEST_DEVICE_LEGACY"},
        // Rows of this table that the device's differs in.
        {0x820801, "CAPL_Sxx"},
        {0x820803, "CAPL2"},
        {0x820804, "CAPL_Txx"},
        {0x820805, "CAPL3"},
        {eCmd_deviceType_MORV_Txx_MODB1, "unknown enum"},
        {eCmd_deviceType_ZARN1_MODA1, "unknown enum"},
        {eCmd_deviceType_TALVO, "unknown enum"},
        // No masking of the index part.
        {0x1160401 | 0x100, "unknown enum"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // Wrapping the result in std::string compares the characters; two char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(tcmd_deviceTypeName(c.code)), c.name);
    }
}

TEST(TcmdDeviceTypeName, SeventyFourAscendingCodes) {
    ASSERT_EQ(tcmd_deviceTypeCount, 74u);
    for (uint32_t i = 1; i < tcmd_deviceTypeCount; ++i) {
        // Strictly less also rules out a duplicate code, not just a wrong order.
        EXPECT_LT(tcmd_deviceTypeCodes[i - 1], tcmd_deviceTypeCodes[i]) << i;
    }
}

} // namespace
