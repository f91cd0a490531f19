// The writers of the analog input stage and the Flex ports against the
// simulated board (converters, volume chips, expanders, I/O board) and the
// simulated DSP.
#include "SimDsp.hpp"
#include "testapp/taudio_writers.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tset_defaults.hpp"

#include "audioports/aumain.hpp"
#include "bsp/bsp_spi.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

// Checks that each writer moves the right hardware switch, returns the right code and stores a
// value only on success. The simulated board is one process shared by the suite, so SetUp brings
// its faults, relays and the global handler and settings back to a known state before each test.
// The simulated DSP is a fixture member and is made anew for each test. Tests call a writer, read
// the board or the DSP log back, then inject a fault and check that the stored value has not
// moved.
std::atomic<int> g_saves{0};
void countSave() {
    ++g_saves;
}

class TaudioBoardWritersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<simtest::SimProcess>(); }
    // The SPI layer is closed while the simulator process is still running.
    static void TearDownTestSuite() {
        BSPSPI_DeInit();
        sim.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
        // Faults live in the shared process, so one left by an earlier test has to be cleared
        // here.
        for (const char *chip : {"exp 6", "exp 7", "dac 0", "dac 1", "dac 2", "io", "vol"})
            ASSERT_EQ(ctl(std::string(chip) + " fault none"), "ok");
        ASSERT_EQ(ctl("io set type 1"), "ok");
        ASSERT_EQ(ctl("io set relay 0"), "ok");
        // The handler is global and keeps pad states between tests. It is zeroed first, then given
        // its board version and table before AUINPGPIO_Init uses it.
        AUMAIN_Handler = AUMAIN_Handler_t{};
        AUMAIN_Handler.daiBrd.hwBrdVersion = {1, 1};
        AUMAIN_SelectTable(&AUMAIN_Handler, 1);
        ASSERT_EQ(AUINPGPIO_Init(&AUMAIN_Handler), 0);
        tio_setBoardType(1);
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        taudio_installWriters(countSave);
        g_saves = 0;
    }
    // Runs before the fixture's members are destroyed, so the hardware hooks are gone before dsp_
    // detaches the mailboxes.
    void TearDown() override { tprop_installHardware(nullptr); }
    std::string ctl(const std::string &line) { return sim->control(line); }
    std::string val(const std::string &line) { return sim->value(line); }
    int reg(const std::string &line) { return std::stoi(sim->value(line)); }
    // The last write the volume chips saw.
    std::string lastVolumeWrite() {
        // Entries are separated by "; ". With a single entry or none there is no separator and the
        // whole text is returned.
        const std::string all = val("vol writes");
        const auto cut = all.rfind("; ");
        return cut == std::string::npos ? all : all.substr(cut + 2);
    }

    static std::unique_ptr<simtest::SimProcess> sim;
    // Its constructor attaches the mailboxes before SetUp runs, and its destructor stops the core
    // thread and detaches them.
    writertest::SimDsp dsp_;
};
std::unique_ptr<simtest::SimProcess> TaudioBoardWritersTest::sim;

// Line input 3 is volume chip 1, channel 1 (register 10 hex).
TEST_F(TaudioBoardWritersTest, InputGainStepCodes) {
    struct Case {
        int16_t gain;
        const char *write;
    };
    // The codes fit 2 * (42 - dB), with the gain in 0.01 dB cut toward zero to whole dB. 4199
    // becomes 41 dB and code 02; 0 becomes 84, which is 54 hex; -8599 becomes -85 dB and code fe.
    // From -8600 on the result would be 256 or more, so it stays at ff.
    const Case cases[] = {
        {4200, "1:10=00"},  {4199, "1:10=02"},  {4100, "1:10=02"},  {0, "1:10=54"},
        {-8500, "1:10=fe"}, {-8599, "1:10=fe"}, {-8600, "1:10=ff"}, {-9000, "1:10=ff"},
    };
    for (const Case &c : cases) {
        int16_t kept = 0, value = c.gain;
        ASSERT_EQ(taudio_applyGain(0x440A0003, &kept, &value, nullptr), 0u) << c.gain;
        EXPECT_EQ(lastVolumeWrite(), c.write) << c.gain;
        EXPECT_EQ(kept, c.gain);
    }
    ASSERT_EQ(ctl("vol fault fail 1"), "ok");
    // kept starts at 7, a value the writer is not asked to store, so any store would show.
    int16_t kept = 7, value = 100;
    EXPECT_EQ(taudio_applyGain(0x440A0003, &kept, &value, nullptr), 16u);
    EXPECT_EQ(kept, 7) << "a failed chip write stores nothing";
}

// Port 0: DAC slot 0's GPIO register 86, microphone bit 4, phantom bit 2;
// its pad is pin 1 of attenuator expander 0 (written inverted on hardware 1).
TEST_F(TaudioBoardWritersTest, SensitivityAndPhantomSwitches) {
    // Starts the register at 0, so the bits read later come from the writers.
    ASSERT_EQ(ctl("dac 0 reg 0 86 0"), "ok 0");
    int16_t kept = 0, value = 4000;
    ASSERT_EQ(taudio_applyGain(0x440B0000, &kept, &value, nullptr), 0u);
    EXPECT_EQ(reg("dac 0 reg 0 86"), 4) << "+40 dB on";
    EXPECT_EQ(AUMAIN_Handler.inpGpio.attn6dB_hdlr[0].status & 1, 0) << "pad off";
    // 34 dB is the 40 dB stage less the 6 dB pad. The microphone bit therefore stays on, as the
    // register read after the refused value shows.
    value = 3400;
    ASSERT_EQ(taudio_applyGain(0x440B0000, &kept, &value, nullptr), 0u);
    EXPECT_EQ(AUMAIN_Handler.inpGpio.attn6dB_hdlr[0].status & 1, 1) << "pad on";
    value = 2000;
    EXPECT_EQ(taudio_applyGain(0x440B0000, &kept, &value, nullptr), 2u);
    EXPECT_EQ(kept, 3400);
    EXPECT_EQ(reg("dac 0 reg 0 86"), 4) << "a refused sensitivity changes no switch";

    uint8_t phantom = 0, on = 1;
    // The writer looks at the input's enable in the settings store, so the same call gives 128
    // here and 0 once it is set.
    tprop_settings.store.inputLine[0].enable = 0;
    EXPECT_EQ(taudio_applyPhantom(0x44000000, &phantom, &on, nullptr), 128u) << "a disabled input";
    tprop_settings.store.inputLine[0].enable = 1;
    ASSERT_EQ(taudio_applyPhantom(0x44000000, &phantom, &on, nullptr), 0u);
    // 6 is the microphone bit 4 plus the phantom bit 2: switching phantom on must not disturb the
    // sensitivity.
    EXPECT_EQ(reg("dac 0 reg 0 86"), 6);
    EXPECT_EQ(phantom, 1);
    ASSERT_EQ(ctl("dac 0 fault fail 1"), "ok");
    uint8_t off = 0;
    EXPECT_EQ(taudio_applyPhantom(0x44000000, &phantom, &off, nullptr), 16u);
    EXPECT_EQ(phantom, 1) << "a failed switch stores nothing";
    EXPECT_EQ(taudio_applyPhantom(0x48000000, &phantom, &off, nullptr), 2u) << "a Dante input";
}

// A Flex port is an input or an output: enabling one side disables the other
// and turns the port's relay.
TEST_F(TaudioBoardWritersTest, FlexEnablesDecideThePortsDirection) {
    // The flag is global, so it is put back to 0 at the end of the test.
    tprop_settings.ready.store(1);
    tprop_settings.store.inputFlex[2].enable = 0;
    tprop_settings.store.outputFlex[2].enable = 0;
    uint8_t on = 1;
    // Limits the check of block 30 to writes made from here on. written() gives INT32_MIN when
    // there were none, so a 1 also proves that the block was sent.
    dsp_.cores().markLog();
    ASSERT_EQ(taudio_applyEnable(0x67020002, &tprop_settings.store.outputFlex[2].enable, &on, nullptr), 0u);
    // The relay value is a bit mask: port 2 is 1 << 2 = 4.
    EXPECT_EQ(val("io get relay"), "4");
    EXPECT_EQ(tprop_settings.store.outputFlex[2].enable, 1);
    EXPECT_EQ(writertest::written(dsp_.cores(), 30, 103, 2, 1, 1), std::vector<int32_t>{1}) << "output settings";

    // Starts with the output side on, so this one call has to clear the relay bit, switch the
    // output's enable off and store the input's.
    ASSERT_EQ(taudio_applyEnable(0x47020002, &tprop_settings.store.inputFlex[2].enable, &on, nullptr), 0u);
    EXPECT_EQ(val("io get relay"), "0");
    EXPECT_EQ(tprop_settings.store.outputFlex[2].enable, 0) << "the output side went off";
    EXPECT_EQ(tprop_settings.store.inputFlex[2].enable, 1);

    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    // The output's enable is 0 since the input took the port, so a 1 afterwards would mean the
    // value was stored despite the failed relay.
    EXPECT_EQ(taudio_applyEnable(0x67020002, &tprop_settings.store.outputFlex[2].enable, &on, nullptr), 1024u);
    EXPECT_EQ(tprop_settings.store.outputFlex[2].enable, 0) << "a relay that did not turn stores nothing";
    tprop_settings.ready.store(0);
}

} // namespace
