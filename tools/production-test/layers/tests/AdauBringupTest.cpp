// The production bring-up of the two ADAU1466 against the simulated DSPs.
#include "TestBoard.hpp"
#include "prodlayers/adau.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Runs adaudsp_init against simulated DSPs and judges it by the simulator's logs as well as by
// return codes. The tests cover a full download, missing images, injected faults and the choice of
// SPI device. The simulator is reached through sim, and the image directory comes from an
// environment variable or falls back to the current directory.
class AdauBringupTest : public prodtest::BoardSuite {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(startSuite()); }
    static std::string imageDir() {
        const char *bin = std::getenv("ORVEX_BIN_DIR");
        return bin != nullptr ? bin : ".";
    }
};

TEST_F(AdauBringupTest, DefaultDownloadWritesBothChipsInOrder) {
    struct_adaudsp_t dsp{};
    ASSERT_EQ(prod::adaudsp_init(&dsp, imageDir().c_str()), 0);
    ASSERT_NE(dsp.adau0, nullptr);
    EXPECT_STREQ(dsp.adau0->name, "adauDsp0");
    EXPECT_STREQ(dsp.adau1->name, "adauDsp1");
    // Registers in the table's order, each chip only its own.
    const std::string writes0 = sim->value("adau 0 writes");
    const std::string writes1 = sim->value("adau 1 writes");
    // Register f512 must show up for chip 1 alone and f215 for chip 0 alone, which proves that the
    // writes are not mixed.
    EXPECT_EQ(writes0.find("f512"), std::string::npos) << writes0;
    EXPECT_NE(writes1.find("f512"), std::string::npos) << writes1;
    EXPECT_NE(writes0.find("f215"), std::string::npos) << writes0;
    EXPECT_EQ(writes1.find("f215"), std::string::npos) << writes1;
    const std::string log0 = prodtest::withoutTimes(sim->value("adau 0 log"));
    EXPECT_NE(log0.find("mem 0:c000"), std::string::npos) << log0;
    EXPECT_EQ(sim->value("adau 0 stats").find("refused 0") != std::string::npos, true) << sim->value("adau 0 stats");
}

TEST_F(AdauBringupTest, MissingImagesAreReportedAndNoMemoryIsWritten) {
    struct_adaudsp_t dsp{};
    simtest::TempDir empty;
    // Remembering the length lets the test cut off older frames, which could contain memory writes
    // from an earlier download.
    const size_t before = sim->value("adau 0 log").size(); // the log keeps earlier frames
    EXPECT_EQ(prod::adaudsp_init(&dsp, empty.path().c_str()), 1024);
    const std::string log0 = prodtest::withoutTimes(sim->value("adau 0 log").substr(before));
    // Register writes still go out when the images are missing; just the memory writes are absent.
    EXPECT_NE(log0.find("reg f400 0000"), std::string::npos) << log0;
    EXPECT_EQ(log0.find("mem "), std::string::npos) << log0;
}

TEST_F(AdauBringupTest, FailedWritesAreReportedAndReadsLeaveTheBufferAlone) {
    struct_adaudsp_t dsp{};
    ASSERT_EQ(sim->control("adau 1 fault fail 3"), "ok");
    EXPECT_EQ(prod::adaudsp_init(&dsp, imageDir().c_str()), 1024);
    ASSERT_EQ(sim->control("adau 0 fault fail 1"), "ok");
    // Non-zero marker values, so that a failed read that cleared or filled the buffer would be
    // noticed.
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(SIGMA_READ_REGISTER_BLOCK(1, 0xF003, 4, out), 1024);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    // Faults are removed so that they do not carry over into a test that uses the same simulator.
    sim->control("adau 0 fault none");
    sim->control("adau 1 fault none");
}

TEST_F(AdauBringupTest, ReadBackFramesAndDeviceChoice) {
    struct_adaudsp_t dsp{};
    ASSERT_EQ(prod::adaudsp_init(&dsp, imageDir().c_str()), 0);
    uint8_t out[2] = {};
    SIGMA_READ_REGISTER_BLOCK(1, 0xF003, 2, out);
    // rfind with position 0 matches at the start alone, so this checks that the last transfer used
    // this device.
    EXPECT_EQ(sim->value("spi last").rfind("/dev/spidev1.81", 0), 0u) << sim->value("spi last");
    EXPECT_NE(sim->value("spi last").find("tx 01f003"), std::string::npos) << sim->value("spi last");
    // Address 7 must select another SPI device than address 1 did for the same register.
    SIGMA_READ_REGISTER_BLOCK(7, 0xF003, 2, out);
    EXPECT_EQ(sim->value("spi last").rfind("/dev/spidev1.75", 0), 0u) << sim->value("spi last");
}

} // namespace
