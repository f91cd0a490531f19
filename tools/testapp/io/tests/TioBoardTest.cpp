// The I/O board's start-up, switches, volume and converter check of the test
// application against the simulated board.
#include "testapp/tapp_context.hpp"
#include "testapp/taudio_converters.hpp"
#include "testapp/texp.hpp"
#include "testapp/tio_board.hpp"
#include "testapp/tio_switches.hpp"

#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test its own simulator process. A test calls the program's functions, then asks the
// simulator over control lines what the simulated chips now hold or were sent. The program's
// context and audio handler are globals that outlive a simulator, so fresh() resets them together
// with the bus and the process.
class TioBoardTest : public ::testing::Test {
protected:
    void SetUp() override { fresh({}); }
    // The bus and the GPIO handles are closed before the process they talk to is ended.
    void TearDown() override {
        BSPSPI_DeInit();
        gpio_closeAll();
        sim.reset();
    }
    // A new simulator (with its arguments) and a closed bus, so page caches
    // and expander images start again.
    void fresh(std::vector<std::string> arguments) {
        // SetUp has already started one simulator, so a test that calls this again for other
        // arguments first has to shut that one down. Without the explicit reset, make_unique would
        // start the new process while the old one still ran, as the assignment destroys the old
        // one only afterwards.
        BSPSPI_DeInit();
        gpio_closeAll();
        sim.reset();
        sim = std::make_unique<simtest::SimProcess>(std::move(arguments));
        // A fatal assertion here leaves only this function. In SetUp it keeps the test body from
        // running, but after a call from within a test the test goes on.
        ASSERT_TRUE(sim->ready());
        tapp_resetContext();
        tio_audio() = AUMAIN_Handler_t{};
    }
    std::string ctl(const std::string &line) { return sim->control(line); }
    // A control request that must succeed (answers "ok" or "ok <value>").
    void must(const std::string &line) { ASSERT_EQ(ctl(line).substr(0, 2), "ok") << line; }
    std::string val(const std::string &line) { return sim->value(line); }
    // Asks for example "dac 3 reg 0 83" (chip, number, page, register) and turns the decimal
    // answer into a number. An answer that is no number makes std::stoi throw, which fails the
    // test.
    int reg(const std::string &chip, int n, int page, int r) {
        return std::stoi(
            val(chip + " " + std::to_string(n) + " reg " + std::to_string(page) + " " + std::to_string(r)));
    }
    // An entry reads page:register=value, with the register in decimal and the value in hex, such
    // as "0:117=60". The separators put round both the log and the entry let only whole entries
    // match; otherwise "0:1=1" would be found inside "0:1=10".
    bool wrote(const std::string &chip, int n, const std::string &entry) {
        const std::string all = "; " + val(chip + " " + std::to_string(n) + " writes") + "; ";
        return all.find("; " + entry + "; ") != std::string::npos;
    }
    int start() { return tio_startBoard(&tapp_context()); }

    std::unique_ptr<simtest::SimProcess> sim;
};

TEST_F(TioBoardTest, StartUpIdentifiesTheBoardAndBringsUpItsConverters) {
    struct Case {
        uint8_t type;
        uint8_t dacFitted; // bit per slot
        uint8_t adcFitted; // bit per ADC
    };
    // Type 1 has all eight DAC slots and four ADCs. Type 2 has slots 4 to 7 (0xF0) and ADCs 0 to 2
    // (0x07).
    for (const Case c : {Case{1, 0xFF, 0x0F}, Case{2, 0xF0, 0x07}}) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        fresh({"--io-board-type", std::to_string(c.type), "--io-hw-version", "2"});
        ASSERT_EQ(ctl("io set fw 0 7 1 9"), "ok");
        // A bit set beforehand lets the comparison below show both that start-up keeps the status
        // it finds and that it adds no flag of its own.
        tapp_context().status = 0x800;
        ASSERT_EQ(start(), 0);

        const tapp_context_t &ctx = tapp_context();
        EXPECT_EQ(std::vector<uint8_t>(ctx.ioFwVersion, ctx.ioFwVersion + 4), (std::vector<uint8_t>{0, 7, 1, 9}));
        EXPECT_EQ(ctx.ioBoardType, c.type);
        EXPECT_EQ(ctx.ioHwVersion, 2);
        EXPECT_EQ(ctx.status, 0x800u) << "a known board adds nothing";

        const AUMAIN_Handler_t &h = tio_audio();
        // The second group of four does not repeat the first: slot 4 begins at 64 and slot 7 comes
        // back to 0.
        const uint8_t offsets[8] = {0, 64, 128, 192, 64, 128, 192, 0};
        for (int s = 0; s < 8; ++s) {
            SCOPED_TRACE("slot " + std::to_string(s));
            const bool fitted = (c.dacFitted >> s) & 1;
            EXPECT_EQ(h.dac[s].isInit, fitted ? 1 : 0);
            if (!fitted) {
                EXPECT_EQ(val("dac " + std::to_string(s) + " writes"), "");
                continue;
            }
            // Bits 0 and 4 are the mute bits; both are set on a slot whose bring-up failed, as the
            // failed-step test shows.
            EXPECT_EQ(reg("dac", s, 0, 3) & 0x11, 0) << "unmuted after its bring-up";
            EXPECT_EQ(reg("dac", s, 0, 41), offsets[s]);
            EXPECT_EQ(reg("dac", s, 0, 81), 2) << "switch pins driven by register";
            EXPECT_EQ(reg("dac", s, 1, 2), 0x11);
            // The write log is searched instead of the register, since a later write could hide an
            // earlier one.
            EXPECT_FALSE(wrote("dac", s, "0:43=02")) << "the device's register 43 is left alone";
        }
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("adc " + std::to_string(k));
            if (!((c.adcFitted >> k) & 1)) {
                // Only two writes of the bring-up are ruled out here, whereas an unfitted DAC slot
                // must have received no write at all.
                EXPECT_FALSE(wrote("adc", k, "0:1=01") || wrote("adc", k, "0:117=60")) << "no bring-up";
                continue;
            }
            EXPECT_TRUE(wrote("adc", k, "0:107=00"));
            // A search for something absent would pass unnoticed if the log used the other letter
            // case, so both spellings are ruled out.
            EXPECT_FALSE(wrote("adc", k, "0:115=f0") || wrote("adc", k, "0:115=F0"));
            EXPECT_EQ(reg("adc", k, 0, 65), 0x80) << "channel configurations on page 0";
            EXPECT_EQ(reg("adc", k, 0, 77), 0xC9);
            // Even ADCs carry 0 to 3 and odd ones 4 to 7, so registers 11 to 14 of ADC 1 hold 4,
            // 5, 6 and 7.
            const int first = k % 2 == 0 ? 0 : 4;
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(reg("adc", k, 0, 11 + ch), first + ch);
            EXPECT_EQ(reg("adc", k, 0, 117), 0x60);
        }
        // Switch banks all outputs with their latches cleared; the model-U
        // board's extra expander likewise.
        for (int a = 0; a < 2; ++a) {
            EXPECT_EQ(val("exp 6 reg " + std::to_string(a) + " 0"), "0");
            EXPECT_EQ(val("exp 6 reg " + std::to_string(a) + " 10"), "0");
        }
        if (c.type == 2) {
            // The two answers are joined as text, so "00" needs both registers to read 0.
            EXPECT_EQ(val("exp 7 reg 4 0") + val("exp 7 reg 4 1"), "00");
        }
        // The ports' set-up: inputs at -10 dB (step code 84), their ADC channels on.
        EXPECT_EQ(val("vol reg 0 0"), "84");
        // The enable bits run down from 0x80 for channel 0, so 0xF0 is all four channels.
        EXPECT_EQ(reg("adc", 0, 0, 116), 0xF0);
        EXPECT_EQ(taudio_checkConverters(&tio_audio()), 0);
    }
}

TEST_F(TioBoardTest, AnUnknownOrSilentBoardIsFlaggedAndItsDacsAreLeftAlone) {
    struct Case {
        const char *name;
        // Sent to the simulator before start-up, to change the board's type or to spoil its next
        // answers.
        std::vector<std::string> control;
        // The type the context must hold afterwards: an unknown number is kept as read, silence
        // leaves 0, and scrambled answers read as 0xA5.
        uint8_t type;
    };
    const Case cases[] = {
        {"type 5", {"io set type 5"}, 5},
        {"no answer", {"io fault fail 3"}, 0},
        {"scrambled answers", {"io fault garbage 3"}, 0xA5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh({});
        for (const std::string &line : c.control)
            ASSERT_EQ(ctl(line), "ok");
        tapp_context().status = 32;
        EXPECT_EQ(start(), 1);
        EXPECT_EQ(tapp_context().ioBoardType, c.type);
        // The bit that was already set stays and 0x400 joins it, giving 0x420.
        EXPECT_EQ(tapp_context().status, 32u | 0x400u);
        if (c.type == 0) {
            EXPECT_EQ(tapp_context().ioHwVersion, 0);
            EXPECT_EQ(tapp_context().ioFwVersion[0] | tapp_context().ioFwVersion[1], 0);
        }
        // Without a known type the handler falls back to the type-1 table, yet start-up leaves its
        // DACs alone.
        EXPECT_EQ(tio_audio().table, &AUMAIN_chan_to_dev_F);
        for (int s = 0; s < 8; ++s) {
            EXPECT_EQ(tio_audio().dac[s].isInit, 0);
            EXPECT_FALSE(wrote("dac", s, "0:1=11")) << "no DAC bring-up, slot " << s;
        }
        // ADC 3 is the telling one, because the type-2 board does not fit it.
        EXPECT_EQ(reg("adc", 3, 0, 117), 0x60) << "the ADCs of the type-1 table are brought up";
    }
}

// Chips that are not there acknowledge nothing on SPI: their writes vanish
// and their reads are zeros. The identification and the check catch it.
TEST_F(TioBoardTest, MissingChipsAreCaughtByTheIdentificationAndTheCheck) {
    fresh({"--without", "ioboard"});
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(tapp_context().ioBoardType, 0);
    EXPECT_EQ(tapp_context().status & 0x400, 0x400u);

    fresh({"--without", "converters"});
    // The result is not of interest here; start-up is run to fill in the handler that the check
    // works on.
    start();
    // With both kinds of converter missing the check answers 15, the DAC result, which hides the
    // ADCs. A copy of the table without DAC slots lets the ADC result, 14, come through.
    AUMAIN_PortTable_t adcsOnly = AUMAIN_chan_to_dev_F;
    for (auto &s : adcsOnly.dacSlot)
        s.present = 0;
    AUMAIN_Handler_t &h = tio_audio();
    EXPECT_EQ(taudio_checkConverters(&h), 15);
    h.table = &adcsOnly;
    EXPECT_EQ(taudio_checkConverters(&h), 14);
    // The handler is global and the edited table is local to this test, so the pointer must not be
    // left on it.
    h.table = &AUMAIN_chan_to_dev_F;
}

TEST_F(TioBoardTest, ADacSlotWithAFailedStepStaysMutedAndNotWorking) {
    // One failed transfer on slot 2 is enough to make the whole start-up return 1, while the
    // neighbouring slot 1 still ends up working and unmuted.
    ASSERT_EQ(ctl("dac 2 fault fail 1"), "ok");
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(tio_audio().dac[2].isInit, 0);
    EXPECT_EQ(reg("dac", 2, 0, 3) & 0x11, 0x11);
    EXPECT_EQ(tio_audio().dac[1].isInit, 1);
    EXPECT_EQ(reg("dac", 1, 0, 3) & 0x11, 0);
}

TEST_F(TioBoardTest, SwitchesOfBothBoards) {
    struct Case {
        const char *name;
        uint8_t type, hw;
        // The mic and pad functions share one signature, so a single loop can run both.
        uint32_t (*op)(uint32_t, uint32_t, uint32_t);
        // Base 93 stands for inputs 0 to 7 and base 101 for inputs 8 to 15; the index is added to
        // that, so base 101 with index 1 is input 9.
        uint32_t base, index, on;
        std::vector<std::string> fault;
        // 0 when the switch was set, 2 for a base that is neither of the two, and 16 when the
        // input has no such switch or the write failed.
        uint32_t result;
        std::string probe; // control request whose answer shows the switch
        std::string shown;
    };
    // The pad rows show the polarity: 254 is 0xFE, where input 0 clears its bit 0 and the other
    // bits stay set, while on hardware 2 input 4 simply sets bit 1 and gives 2.
    const Case cases[] = {
        {"mic of input 0 on a slot DAC pin", 1, 1, tio_setMicGainSwitch, 93, 0, 1, {}, 0, "dac 0 reg 0 86", "4"},
        {"mic of Flex input 9 (slot 4, bit 4)", 1, 1, tio_setMicGainSwitch, 101, 1, 1, {}, 0, "dac 4 reg 0 86", "4"},
        {"mic write fails", 1, 1, tio_setMicGainSwitch, 93, 0, 1, {"dac 0 fault fail 2"}, 16, "dac 0 reg 0 86", "0"},
        {"another base", 1, 1, tio_setMicGainSwitch, 109, 0, 1, {}, 2, "dac 0 reg 0 86", "0"},
        {"input past 15", 1, 1, tio_setMicGainSwitch, 101, 8, 1, {}, 16, "dac 0 reg 0 86", "0"},
        {"mic of input 0 on the model-U expander", 2, 1, tio_setMicGainSwitch, 93, 0, 1, {}, 0, "exp 7 reg 4 20", "64"},
        {"mic of input 12 on model U (no switch)",
         2,
         1,
         tio_setMicGainSwitch,
         101,
         4,
         1,
         {},
         16,
         "exp 7 reg 4 20",
         "0"},
        {"pad on hardware 1 is written inverted", 1, 1, tio_setPadSwitch, 93, 0, 1, {}, 0, "exp 6 reg 0 10", "254"},
        {"pad on hardware 2 is written as it is", 1, 2, tio_setPadSwitch, 93, 4, 1, {}, 0, "exp 6 reg 0 10", "2"},
        {"pad on hardware 0 is not written", 1, 0, tio_setPadSwitch, 101, 0, 1, {}, 16, "exp 6 reg 1 10", "0"},
        {"pad write fails", 1, 2, tio_setPadSwitch, 101, 0, 1, {"exp 6 fault fail 1"}, 16, "exp 6 reg 1 10", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh({"--io-board-type", std::to_string(c.type), "--io-hw-version", std::to_string(c.hw)});
        AUMAIN_Handler_t &h = tio_audio();
        // Table and hardware version are put into the handler directly, so a row needs only the
        // switch set-up and not a whole start-up.
        AUMAIN_SelectTable(&h, c.type);
        h.daiBrd.hwBrdVersion = {c.type, c.hw};
        ASSERT_EQ(AUINPGPIO_Init(&h), 0);
        // The faults come after the set-up, which would otherwise use them up before the switch is
        // written.
        for (const std::string &line : c.fault)
            ASSERT_EQ(ctl(line), "ok");
        EXPECT_EQ(c.op(c.base, c.index, c.on), c.result);
        EXPECT_EQ(val(c.probe), c.shown);
    }
}

TEST_F(TioBoardTest, SlotPinsAndAdcChannels) {
    AUMAIN_SelectTable(&tio_audio(), 1);
    EXPECT_EQ(tio_setSlotChannelMode(3, 8), 0);
    EXPECT_EQ(reg("dac", 3, 0, 83), 2);
    EXPECT_EQ(reg("dac", 3, 0, 8), 8);
    // A mode outside the accepted ones is refused with 21, while a failed transfer below gives 8.
    EXPECT_EQ(tio_setSlotChannelMode(3, 32), 21);
    ASSERT_EQ(ctl("dac 3 fault fail 20"), "ok");
    EXPECT_EQ(tio_setSlotChannelMode(3, 4), 8);
    // Clears whatever is left of the twenty faults.
    ASSERT_EQ(ctl("dac 3 fault none"), "ok");

    // Input 3 is channel 2 of ADC 1: its enable bit is set whether the input
    // is switched on or off; the record follows `on`.
    EXPECT_EQ(tio_setAdcChannel(3, 1), 0);
    EXPECT_EQ(reg("adc", 1, 0, 116), 0x20);
    // The record counts by input number (bit 3), whereas the chip's bit 0x20 follows the channel,
    // 0x80 shifted down by 2.
    EXPECT_EQ(tio_audio().ports.enabled_ports, 1u << 3);
    EXPECT_EQ(tio_setAdcChannel(3, 0), 0);
    EXPECT_EQ(reg("adc", 1, 0, 116), 0x20);
    EXPECT_EQ(tio_audio().ports.enabled_ports, 0u);
    // Inputs run from 0 to 15.
    EXPECT_EQ(tio_setAdcChannel(16, 1), 3);

    // A failed read of the enable register is reported and the record kept.
    ASSERT_EQ(ctl("adc 0 fault fail 2"), "ok");
    EXPECT_EQ(tio_setAdcChannel(0, 1), 1);
    EXPECT_EQ(tio_audio().ports.enabled_ports, 0u);
}

TEST_F(TioBoardTest, PortVolumeWritesTheStepCodeOfItsChannel) {
    AUMAIN_Handler_t &h = tio_audio();
    AUMAIN_SelectTable(&h, 1);
    struct Case {
        uint8_t port;
        float dB;
        int result;
        const char *probe;
        const char *code;
    };
    // Between the ends the code is 2 x (32 - dB): 31.0 gives 2, -10 gives 84 and -95 gives 254.
    // The ends are their own cases, with 31.5 giving 0 and -96 giving 255, the largest value a
    // byte holds.
    const Case cases[] = {
        {0, 31.5f, 0, "vol reg 0 0", "0"},     {0, 31.0f, 0, "vol reg 0 0", "2"},
        {5, -95.0f, 0, "vol reg 0 48", "254"}, {5, -96.0f, 0, "vol reg 0 48", "255"},
        {15, -10.0f, 0, "vol reg 3 48", "84"}, // chip 3, channel 3 (register 0x30)
    };
    for (const Case &c : cases) {
        EXPECT_EQ(taudio_setPortVolume(&h, c.port, c.dB), c.result) << c.dB;
        EXPECT_EQ(val(c.probe), c.code) << c.dB;
    }
    EXPECT_EQ(h.vol[3].chan[3].hold_Volume, -10.0f);
    EXPECT_EQ(taudio_setPortVolume(&h, 16, 0.0f), 3);

    ASSERT_EQ(ctl("vol fault fail 1"), "ok");
    EXPECT_EQ(taudio_setPortVolume(&h, 15, 3.0f), 7);
    EXPECT_EQ(h.vol[3].chan[3].hold_Volume, -10.0f) << "the kept level stays";
    // A chip number past 3 gives the same result as a failed write.
    h.vol[3].device = 4;
    EXPECT_EQ(taudio_setPortVolume(&h, 15, 3.0f), 7);

    AUMAIN_SelectTable(&h, 2);
    EXPECT_EQ(taudio_setPortVolume(&h, 12, 0.0f), 3) << "model U fits no fourth volume chip";
}

TEST_F(TioBoardTest, ConverterCheckReportsAdcsWith14AndDacsWith15) {
    ASSERT_EQ(start(), 0);
    AUMAIN_Handler_t &h = tio_audio();
    struct Case {
        const char *name;
        // Rows with a fault need no undo, because the check itself uses up the counted fault.
        // Changed registers keep their value and have to be put back.
        std::vector<std::string> inject, undo;
        int result;
    };
    // The last row fails one converter of each kind and expects 15, so a DAC fault outranks an ADC
    // fault.
    const Case cases[] = {
        {"all fine", {}, {}, 0},
        {"ADC with latched faults", {"adc 2 reg 0 54 64"}, {"adc 2 reg 0 54 0"}, 14},
        {"ADC asleep", {"adc 1 reg 0 119 128"}, {"adc 1 reg 0 119 224"}, 14},
        {"ADC read fails", {"adc 0 fault fail 1"}, {}, 14},
        {"ADC answers scrambled", {"adc 3 fault garbage 3"}, {}, 14},
        {"DAC in a bad power state", {"dac 6 reg 0 118 12"}, {"dac 6 reg 0 118 5"}, 15},
        {"DAC status block wrong, clocks fine", {"dac 4 reg 0 91 0"}, {"dac 4 reg 0 91 54"}, 15},
        {"DAC read fails", {"dac 0 fault fail 1"}, {}, 15},
        {"DAC answers scrambled", {"dac 1 fault garbage 2"}, {}, 15},
        {"ADC and DAC fail", {"adc 0 fault fail 1", "dac 7 fault fail 1"}, {}, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &line : c.inject)
            must(line);
        EXPECT_EQ(taudio_checkConverters(&h), c.result);
        for (const std::string &line : c.undo)
            must(line);
        // A second check must come back clean, so that no row leaks into the next.
        ASSERT_EQ(taudio_checkConverters(&h), 0) << "back to a sound board";
    }

    // A DAC whose status block ends in a non-zero byte is restarted.
    ASSERT_EQ(ctl("dac 5 writes clear"), "ok");
    must("dac 5 reg 0 95 1");
    EXPECT_EQ(taudio_checkConverters(&h), 15);
    EXPECT_TRUE(wrote("dac", 5, "0:1=10"));
    must("dac 5 reg 0 95 0");

    // A position whose ADC number is out of range fails without touching a chip.
    ASSERT_EQ(ctl("adc 1 log clear"), "ok");
    h.adc[1].device = 4;
    EXPECT_EQ(taudio_checkConverters(&h), 14);
    EXPECT_EQ(val("adc 1 log"), "");
    h.adc[1].device = 1;

    // Nothing fitted: nothing to fail.
    AUMAIN_PortTable_t none = AUMAIN_chan_to_dev_F;
    for (auto &f : none.adcPresent)
        f = 0;
    for (auto &s : none.dacSlot)
        s.present = 0;
    h.table = &none;
    // This fault would show if the check touched DAC 0; since it stays unused, it has to be
    // cleared afterwards.
    ASSERT_EQ(ctl("dac 0 fault fail 5"), "ok");
    EXPECT_EQ(taudio_checkConverters(&h), 0);
    ASSERT_EQ(ctl("dac 0 fault none"), "ok");
    // The empty table is local too, so the global handler goes back to the lasting one.
    h.table = &AUMAIN_chan_to_dev_F;
}

TEST_F(TioBoardTest, ExpanderNamesKeepTheirArgumentsApart) {
    MCP23XX_Handler_t e{};
    // Hardware address 1 on bank 0 (multiplexer 6), hardware addressing on.
    ASSERT_EQ(texp_init(&e, 1, 0, eMCP23XX_dev_x08, true), 0);
    // A set bit in this mask means output, but in the chip's direction register a clear bit does,
    // so 0x00FF reads back as 0.
    ASSERT_EQ(texp_setOutputs(&e, 0x00FF), 0);
    ASSERT_EQ(texp_writeLatch(&e, 0xA5), 0);
    EXPECT_EQ(val("exp 6 reg 1 0"), "0");
    EXPECT_EQ(val("exp 6 reg 1 10"), "165");
    // Both addresses sit behind the same multiplexer position, so only hardware addressing keeps a
    // write from reaching the other expander.
    EXPECT_EQ(val("exp 6 reg 0 10"), "0") << "the other address untouched";
    // Registers 0 to 10, the last being the output latch.
    uint8_t image[11] = {};
    ASSERT_EQ(texp_readRegisters(&e, image, sizeof image), 0);
    EXPECT_EQ(image[10], 0xA5);
    const uint8_t pullUps = 0x0F;
    ASSERT_EQ(texp_writeRegisters(&e, 6, &pullUps, 1), 0);
    EXPECT_EQ(val("exp 6 reg 1 6"), "15");

    ASSERT_EQ(ctl("exp 6 fault fail 1"), "ok");
    EXPECT_EQ(texp_init(&e, 1, 0, eMCP23XX_dev_x08, true), 1);
    EXPECT_EQ(e.registers[0], 0xFF) << "after a failure every pin is an input";
}

} // namespace
