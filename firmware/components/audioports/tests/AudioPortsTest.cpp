// The audio ports against the simulated converters, expanders and I/O board.
#include "audioports/aumain.hpp"
#include "bsp/bsp_spi.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// One line per input port: volume chip/ch, ADC dev/ch/slot, switch kind, DAC
// slot or expander masks (mic, phantom), phantom bit, mic bit, attenuator exp/pin.
std::string row(const AUMAIN_PortTable_t &t, int p) {
    const auto &v = t.vol[p];
    const auto &a = t.adc[p];
    // The switch kind decides which fields are printed. Ports of kind k2 show only their volume
    // channel and attenuator, so their ADC and switch fields are not compared by the rows below.
    const auto &s = t.sw[p];
    char b[160];
    if (s.kind == eAUMAIN_SW_Expander)
        std::snprintf(b, sizeof b, "%d/%d %d/%d/%d k0 %04x,%04x %d/%d", v.chip, v.chan, a.device, a.chan, a.slot,
                      s.micMask, s.phantomMask, s.attnExp, s.attnPin);
    else if (s.kind == eAUMAIN_SW_DacGpio)
        std::snprintf(b, sizeof b, "%d/%d %d/%d/%d k1 %d %d %d %d/%d", v.chip, v.chan, a.device, a.chan, a.slot,
                      s.dacSlot, s.phantomBit, s.micBit, s.attnExp, s.attnPin);
    else
        std::snprintf(b, sizeof b, "%d/%d k2 %d/%d", v.chip, v.chan, s.attnExp, s.attnPin);
    return b;
}

TEST(PortTablesTest, BothBoardsAsSpecifiedByTheHardware) {
    // Port 2, for example, reads "1/0 1/0/4 k1 2 2 4 0/16": volume chip 1 channel 0, ADC 1 channel
    // 0 in TDM slot 4, switches on DAC slot 2 with phantom bit 2 and mic bit 4, attenuator on
    // expander 0 pin 16.
    const char *f[16] = {
        "0/0 0/0/0 k1 0 2 4 0/1",  "0/1 0/2/2 k1 1 2 4 0/4",  "1/0 1/0/4 k1 2 2 4 0/16",  "1/1 1/2/6 k1 3 2 4 0/64",
        "0/2 0/1/1 k1 0 16 8 0/2", "0/3 0/3/3 k1 1 16 8 0/8", "1/2 1/1/5 k1 2 16 8 0/32", "1/3 1/3/7 k1 3 16 8 0/128",
        "2/0 2/0/0 k1 7 2 4 1/1",  "2/1 2/2/2 k1 4 2 4 1/4",  "3/0 3/0/4 k1 5 2 4 1/16",  "3/1 3/2/6 k1 6 2 4 1/64",
        "2/2 2/1/1 k1 7 16 8 1/2", "2/3 2/3/3 k1 4 16 8 1/8", "3/2 3/1/5 k1 5 16 8 1/32", "3/3 3/3/7 k1 6 16 8 1/128"};
    // Kind k0 rows print the mic mask before the phantom mask, while k1 rows print the phantom bit
    // before the mic bit. Ports 12 to 15 have no switch and all name the same attenuator pin,
    // 1/128.
    const char *u[16] = {"0/0 0/0/0 k0 0040,0080 0/1",
                         "0/1 0/2/2 k0 0200,0100 0/4",
                         "1/0 1/0/4 k0 4000,8000 0/16",
                         "1/1 1/2/6 k0 0004,0008 0/64",
                         "2/0 2/0/0 k1 7 2 4 1/1",
                         "2/1 2/2/2 k1 4 2 4 1/4",
                         "0/2 0/1/1 k0 0010,0020 0/2",
                         "0/3 0/3/3 k0 0800,0400 0/8",
                         "1/2 1/1/5 k0 1000,2000 0/32",
                         "1/3 1/3/7 k0 0001,0002 0/128",
                         "2/2 2/1/1 k1 7 16 8 1/2",
                         "2/3 2/3/3 k1 4 16 8 1/8",
                         "3/0 k2 1/128",
                         "3/1 k2 1/128",
                         "3/2 k2 1/128",
                         "3/3 k2 1/128"};
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(row(AUMAIN_chan_to_dev_F, p), f[p]) << "F port " << p;
        EXPECT_EQ(row(AUMAIN_chan_to_dev_U, p), u[p]) << "U port " << p;
        EXPECT_EQ(AUMAIN_chan_to_dev_F.vol[p].port, p);
        EXPECT_EQ(AUMAIN_chan_to_dev_F.adc[p].port, p);
    }
    // DAC columns: 0-7 slots 7, 4, 5, 6 left then right; 8-15 slots 0-3 left then right.
    const int slots[16] = {7, 4, 5, 6, 7, 4, 5, 6, 0, 1, 2, 3, 0, 1, 2, 3};
    // Column 4 must be slot 7, channel (4 % 8) / 4 = 1, and column 12 slot 0, channel 1. Both
    // tables share this mapping, although only slots 4 to 7 are present on model U.
    for (int c = 0; c < 16; ++c) {
        for (const AUMAIN_PortTable_t *t : {&AUMAIN_chan_to_dev_F, &AUMAIN_chan_to_dev_U}) {
            EXPECT_EQ(t->dac[c].slot, slots[c]) << c;
            EXPECT_EQ(t->dac[c].chan, (c % 8) / 4) << c;
        }
    }
    // Indexed by DAC slot, not by column. Slot 7 has offset 0 and slots 4, 5 and 6 have 64, 128
    // and 192, so each group of four DACs covers the same four offsets in column order.
    const int offsetsF[8] = {0, 64, 128, 192, 64, 128, 192, 0};
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(AUMAIN_chan_to_dev_F.dacSlot[s].present, 1);
        EXPECT_EQ(AUMAIN_chan_to_dev_F.dacSlot[s].dataOffset, offsetsF[s]);
        EXPECT_EQ(AUMAIN_chan_to_dev_U.dacSlot[s].present, s >= 4 ? 1 : 0);
        if (s >= 4) {
            EXPECT_EQ(AUMAIN_chan_to_dev_U.dacSlot[s].dataOffset, offsetsF[s]);
        }
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(AUMAIN_chan_to_dev_F.volPresent[i] + AUMAIN_chan_to_dev_F.adcPresent[i], 2);
        // With flags of 0 or 1, a sum of 2 means both chips are fitted. Volume chip 3 and ADC 3
        // are absent on model U, which fits ports 12 to 15 being off in its default setup.
        EXPECT_EQ(AUMAIN_chan_to_dev_U.volPresent[i] + AUMAIN_chan_to_dev_U.adcPresent[i], i < 3 ? 2 : 0);
    }
    // Ports 0 to 15 are inputs and 16 to 23 outputs. The defaults use mode 1 for an input in use,
    // 0 for one that is off and 4 for an output.
    for (int p = 0; p < 24; ++p) {
        EXPECT_EQ(AUMAIN_audio_setup_default_F[p].port, p);
        EXPECT_EQ(AUMAIN_audio_setup_default_F[p].mode, p < 16 ? 1 : 4);
        EXPECT_EQ(AUMAIN_audio_setup_default_U[p].mode, p < 12 ? 1 : p < 16 ? 0 : 4);
    }
}

// One simulator process serves the whole suite, so chip registers can carry values from one test
// into the next. Tests that compare a whole register therefore set it to a known value first.
class AudioPortsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<simtest::SimProcess>(); }
    static void TearDownTestSuite() {
        // The bus is closed while the simulator it talks to is still running.
        BSPSPI_DeInit();
        sim.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
        // A fault that an earlier test armed but did not use up would otherwise hit the first
        // transfer of this one.
        for (const char *chip : {"exp 6", "exp 7", "dac 0", "dac 1", "adc 0", "io", "vol"})
            ASSERT_EQ(ctl(std::string(chip) + " fault none"), "ok");
        board(1, 1);
    }
    // Starts again from an empty handler, so status bits from before the call are gone. Version
    // and table are set before AUINPGPIO_Init, because the expanders it brings up differ between
    // the board types.
    void board(uint8_t type, uint8_t hw) {
        h = AUMAIN_Handler_t{};
        h.daiBrd.hwBrdVersion = {type, hw};
        AUMAIN_SelectTable(&h, type);
        ASSERT_EQ(ctl("io set type " + std::to_string(type)), "ok");
        ASSERT_EQ(AUINPGPIO_Init(&h), 0);
        // The audio_ functions are called without a handler and work on this global, which is a
        // separate copy. A test that changes h afterwards must assign it again before calling
        // them.
        AUMAIN_Handler = h;
    }
    std::string ctl(const std::string &line) { return sim->control(line); }
    // The reply is parsed as decimal. std::stoi throws when the reply does not begin with a
    // number, which gtest reports as a failure of the test.
    int reg(const std::string &line) { return std::stoi(sim->value(line)); }

    static std::unique_ptr<simtest::SimProcess> sim;
    AUMAIN_Handler_t h{};
    simtest::LogCapture log;
};
std::unique_ptr<simtest::SimProcess> AudioPortsTest::sim;

TEST_F(AudioPortsTest, ExpandersComeUpAsOutputs) {
    EXPECT_EQ(reg("exp 6 reg 0 0"), 0); // IODIR of both MCP23S08: outputs
    EXPECT_EQ(reg("exp 6 reg 1 0"), 0);
    EXPECT_EQ(reg("exp 6 reg 1 5"), 0x4C); // hardware addressing on
    // Model F drives its mic and phantom switches through DAC GPIOs, so this expander is present
    // only after selecting board type 2.
    EXPECT_FALSE(h.inpGpio.mic_phantom_hdlr.present);
    board(2, 1);
    EXPECT_TRUE(h.inpGpio.mic_phantom_hdlr.present);
    EXPECT_EQ(reg("exp 7 reg 4 0"), 0);
    EXPECT_EQ(reg("exp 7 reg 4 1"), 0);
    EXPECT_EQ(reg("exp 7 reg 4 10"), 0x44);
    // A two-byte mask is refused.
    EXPECT_EQ(MCP23XX_PinMode(&h.inpGpio.attn6dB_hdlr[0].mcp, 0x0101), 0);
    // The condition needs exactly one byte of the mask to be non-zero. For 0x0101 both negations
    // give 0 and 0 ^ 0 fails, while 0x0001 gives 1 ^ 0 and passes.
    EXPECT_TRUE(log.contains("(!(pin & 0xFF00u)) ^ (!(pin & 0x00FFu))"));
}

TEST_F(AudioPortsTest, AttenuatorFollowsTheHardwareVersion) {
    // Version 1: the pins are inverted on the wire.
    ASSERT_EQ(AUINPGPIO_SetInput6dB(&h, 2, 1), 0); // expander 0, pin 16
    // Register 10 is the output latch of the MCP23S08. With only pin 16 on, the image is 0x10 and
    // the inverted value on the wire 0xEF.
    EXPECT_EQ(reg("exp 6 reg 0 10"), 0xFF & ~16);
    ASSERT_EQ(AUINPGPIO_SetInput6dB(&h, 2, 0), 0);
    EXPECT_EQ(reg("exp 6 reg 0 10"), 0xFF);
    // The bit is expected to be set after a call with value 0, so it does not tell whether the
    // attenuator is switched in.
    EXPECT_EQ(h.ports.inputAttn_6dB & (1u << 2), 1u << 2);
    // Version 2: as is.
    h.daiBrd.hwBrdVersion.HWversion = 2;
    ASSERT_EQ(AUINPGPIO_SetInput6dB(&h, 9, 1), 0); // expander 1, pin 4
    EXPECT_EQ(reg("exp 6 reg 1 10"), 4);
    // Version 0: nothing written, failure, image unchanged.
    h.daiBrd.hwBrdVersion.HWversion = 0;
    // Emptying the write log first makes the empty reply below prove that version 0 sends nothing.
    ASSERT_EQ(ctl("exp 6 writes clear"), "ok");
    EXPECT_EQ(AUINPGPIO_SetInput6dB(&h, 11, 1), 1);
    EXPECT_EQ(sim->value("exp 6 writes"), "");
    // The 4 comes from port 9 above. Port 11 uses pin 64 of the same expander, so a changed image
    // would show 68.
    EXPECT_EQ(h.inpGpio.attn6dB_hdlr[1].status, 4);
}

TEST_F(AudioPortsTest, FailedAttenuatorWriteIsNotCarriedByTheNextPin) {
    // The fault hits one transfer only, so the call for port 4 goes through.
    ASSERT_EQ(ctl("exp 6 fault fail 1"), "ok");
    EXPECT_EQ(AUINPGPIO_SetInput6dB(&h, 0, 1), 1); // pin 1 failed
    EXPECT_EQ(h.ports.inputAttn_6dB & 1u, 0u);
    EXPECT_EQ(AUINPGPIO_SetInput6dB(&h, 4, 1), 0); // pin 2
    // Ports 0 and 4 share expander 0. Had the failed pin 1 stayed in the image, this write would
    // have sent 0xFF & ~3 = 0xFC instead of 0xFD.
    EXPECT_EQ(reg("exp 6 reg 0 10"), 0xFF & ~2);   // pin 1 still off on the board
    EXPECT_EQ(h.inpGpio.attn6dB_hdlr[0].status, 2);
    h.daiBrd.hwBrdVersion.HWversion = 1;
    AUMAIN_Handler = h;
    EXPECT_EQ(audio_setm6dBAtt(93, 1, 1), 0u);
    // The caller gets 16, while the code of the layer below, 1, appears only in the log line.
    EXPECT_EQ(audio_setm6dBAtt(101, 30, 1), 16u);
    EXPECT_TRUE(log.contains("port < eAUMAIN_PORT_MAX"));
    EXPECT_TRUE(log.contains("audio_setm6dBAtt attn -6dB chan 101 stage 0 err 1"));
}

TEST_F(AudioPortsTest, SwitchesMarkTheirPortOnlyWhenTheyTookTheValue) {
    // Model F: DAC GPIO switches.
    ASSERT_EQ(ctl("dac 1 reg 0 86 0"), "ok 0");
    EXPECT_EQ(AUMAIN_SetMicroGain(&h, 1, 1), 0); // DAC slot 1, mic bit 4
    EXPECT_EQ(reg("dac 1 reg 0 86"), 4);
    EXPECT_EQ(AUMAIN_SetPhantom(&h, 5, 1), 0); // DAC slot 1, phantom bit 16
    // 4 + 16 = 20: the phantom write for port 5 must keep the mic bit of port 1, since both ports
    // switch through DAC slot 1.
    EXPECT_EQ(reg("dac 1 reg 0 86"), 20);
    EXPECT_EQ(h.ports.micro_status, 1u << 1);
    ASSERT_EQ(ctl("dac 0 fault fail 1"), "ok");
    EXPECT_EQ(AUMAIN_SetMicroGain(&h, 0, 1), 7);
    EXPECT_EQ(h.ports.micro_status & 1u, 0u);
    ASSERT_EQ(ctl("dac 0 fault fail 1"), "ok");
    EXPECT_EQ(AUMAIN_SetPhantom(&h, 0, 1), 7);
    EXPECT_EQ(h.ports.phantom_status & 1u, 0u);
    // Port 16 is an output and has no microphone switch, so it is refused with 3 rather than the 7
    // of a failed transfer.
    EXPECT_EQ(AUMAIN_SetMicroGain(&h, 16, 1), 3);

    AUMAIN_Handler = h;
    EXPECT_EQ(audio_setMicGain(109, 0, 1), 2u);
    ASSERT_EQ(ctl("dac 2 fault fail 1"), "ok");
    // Channel 93 with index 2 reaches port 2, whose switch sits on DAC slot 2, hence the fault on
    // that DAC.
    EXPECT_EQ(audio_setMicGain(93, 2, 1), 16u);
    EXPECT_TRUE(log.contains("audio_setMicGain Mic Gain chan 93 stage 0 err 7"));

    // Model U: expander switches; port 12 has none.
    board(2, 1);
    EXPECT_EQ(AUMAIN_SetPhantom(&h, 0, 1), 0);
    EXPECT_EQ(AUMAIN_SetMicroGain(&h, 1, 1), 0);
    EXPECT_EQ(reg("exp 7 reg 4 20"), 0x80);     // low byte: phantom of port 0
    EXPECT_EQ(reg("exp 7 reg 4 21"), 0x02);     // high byte: mic of port 1 (0x0200)
    EXPECT_EQ(AUMAIN_SetPhantom(&h, 12, 1), 1); // kind 2: no switch
    // Only bit 0 from the successful call is set; the refused port 12 leaves no mark.
    EXPECT_EQ(h.ports.phantom_status, 1u);
}

TEST_F(AudioPortsTest, FlexDirectionSwitchesRelaysOnTheModelFBoardOnly) {
    AUMAIN_Handler = h;
    ASSERT_EQ(ctl("io set relay 0"), "ok");
    EXPECT_EQ(audio_setFlexDirection(101, 2, 1), 0u);
    // Index 2 drives relay bit 2, value 4, while the same call marks port 10, because channel 101
    // starts at port 8.
    EXPECT_EQ(sim->value("io get relay"), "4");
    EXPECT_EQ(AUMAIN_Handler.ports.enabled_ports & (1u << 10), 1u << 10);
    EXPECT_EQ(audio_setFlexDirection(101, 2, 0), 0u);
    EXPECT_EQ(sim->value("io get relay"), "0");
    // A channel that is not Flex counts as success, so callers need not filter channels first.
    EXPECT_EQ(audio_setFlexDirection(93, 2, 1), 0u); // not a Flex channel
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(audio_setFlexDirection(101, 3, 1), 1024u);
    EXPECT_TRUE(log.contains("audio_setFlexDirection ext flex_direction chan 101 stage 0 err 4"));

    board(2, 2);
    // Cleared after board(), so that the log covers only the call under test.
    ASSERT_EQ(ctl("io log clear"), "ok");
    EXPECT_EQ(audio_setFlexDirection(101, 2, 1), 0u);
    EXPECT_EQ(sim->value("io log"), "");
}

TEST_F(AudioPortsTest, DefaultSetUpRunsEveryEntry) {
    ASSERT_EQ(AUMAIN_DefaultAudioSetup(&h, AUMAIN_audio_setup_default_F), 0);
    // Bits 0 to 23, one for each entry of the table.
    EXPECT_EQ(h.ports.enabled_ports, 0x00FFFFFFu);
    EXPECT_EQ(h.ports.outputDAC_gain, 0xFFu);
    // (31.5 + 10) x 2 = 83, and AUVOL_StepCode moves codes 1 to 254 up by one, which gives 84.
    EXPECT_EQ(reg("vol reg 0 0x00"), 84); // -10 dB on port 0

    // One failing port: 1, and the entries after it still run.
    AUMAIN_Setup_t table[24];
    std::copy(std::begin(AUMAIN_audio_setup_default_F), std::end(AUMAIN_audio_setup_default_F), table);
    // Two failures are needed because a single one would be absorbed by the second attempt.
    ASSERT_EQ(ctl("adc 0 fault fail 2"), "ok"); // port 0's ADC channel, read and retry
    EXPECT_EQ(AUMAIN_DefaultAudioSetup(&h, table), 1);
    EXPECT_TRUE(log.contains("Cannot enable the port: 0\n"));
    // Bit 0 was set by the first run and must be cleared when the port fails in this one.
    EXPECT_EQ(h.ports.enabled_ports, 0x00FFFFFEu);

    // Mode 7 skips the port and gives 3.
    table[5].mode = 7;
    EXPECT_EQ(AUMAIN_DefaultAudioSetup(&h, table), 3);
    EXPECT_EQ(h.ports.enabled_ports & (1u << 5), 0u);
    EXPECT_EQ(h.ports.enabled_ports & (1u << 6), 1u << 6);

    // Model U: ports 12-15 off, no switches there.
    board(2, 1);
    EXPECT_EQ(AUMAIN_DefaultAudioSetup(&h, AUMAIN_audio_setup_default_U), 0);
    // Ports 0 to 11 and 16 to 23; bits 12 to 15 stay clear without counting as an error.
    EXPECT_EQ(h.ports.enabled_ports, 0x00FF0FFFu);
}

TEST_F(AudioPortsTest, PortSetUpRefusesWrongDirections) {
    EXPECT_EQ(AUMAIN_ConfigPort(&h, 3, 1, 0, 0, 0.0f, 0, 0), 3);
    EXPECT_TRUE(log.contains("Port 3, Cannot be set to an output port"));
    EXPECT_EQ(AUMAIN_ConfigPort(&h, 20, 0, 0, 0, 0.0f, 0, 0), 3);
    EXPECT_TRUE(log.contains("Port 20, Cannot be set to an input port"));
    EXPECT_EQ(AUMAIN_ConfigPort(&h, 24, 0, 0, 0, 0.0f, 0, 0), 3);
    EXPECT_TRUE(log.contains("port < eAUMAIN_PORT_MAX"));
    // An output's DAC gain.
    ASSERT_EQ(ctl("dac 7 reg 1 2 0"), "ok 0");
    EXPECT_EQ(AUMAIN_ConfigPort(&h, 20, 1, 0, 0, 0.0f, 0, 1), 0); // column 4: DAC 7 right
    // The right channel is bit 0x01 of the analog gain register; the left one would read 0x10.
    EXPECT_EQ(reg("dac 7 reg 1 2"), 1);
}

} // namespace
