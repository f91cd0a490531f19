// A library built with a list capacity of 389 bytes: writers, records and the
// iterator all keep to it.

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CapacityTest, TheBuildParameterBoundsEveryList) {
    static_assert(eCmd_paramListMax == 389);
    static_assert(sizeof(cmd_record_t::paramList) == 389);
    cmd_record_t rec{};
    rec.paramListLen = 389 - 8;
    EXPECT_EQ(cmd_listAddI32(rec.paramList, &rec.paramListLen, 1, 5), 0u);
    rec.paramListLen = 389 - 7;
    EXPECT_EQ(cmd_listAddI32(rec.paramList, &rec.paramListLen, 1, 5), static_cast<uint32_t>(eErr_flag_full));

    // A record whose list is longer than this build holds is refused by the iterator.
    std::vector<uint8_t> run(8 + 390, 0);
    run[6] = 390 >> 8;
    run[7] = 390 & 0xFF;
    const uint8_t *cursor = run.data();
    uint32_t remaining = static_cast<uint32_t>(run.size());
    EXPECT_EQ(cmd_readRecord(&cursor, &remaining, &rec), static_cast<uint32_t>(eErr_flag_length));

    // The raw text payload is bounded the same way.
    cmdstr_msg_t msg;
    const std::string line = "#|A|B|C|" + std::string(390, 'p') + "|U|\r\n";
    cmdstr_parseGenerated(&msg, line.data(), line.size());
    EXPECT_EQ(msg.type, static_cast<uint32_t>(eCmdStr_type_invalid));
}

} // namespace
