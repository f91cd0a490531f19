// DACs, ADCs and volume chips against the simulated chips.
#include "converters/converters.hpp"
#include "bsp/bsp_spi.hpp"
#include "daibrd/dai_cmd.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// An empty string yields an empty vector, and a separator at the very end adds no empty entry, so
// results compare directly with an expected list.
std::vector<std::string> split(const std::string &all) {
    std::vector<std::string> out;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find("; ", at);
        out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 2;
    }
    return out;
}

class ConvertersTest : public ::testing::Test {
protected:
    // One simulator serves the whole suite, so chip registers, write lists and faults carry over
    // from test to test. Each test has to clear or set what it depends on.
    static void SetUpTestSuite() { sim = std::make_unique<simtest::SimProcess>(); }
    static void TearDownTestSuite() { sim.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
    }
    std::string ctl(const std::string &line) { return sim->control(line); }
    std::vector<std::string> writes(const std::string &chip) { return split(sim->value(chip + " writes")); }
    // The ASSERT returns from this helper only; the calling test is marked failed but runs on.
    void clearWrites(const std::string &chip) { ASSERT_EQ(ctl(chip + " writes clear"), "ok"); }

    static std::unique_ptr<simtest::SimProcess> sim;
    // A member rather than a static, so each test constructs its own capture.
    simtest::LogCapture log;
};
std::unique_ptr<simtest::SimProcess> ConvertersTest::sim;

TEST_F(ConvertersTest, DacInitialisationWritesTheGoldenList) {
    clearWrites("dac 2");
    // 0xFF stands for an unknown page. It forces a page select before the first register write,
    // which is why the expected list opens with "page 0" whatever ran before.
    BSPSPI_Handler.dacPage[2] = 0xFF;
    ORVEX_Handler_t dac{};
    ASSERT_EQ(ORVEX_Init(&dac, 2, 128), 0);
    EXPECT_EQ(dac.device, 2);
    EXPECT_EQ(dac.isInit, 1);
    // Entries read page:register=value, the value in hex. Register 8 gathers the enabled GPIOs one
    // by one: 02, then 02|04 = 06, 0e and finally 1e.
    const std::vector<std::string> expected = {
        "page 0", "0:2=10", "0:1=11", "0:40=13", "0:4=00", "0:9=00", "0:3=11", "0:41=80", "0:14=30", "0:37=01",
        "0:43=02",
        // GPIO 2, 4, 8, 16: output low, enabled, not inverted, register-controlled
        "0:86=00", "0:8=02", "0:87=00", "0:81=02", "0:86=00", "0:8=06", "0:87=00", "0:82=02", "0:86=00", "0:8=0e",
        "0:87=00", "0:83=02", "0:86=00", "0:8=1e", "0:87=00", "0:84=02", "0:65=04", "0:61=30", "0:62=30",
        // both channels -6 dB analog gain, then unmute
        "page 1", "1:2=10", "1:2=11", "page 0", "0:3=00"};
    EXPECT_EQ(writes("dac 2"), expected);
    EXPECT_TRUE(log.contains("PCM512X Reset Chip [2]"));
}

TEST_F(ConvertersTest, FailingDacReportsNine) {
    // The count is far larger than the accesses made, so retries cannot succeed. The messages
    // checked below show that the unmute is still attempted after the first step has failed.
    ASSERT_EQ(ctl("dac 3 fault fail 1000"), "ok");
    ORVEX_Handler_t dac{};
    EXPECT_EQ(ORVEX_Init(&dac, 3, 0), 9);
    EXPECT_EQ(dac.isInit, 0);
    EXPECT_TRUE(log.contains("ORVEX_Init_Dac failed.\n"));
    EXPECT_TRUE(log.contains("ORVEX_Init_Dac cannot unmute DAC.\n"));
    EXPECT_TRUE(log.contains("Cannot initialize the DAC's.\n"));
    // The simulator is shared, so a fault left armed would reach later tests that use this chip.
    ASSERT_EQ(ctl("dac 3 fault none"), "ok");
}

TEST_F(ConvertersTest, DacPagesMuteGainAndBadArguments) {
    // The handler is filled in by hand, which keeps initialisation traffic out of the write list.
    ORVEX_Handler_t dac{4, 1, 0, 0};
    clearWrites("dac 4");
    BSPSPI_Handler.dacPage[4] = 0xFF;
    // Two accesses to one page select it once.
    ASSERT_EQ(PCM512X_WriteRegister(4, 20, 0xAA), 1);
    ASSERT_EQ(PCM512X_WriteRegister(4, 21, 0xBB), 1);
    EXPECT_EQ(writes("dac 4"), (std::vector<std::string>{"page 0", "0:20=aa", "0:21=bb"}));

    // Mute and unmute one channel; channel 2 writes nothing.
    ASSERT_EQ(ctl("dac 4 reg 0 3 0"), "ok 0");
    // A last argument of 0 mutes and 1 unmutes. Channel 0 is bit 4 and channel 1 is bit 0 of
    // register 3, so the register goes 0x10 (16), 0x11 (17), then 0x01 once channel 0 is unmuted.
    EXPECT_EQ(ORVEX_MuteChannel(&dac, 0, 0), 0);
    EXPECT_EQ(ctl("dac 4 reg 0 3"), "ok 16");
    EXPECT_EQ(ORVEX_MuteChannel(&dac, 1, 0), 0);
    EXPECT_EQ(ctl("dac 4 reg 0 3"), "ok 17");
    EXPECT_EQ(ORVEX_MuteChannel(&dac, 0, 1), 0);
    EXPECT_EQ(ctl("dac 4 reg 0 3"), "ok 1");
    clearWrites("dac 4");
    EXPECT_EQ(ORVEX_MuteChannel(&dac, 2, 1), 1);
    EXPECT_EQ(sim->value("dac 4 writes"), "");

    // Analog gain keeps only the two gain bits.
    ASSERT_EQ(ctl("dac 4 reg 1 2 0xEE"), "ok 238");
    EXPECT_EQ(ORVEX_SetGain(4, 1, 1), 0);
    EXPECT_EQ(ctl("dac 4 reg 1 2"), "ok 1");
    EXPECT_EQ(ORVEX_SetGain(4, 0, 1), 0);
    EXPECT_EQ(ctl("dac 4 reg 1 2"), "ok 17");
    EXPECT_EQ(ORVEX_SetGain(4, 1, 0), 0);
    EXPECT_EQ(ctl("dac 4 reg 1 2"), "ok 16");

    // A page outside the four is reported and still tried; the chip refuses it.
    EXPECT_EQ(PCM512X_WriteRegister(4, 2 << 8 | 5, 1), 0);
    EXPECT_TRUE(log.contains("(page == 0) || (page == 1) || (page == 44) || (page == 253)"));
    EXPECT_TRUE(sim->value("dac 4 log").find("refused: page 2") != std::string::npos);
    EXPECT_EQ(BSPSPI_Handler.dacPage[4], 0xFF); // unknown after the failed select
    EXPECT_EQ(PCM512X_WriteRegister(8, 1, 1), 0);
    EXPECT_TRUE(log.contains("deviceNr < ORVEX_MAX_DEVICES"));
    EXPECT_EQ(PCM512X_ConfigGPIO(4, 32), 21);
    EXPECT_TRUE(log.contains("Incorrect GPIO port selected"));
}

TEST_F(ConvertersTest, AdcInitialisationWritesTheGoldenList) {
    clearWrites("adc 1");
    BSPSPI_Handler.adcPage[1] = 0xFF;
    AUADC_Handler_t adc{};
    const uint8_t slots[4] = {4, 5, 6, 7};
    ASSERT_EQ(AUADC_Init(&adc, 1, slots), 0);
    // Delays leave no entry, and a five-byte step shows up as five single-register entries, 0:60
    // to 0:64 for the first. The page appears once because all steps stay on page 0.
    const std::vector<std::string> expected = {
        "page 0",   "0:1=01",  "0:2=81",  "0:7=33",   "0:22=08", "0:108=00", "0:19=01", "0:107=01", "0:33=00",
        "0:116=00", "0:60=80", "0:61=00", "0:62=c9",  "0:63=80", "0:64=00",  "0:65=80", "0:66=00",  "0:67=c9",
        "0:68=80",  "0:69=00", "0:70=80", "0:71=00",  "0:72=c9", "0:73=80",  "0:74=00", "0:75=80",  "0:76=00",
        "0:77=c9",  "0:78=80", "0:79=00", "0:115=f0", "0:11=04", "0:12=05",  "0:13=06", "0:14=07",  "0:117=60"};
    EXPECT_EQ(writes("adc 1"), expected);
    EXPECT_EQ(ctl("adc 1 reg 0 119"), "ok 224"); // running

    // 64 is the first value past the limit of 63, while slot 0 is valid. As hex it would be
    // written as 0:12=40, the entry that must not appear.
    const uint8_t bad[4] = {0, 64, 2, 3};
    clearWrites("adc 1");
    EXPECT_EQ(AUADC_Init(&adc, 1, bad), 3);
    auto w = writes("adc 1");
    EXPECT_EQ(std::count(w.begin(), w.end(), "0:12=40"), 0);

    // The initialisation above set register 116 to 0, so the final value consists of just these
    // two channels' bits.
    EXPECT_EQ(AUADC_EnableChannel(1, 2), 0);
    EXPECT_EQ(AUADC_EnableChannel(1, 4), 0);
    EXPECT_EQ(ctl("adc 1 reg 0 116"), "ok 80"); // 0x40 | 0x10
    // One failure is retried; two are logged and reported.
    ASSERT_EQ(ctl("adc 1 fault fail 1"), "ok");
    EXPECT_EQ(AUADC_EnableChannel(1, 1), 0);
    // Both read attempts fail, so the enable write is not tried and the register keeps its value.
    ASSERT_EQ(ctl("adc 1 fault fail 2"), "ok");
    EXPECT_EQ(AUADC_EnableChannel(1, 1), 1);
    EXPECT_TRUE(log.contains("Spi TLV320adcx140 transmit failure : [0] line: ["));
}

TEST_F(ConvertersTest, VolumeStepCodes) {
    // The code is (31.5 - dB) * 2 cut to a whole number, plus 1 unless that number is 0, held
    // within 0 to 255. For -10 dB: 41.5 * 2 = 83, so 84. For -96 dB: 255 + 1 is held at 255.
    struct Row {
        float dB;
        uint8_t code;
    } rows[] = {
        {-96.0f, 255}, {-95.5f, 255}, {-95.0f, 254}, {31.5f, 0}, {31.0f, 2}, {40.0f, 0}, {-10.0f, 84}, // 83 + 1
        {30.9f, 2}, // 1.2 -> 1, + 1: code 1 never occurs
        {31.4f, 0}, // 0.2 -> 0
    };
    for (const Row &r : rows)
        EXPECT_EQ(AUVOL_StepCode(r.dB), r.code) << r.dB;
}

TEST_F(ConvertersTest, VolumeInitialisationAndInputs) {
    clearWrites("vol");
    AUVOL_Handler_t vol{};
    ASSERT_EQ(AUVOL_Init(&vol, 1), 0);
    // Channels 0 and 2 share input register 0x40, and 1 and 3 share 0x50. The second write to each
    // must repeat the first channel's bits, hence 20 followed by 28.
    EXPECT_EQ(writes("vol"), (std::vector<std::string>{"1:00=ff", "1:40=20", "1:10=ff", "1:50=20", "1:20=ff", "1:40=28",
                                                       "1:30=ff", "1:50=28"}));
    EXPECT_FLOAT_EQ(vol.chan[3].hold_Volume, -95.5f);

    ASSERT_EQ(AUVOL_SetVolume_dB(&vol, 2, -10.0f), 0);
    EXPECT_EQ(ctl("vol reg 1 0x20"), "ok 84");
    EXPECT_FLOAT_EQ(vol.chan[2].hold_Volume, -10.0f);
    // One failed transfer is enough for an error here. The stored volume must stay at the last
    // value the chip accepted, -10 dB, and not take the refused 0 dB.
    ASSERT_EQ(ctl("vol fault fail 1"), "ok");
    EXPECT_EQ(AUVOL_SetVolume_dB(&vol, 2, 0.0f), 1);
    EXPECT_FLOAT_EQ(vol.chan[2].hold_Volume, -10.0f);
    EXPECT_EQ(log.count("NJW1195 Spi transmit failure"), 2u);

    // Input 7 is stored and sent as 0; selector 4 is refused.
    clearWrites("vol");
    // Selectors 1 and 3 share register 0x50. Input 3 gives 0x60, and input 7 stored as 0 adds no
    // bits, so the same byte is sent twice.
    EXPECT_EQ(NJW1195A_Set_Input(3, 1, 3), 0);
    EXPECT_EQ(NJW1195A_Set_Input(3, 3, 7), 0);
    EXPECT_EQ(NJW1195A_Get_Input(3, 3), 0);
    EXPECT_EQ(writes("vol"), (std::vector<std::string>{"3:50=60", "3:50=60"}));
    EXPECT_EQ(NJW1195A_Set_Input(3, 4, 1), 5);
    vol.device = 4;
    EXPECT_EQ(AUVOL_SetVolume_dB(&vol, 0, 0.0f), 1);
    EXPECT_TRUE(log.contains("device < NJW1195A_MAX_DEVICE"));
}

TEST_F(ConvertersTest, ConcurrentPagesOfOneDacStayOnTheirPages) {
    clearWrites("dac 6");
    constexpr int kRounds = 150;
    // Atomic because all three threads add to it.
    std::atomic<int> failures{0};
    // Page 0 gets even values, page 1 odd ones.
    std::thread page0([&] {
        // The parity of a value tells which page it was meant for. i % 128 keeps 2 * i + 1 at 255
        // or less, so the cast to a byte cannot cut it and lose that link; rounds 128 to 149
        // repeat the first values.
        for (int i = 0; i < kRounds; ++i)
            failures += PCM512X_WriteRegister(6, 30, uint8_t(2 * (i % 128))) != 1;
    });
    std::thread page1([&] {
        for (int i = 0; i < kRounds; ++i)
            failures += PCM512X_WriteRegister(6, 1 << 8 | 30, uint8_t(2 * (i % 128) + 1)) != 1;
    });
    // Mixes I/O-board frames into the DAC traffic on the bus. The second byte 9 is the answer
    // length 4 plus 5, as a whole-board read requires.
    std::thread board([&] {
        for (int i = 0; i < kRounds; ++i) {
            uint8_t word[4];
            failures += BSPSPI_DAIBRD_Receive(eDaiCmd_Endianness, 9, word, 4) != 1;
        }
    });
    // The counter and the write list are final only once all three threads have ended.
    page0.join();
    page1.join();
    board.join();
    EXPECT_EQ(failures.load(), 0);
    int seen0 = 0, seen1 = 0;
    for (const std::string &w : writes("dac 6")) {
        // How often the page is selected depends on how the threads interleave, so those entries
        // are not compared.
        if (w.rfind("page", 0) == 0)
            continue;
        const int value = std::stoi(w.substr(w.find('=') + 1), nullptr, 16);
        // Only register 30 on pages 0 and 1 is written, so anything not on page 0 is taken as page
        // 1. An odd value here would mean a write landed on the wrong page.
        if (w.rfind("0:30=", 0) == 0) {
            ++seen0;
            EXPECT_EQ(value % 2, 0) << w;
        } else {
            ++seen1;
            EXPECT_EQ(value % 2, 1) << w;
        }
    }
    // The parity checks alone would pass if writes went missing; the exact counts rule that out.
    EXPECT_EQ(seen0, kRounds);
    EXPECT_EQ(seen1, kRounds);
    const std::string stats = sim->value("spi stats");
    EXPECT_NE(stats.find("violations 0"), std::string::npos) << stats;
}

} // namespace

namespace {

// Whole-dB values against the DAC's register: 0.5 dB steps from +24 dB (0)
// through 0 dB (48) to -103 dB (254), 255 mute below.
TEST(PcmVolumeCode, WholeDbToHalfDbSteps) {
    // The expected code is 48 - 2 * dB held within 0 to 255: -103 gives 254, -104 would give 256
    // and becomes 255, and 25 would give -2 and becomes 0.
    const struct {
        int dB;
        int code;
    } cases[] = {{0, 48},   {24, 0},     {25, 0},     {100, 0},    {1, 46},     {-1, 50},
                 {-10, 68}, {-103, 254}, {-102, 252}, {-104, 255}, {-1000, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dB);
        EXPECT_EQ(PCM512X_Convert_DB_ToRegisterValue(c.dB), c.code);
    }
}

TEST_F(ConvertersTest, DacMuteGainAndGpioReadModifyWrite) {
    // The unknown page makes the next write select page 0. That select is cleared from the list
    // along with the preset, so the mute entries stand alone.
    BSPSPI_Handler.dacPage[5] = 0xFF;
    ASSERT_EQ(PCM512X_WriteRegister(5, 3, 0x01), 1);
    clearWrites("dac 5");
    // The preset 0x01 must survive the first call: 0x01 | 0x10 = 0x11. The second call names both
    // bits and clears them.
    EXPECT_EQ(PCM512X_Mute(5, 0x10, 0), 0);
    EXPECT_EQ(PCM512X_Mute(5, 0x11, 1), 0);
    EXPECT_EQ(writes("dac 5"), (std::vector<std::string>{"0:3=11", "0:3=00"}));

    clearWrites("dac 5");
    EXPECT_EQ(PCM512X_Config_Gain(5, 2, 2), 8); // refused before any traffic
    EXPECT_EQ(sim->value("dac 5 writes"), "");
    // Each call changes one gain bit and keeps the other: 0x10, then 0x11, then 0x01 when channel
    // 0 is switched back.
    EXPECT_EQ(PCM512X_Config_Gain(5, 0, 1), 0);
    EXPECT_EQ(PCM512X_Config_Gain(5, 1, 1), 0);
    EXPECT_EQ(PCM512X_Config_Gain(5, 0, 0), 0);
    EXPECT_EQ(writes("dac 5"), (std::vector<std::string>{"page 1", "1:2=10", "1:2=11", "1:2=01"}));

    clearWrites("dac 5");
    // Presets the top two bits of register 86; the next write to it is 01, so they do not survive
    // the configuration.
    ASSERT_EQ(PCM512X_WriteRegister(5, 86, 0xC0), 1);
    EXPECT_EQ(PCM512X_ConfigGPIO(5, 0x01, 1, 1, 2, 1), 0);
    // Port 0x40 is reported with 21 only after registers 86, 8 and 87 have been written. What is
    // absent is a select write like the 0:80=02 of port 0x01.
    EXPECT_EQ(PCM512X_ConfigGPIO(5, 0x40, 1, 0, 2, 0), 21);
    EXPECT_EQ(writes("dac 5"), (std::vector<std::string>{"page 0", "0:86=c0", "0:86=01", "0:8=01", "0:87=01", "0:80=02",
                                                         "0:86=01", "0:8=41", "0:87=01"}));
}

// A failed page select leaves the page unknown: the next access selects it again.
TEST_F(ConvertersTest, FailedPageSelectIsSentAgain) {
    uint8_t value = 0;
    // With page 0 known as selected, the write to page 1 below must begin with a select, and that
    // is the transfer the single fault hits.
    ASSERT_EQ(PCM512X_ReadRegister(6, 3, &value), 1); // page 0 selected
    clearWrites("dac 6");
    ASSERT_EQ(ctl("dac 6 fault fail 1"), "ok");
    EXPECT_EQ(PCM512X_WriteRegister(6, 0x0102, 0x10), 0);
    EXPECT_EQ(BSPSPI_Handler.dacPage[6], 0xFF);
    EXPECT_EQ(PCM512X_WriteRegister(6, 0x0102, 0x10), 1);
    // The refused select is not in the list, and neither is a register write from the first call:
    // it was not sent to a page that had not been confirmed.
    EXPECT_EQ(writes("dac 6"), (std::vector<std::string>{"page 1", "1:2=10"}));
}

} // namespace
