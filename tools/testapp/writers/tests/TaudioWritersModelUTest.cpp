// hwtest_u's writers where the model-U build differs from model F: the
// contact group of a priority's trigger, the range of the anti-feedback
// filters, the analog inputs behind the GAIN writer's AGC lookup and the
// contact outputs of the GPO writers (group 0x09, board pins 12..23). DSP
// blocks against the simulated cores in this process; the board against
// vorn-sim with a model-U main board and a type-2 I/O board.
#include "SimDsp.hpp"
#include "testapp/taudio_writers.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tset_file.hpp"

#include "audioports/aumain.hpp"
#include "bsp/bsp_spi.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

void noSave() {}

class TaudioWritersModelU : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        taudio_installWriters(noSave);
    }
    void TearDown() override { tprop_installHardware(nullptr); }
    writertest::SimDsp dsp_;
    simsharc::SharcCores &cores_ = dsp_.cores();
};

// Zone 4, priority slot 2 (block 21, channel 5): words 2 and 7 are 0 only for
// a trigger of the GPI group; model F's GPIO group is an ordinary address.
TEST_F(TaudioWritersModelU, APriorityTriggeredByAGpiHasNoDspTrigger) {
    struct Case {
        uint32_t trigger;
        int32_t word2, word7;
    };
    const Case cases[] = {
        {0x08000005, 0, 0},   // GPI 5
        {0x08000000, 0, 0},   // GPI 0
        {0x440C000B, 1, 104}, // line input 12's DSP channel
        {0x06000005, 1, 5},   // not a contact in model U
    };
    for (const Case &c : cases) {
        tcmd_priority_t stored{}, value{1, c.trigger, 0x48000002, 500, 10, 20, 0};
        cores_.markLog();
        ASSERT_EQ(taudio_applyPriority(0x20010204, &stored, &value, nullptr), 0u) << std::hex << c.trigger;
        EXPECT_EQ(writertest::written(cores_, 21, 5, 1, 2, 1), std::vector<int32_t>{c.word2}) << std::hex << c.trigger;
        EXPECT_EQ(writertest::written(cores_, 21, 5, 1, 7, 1), std::vector<int32_t>{c.word7}) << std::hex << c.trigger;
        EXPECT_EQ(stored.f2, c.trigger);
    }
}

// Line inputs 8..11 exist only in model U (DSP channels 101..104, where model
// F has its Flex inputs); a Flex address or a thirteenth line input has no filter.
TEST_F(TaudioWritersModelU, AntiFeedbackFiltersOfTheTwelveLineInputs) {
    struct Case {
        uint32_t address;
        uint32_t result;
        uint32_t channel;
    };
    const Case cases[] = {
        {0x44170B0B, 0, 104}, // line input 11, filter 11
        {0x44170008, 0, 101}, // line input 8, filter 0
        {0x4A170501, 0, 174}, // OS input 1
        {0x4417000C, 2, 0},   // line input 12
        {0x47170000, 2, 0},   // a Flex input
        {0x44170C00, 2, 0},   // filter 12
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        uint8_t mode = 0, adaptive = 2;
        cores_.markLog();
        ASSERT_EQ(taudio_applyAntiFeedback(c.address, &mode, &adaptive, nullptr), c.result);
        tcmd_antiFeedbackProperties_t stored{}, value{1500, static_cast<uint16_t>(-40)};
        uint8_t *storedMode = nullptr;
        if (c.result == 0) {
            // The stored mode is what the properties writer consults.
            ASSERT_EQ(tprop_antiFeedbackPtr(c.address, &tprop_settings.store, &storedMode), 0u);
            *storedMode = 2;
        }
        cores_.markLog();
        EXPECT_EQ(taudio_applyAntiFeedbackProperties(c.address, &stored, &value, nullptr), c.result);
        if (c.result != 0) {
            EXPECT_TRUE(cores_.logSinceMark().empty());
            EXPECT_EQ(stored.frequency, 0) << "nothing stored";
            continue;
        }
        const uint32_t filter = (c.address >> 8) & 0xFF;
        EXPECT_EQ(writertest::written(cores_, 9, c.channel, 0, 5 + 3 * filter, 2), (std::vector<int32_t>{1500, -40}));
        EXPECT_EQ(stored.frequency, 1500);
        *storedMode = 0;
    }
}

class TaudioBoardWritersModelU : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = std::make_unique<simtest::SimProcess>(
            std::vector<std::string>{"--board-type", "U", "--io-board-type", "2"});
    }
    static void TearDownTestSuite() {
        BSPSPI_DeInit();
        sim.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
        for (const char *line : {"io fault none", "vol fault none", "io set direction 0", "io set output 0"})
            ASSERT_EQ(ctl(line), "ok") << line;
        AUMAIN_Handler = AUMAIN_Handler_t{};
        AUMAIN_Handler.daiBrd.hwBrdVersion = {2, 1};
        AUMAIN_SelectTable(&AUMAIN_Handler, 2);
        ASSERT_EQ(AUINPGPIO_Init(&AUMAIN_Handler), 0);
        tio_setBoardType(2);
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        tprop_settings.ready.store(1);
        taudio_installWriters(noSave);
    }
    void TearDown() override {
        tprop_installHardware(nullptr);
        tprop_settings.ready.store(0);
    }
    std::string ctl(const std::string &line) { return sim->control(line); }
    std::string val(const std::string &line) { return sim->value(line); }

    static std::unique_ptr<simtest::SimProcess> sim;
    writertest::SimDsp dsp_;
};
std::unique_ptr<simtest::SimProcess> TaudioBoardWritersModelU::sim;

// GAIN member 10 reaches the volume chip of line inputs 8..11 too, and only
// while the input's own AGC switch is off.
TEST_F(TaudioBoardWritersModelU, InputGainFollowsTheAgcOfEachOfTheTwelveLineInputs) {
    struct Case {
        uint8_t input;
        uint8_t agc;
        bool written;
    };
    const Case cases[] = {{10, 0, true}, {10, 1, false}, {11, 0, true}, {3, 1, false}, {3, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("line input " + std::to_string(c.input) + " AGC " + std::to_string(c.agc));
        tprop_settings.store.inputLine[c.input].agcNg.f1 = c.agc;
        ASSERT_EQ(ctl("vol writes clear"), "ok");
        int16_t kept = 0, value = 0;
        ASSERT_EQ(taudio_applyGain(0x440A0000u | c.input, &kept, &value, nullptr), 0u);
        EXPECT_EQ(val("vol writes").empty(), !c.written);
        EXPECT_EQ(kept, 0);
    }
}

// GPO_TRIGGER and GPO_TYPE of a contact output (group 0x09): GPO 3 is pin 15.
TEST_F(TaudioBoardWritersModelU, GpoWritersDriveTheUpperPins) {
    ASSERT_EQ(ctl("io set direction " + std::to_string(1u << 15)), "ok");
    tprop_gpo_t &gpo = tprop_settings.store.gpo[3];
    gpo.gpoType = {1, 2000, 0};
    gpo.triggerEnable = 1;
    tcmd_gpoTrigger_t trigger{0, 0, 1};
    ASSERT_EQ(tio_applyGpoTrigger(0x09970003, &gpo.gpoTrigger, &trigger, nullptr), 0u);
    EXPECT_EQ(val("io get outconfig 15"), "2202000000");
    EXPECT_EQ(val("io get output"), std::to_string(1u << 15));

    tcmd_u8U32U32_t type{2, 3000, 0};
    ASSERT_EQ(tio_applyGpoType(0x09980003, &gpo.gpoType, &type, nullptr), 0u);
    EXPECT_EQ(val("io get output"), "0") << "the output went off first";
    EXPECT_EQ(gpo.triggerEnable, 0);
    EXPECT_EQ(val("io get outconfig 15"), "5203000000");

    for (const uint32_t address : {0x09970000u | 12u, 0x06970003u}) {
        tcmd_gpoTrigger_t kept{}, next{0, 0, 1};
        EXPECT_EQ(tio_applyGpoTrigger(address, &kept, &next, nullptr), 1024u) << std::hex << address;
        EXPECT_EQ(kept.f3, 0) << std::hex << address;
    }
}

// The apply-all of a restore (defaults: no file) where model U differs from
// model F. The I/O board sees the 12 GPIs' analog configurations (command
// 37, channels 0..11), then the 12 GPOs' output configurations (35, pins
// 12..23), then one direction read per GPO enable (not yet outputs, and the
// settings not yet ready: nothing else); the DSP's input-stage volume blocks
// go to the 12 line inputs (93..104), never to channels 105..108 (model F's
// Flex inputs 5..8), then the Dante, OS and generator inputs.
TEST_F(TaudioBoardWritersModelU, ApplyAllOrderOnTheModelUBoard) {
    ASSERT_EQ(ctl("io log clear"), "ok");
    dsp_.cores().markLog();
    const std::string missing = sim->root() + "/no-such-saved.bin";
    EXPECT_EQ(tset_restore(missing.c_str()), 0u);
    EXPECT_EQ(tprop_settings.ready.load(), 1u);

    std::vector<std::string> expected;
    for (int n = 0; n < 12; ++n)
        expected.push_back("37 " + std::to_string(n) + " w");
    for (int n = 0; n < 12; ++n)
        expected.push_back("35 " + std::to_string(12 + n) + " w");
    for (int n = 0; n < 12; ++n)
        expected.push_back("30 9 r");
    std::vector<std::string> frames;
    std::istringstream log(val("io log"));
    for (std::string entry; std::getline(log, entry, ';');) {
        std::istringstream in(entry);
        std::string us, cmd, code, second, dir;
        in >> us >> cmd >> code >> second >> dir;
        frames.push_back(code + " " + second + " " + dir);
    }
    EXPECT_EQ(frames, expected);

    std::vector<uint32_t> channels;
    for (const auto &w : dsp_.cores().logSinceMark())
        if (w.type == 12 && w.stage == 0 && (channels.empty() || channels.back() != w.channel))
            channels.push_back(w.channel);
    std::vector<uint32_t> inputs;
    for (uint32_t c = 93; c <= 104; ++c)
        inputs.push_back(c);
    for (uint32_t c = 109; c <= 174; ++c)
        inputs.push_back(c);
    inputs.push_back(181);
    std::vector<uint32_t> twice = inputs; // VOLUME, then MUTE
    twice.insert(twice.end(), inputs.begin(), inputs.end());
    EXPECT_EQ(channels, twice);
}

} // namespace
