// The production build's converter register calls against the simulated chips:
// encodings, and refusals that send nothing.
#include "TestBoard.hpp"
#include "prodlayers/converters.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Checks the result codes and exact register writes of the converter calls on one simulated board
// shared by the suite. Each check starts from an emptied write log and compares its text
// afterwards, where 0:65=80 means page 0, register 65, hex value 80. A refused call has to return
// its code and leave the log empty.
class ConverterCallsTest : public prodtest::BoardSuite {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startSuite());
        ASSERT_EQ(prod::TLV320ADCX140_Init(), 0);
        ASSERT_EQ(prod::PCM512X_Init(), 0);
    }
    // Reading also clears the log, so each comparison sees just the writes since the previous one.
    std::string writes(const std::string &chip) {
        const std::string w = sim->value(chip + " writes");
        sim->control(chip + " writes clear");
        return w;
    }
};

TEST_F(ConverterCallsTest, EncodingsAndRefusals) {
    uint8_t value = 0;
    prod::TLV320ADCX140_get_reg_inp_chan_enable(2, &value); // selects page 0 once
    // Drops that page select, which would otherwise show up in the first case's log.
    writes("adc 2");
    const struct {
        const char *name;
        // Stored as a function so the call runs inside the loop, between two log reads, and not
        // while the table is built.
        std::function<int()> call;
        int result;
        const char *writes;
    } cases[] = {
        {"channel 1 config", [] { return prod::TLV320ADCX140_channel_config(2, 1, 0x80, 0, 0, 0, 0, 10, 201, 8, 0); },
         0, "0:65=80; 0:66=28; 0:67=c9; 0:68=80; 0:69=00"},
        {"gain 43", [] { return prod::TLV320ADCX140_channel_config(2, 0, 0, 0, 0, 0, 0, 43, 0, 0, 0); }, 2, ""},
        {"calibration 16", [] { return prod::TLV320ADCX140_channel_config(2, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0); }, 2, ""},
        {"channel 4", [] { return prod::TLV320ADCX140_channel_config(2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, 2, ""},
        {"slot 64", [] { return prod::TLV320ADCX140_reg_chan_slot(2, 0, 0, 64); }, 2, ""},
        {"slot 5 of channel 3", [] { return prod::TLV320ADCX140_reg_chan_slot(2, 3, 0x40, 5); }, 0, "0:14=45"},
        {"pdm clock", [] { return prod::TLV320ADCX140_reg_pdm_clock(2, 0xFF); }, 0, "0:31=fc"},
        {"null output", [] { return prod::TLV320ADCX140_get_reg_out_chan_enable(2, nullptr); }, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(writes("adc 2"), c.writes);
    }

    prod::PCM512X_ReadRegister(1, 3, &value);
    writes("dac 1");
    EXPECT_EQ(prod::PCM512X_Config_Volume(1, 2, 48), 8);
    EXPECT_EQ(prod::PCM512X_Config_Volume(1, 1, 48), 0);
    EXPECT_EQ(prod::PCM512X_ConfigDacBCK_FS(1, 0x20, 0x10, 0x01), 0);
    // The refused volume call left no entry. 48 is hex 30, and the three clock arguments are
    // combined: 20, 10 and 01 give 31.
    EXPECT_EQ(writes("dac 1"), "0:62=30; 0:9=31");
    ASSERT_EQ(sim->control("dac 1 fault fail 1"), "ok");
    EXPECT_EQ(prod::PCM512X_EnablePLL(1, 1), 8);
}

} // namespace
