// The settings file of the model-U build: a file of model F (records of
// groups and codes model U lacks) is replayed as far as model U has the
// properties; the rest is skipped and reported, nothing else is lost.
#include "SettingsFixture.hpp"

#include <command/cmd_types.hpp>
#include <log/testing/LogCapture.hpp>

namespace {

using namespace settings_test;

constexpr uint32_t addr(uint8_t group, uint8_t member, uint8_t index, uint8_t channel) {
    return uint32_t(group) << 24 | uint32_t(member) << 16 | uint32_t(index) << 8 | channel;
}

TEST_F(SettingsTest, ModelUImageHoldsEveryPropertyOnce) {
    ASSERT_EQ(settings_save(false), 0u);
    const std::vector<Head> file = heads(readFile(sav()));
    ASSERT_FALSE(file.empty());
    size_t gpos = 0, lines = 0;
    for (const Head &h : file) {
        EXPECT_NE(h.address >> 24, uint32_t(eCmd_channelType_GPIO)) << std::hex << h.address;
        EXPECT_NE(h.address >> 24, uint32_t(eCmd_channelType_INPUT_FLEX)) << std::hex << h.address;
        gpos += h.code == eCmd_code_GPO_ENABLE;
        lines += h.code == eCmd_code_VOLUME && h.address >> 24 == eCmd_channelType_INPUT_LINE;
    }
    EXPECT_EQ(gpos, 12u);
    EXPECT_EQ(lines, 12u);
}

TEST_F(SettingsTest, ModelFRecordsAreSkippedAndTheRestIsReplayed) {
    orvex::log::testing::LogCapture log;
    const uint32_t zoneVolume = addr(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 1);
    const uint32_t line12 = addr(eCmd_channelType_INPUT_LINE, eCmd_memberType_VOLUME, 0, 11);
    const uint32_t result = apply({
        Record{addr(eCmd_channelType_GPIO, 0, 0, 5), eCmd_code_GPIO_DIRECTION, {}}.u8(1, 1), // model F's GPIO
        Record{addr(eCmd_channelType_INPUT_FLEX, eCmd_memberType_VOLUME, 0, 0), 6001, {}}.u16(1, uint16_t(-600)),
        Record{zoneVolume, 6001, {}}.u16(1, uint16_t(-1200)),
        Record{addr(eCmd_channelType_INPUT_LINE, eCmd_memberType_VOLUME, 0, 12), 6001, {}}.u16(1, uint16_t(-300)),
        Record{line12, 6001, {}}.u16(1, uint16_t(-700)),
    });
    // Skipping a record is no failure of the file: each one is logged.
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(log.contains("GPIO_DIRECTION (0x06000005) not executed ==> property does not exist (anymore)"));
    EXPECT_TRUE(log.contains("VOLUME (0x470C0000) not executed ==> property does not exist (anymore)"));
    EXPECT_TRUE(log.contains("VOLUME (0x440C000C) not executed ==> property does not exist (anymore)"));
    EXPECT_EQ(properties_settingsStore.zone[1].volume, -1200);
    EXPECT_EQ(properties_settingsStore.inputLine[11].volume, -700);
}

} // namespace
