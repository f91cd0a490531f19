// The ADAU1466 download and channels against the simulated chips.
#include "adau/adau1466.hpp"
#include "hal/gpio.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs the download and channel code against a simulator process and checks what reached the
// simulated chips: register values, memory checksums and the log of memory writes. The fixture
// queries the simulator with text lines and captures log messages, and it closes the GPIO lines
// before and after a test, and the DSP handles after it, because they outlive a fixture. Expected
// contents come from the image files in the folder named by ORVEX_BIN_DIR, or the current folder
// when that is unset.
std::string binDir() {
    const char *dir = std::getenv("ORVEX_BIN_DIR");
    return dir ? dir : ".";
}

std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// 32-bit FNV-1a, which takes the xor before the multiplication; the order matters because the
// result is compared with the simulator's own checksum.
uint32_t fnv(const std::vector<uint8_t> &bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

class AdauTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        gpio_closeAll();
    }
    void TearDown() override {
        adaudsp_close();
        gpio_closeAll();
    }
    std::string val(const std::string &line) { return sim.value(line); }
    // Splits the chip's log at "; " and keeps what follows "mem " in an entry, so "mem 0:1000 512"
    // gives "0:1000 512". Entries without "mem " are dropped.
    std::vector<std::string> memoryWrites(int chip) {
        std::vector<std::string> out;
        const std::string all = val("adau " + std::to_string(chip) + " log");
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find("; ", at);
            std::string e = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            auto mem = e.find("mem ");
            if (mem != std::string::npos)
                out.push_back(e.substr(mem + 4));
            // The last entry has no separator after it, so a failed search ends the loop.
            at = end == std::string::npos ? all.size() : end + 2;
        }
        return out;
    }

    simtest::SimProcess sim;
    simtest::LogCapture log;
};

TEST_F(AdauTest, DownloadWritesBothChipsAndEnablesTheChannels) {
    ASSERT_EQ(adaudsp_setup(binDir().c_str()), 0);
    // This register has a separate table step for each chip, so the two values show that the chip
    // mask is obeyed.
    EXPECT_EQ(val("adau 0 reg 0xF204"), std::to_string(0x2752));
    EXPECT_EQ(val("adau 1 reg 0xF204"), std::to_string(0x274A));
    EXPECT_EQ(val("adau 0 reg 0xF219"), "10");
    EXPECT_EQ(val("adau 1 reg 0xF219"), "0"); // chip 0 only
    EXPECT_EQ(val("adau 0 reg 0xF197"), "2"); // last of the 24 clock registers
    EXPECT_EQ(val("adau 1 reg 0xF400"), "0");
    for (int chip = 0; chip < 2; ++chip) {
        const std::string c = "adau " + std::to_string(chip);
        const auto program = readFile(binDir() + "/" + adaudsp_imageName(chip, 0));
        auto dm0 = readFile(binDir() + "/" + adaudsp_imageName(chip, 1));
        ASSERT_EQ(dm0.size(), ADAUDSP_DM_SIZE);
        // The enabled channels' parameters live in data memory 0: value 1, high byte first.
        for (uint32_t word : {0x019Au, 0x01FFu}) {
            // Addresses count words: 0x019A is word 410, which starts at byte 1640, and the 1 goes
            // into byte 1643.
            std::fill(dm0.begin() + 4 * word, dm0.begin() + 4 * word + 4, 0);
            dm0[4 * word + 3] = 1;
        }
        const auto dm1 = readFile(binDir() + "/" + adaudsp_imageName(chip, 2));
        ASSERT_EQ(program.size(), ADAUDSP_PROGRAM_SIZE);
        EXPECT_EQ(val(c + " checksum 0 0xC000 " + std::to_string(program.size() / 4)), std::to_string(fnv(program)));
        // 20480 words are the 81920 bytes of one data memory image.
        EXPECT_EQ(val(c + " checksum 0 0 20480"), std::to_string(fnv(dm0)));
        EXPECT_EQ(val(c + " checksum 0 0x6000 20480"), std::to_string(fnv(dm1)));
        // The zero fill on page 1: 1816 bytes are 454 words.
        EXPECT_EQ(val(c + " checksum 1 0 454"), std::to_string(fnv(std::vector<uint8_t>(1816, 0))));
        EXPECT_EQ(val(c + " mem 0 0x019A"), "1"); // both channels of the chip enabled
        EXPECT_EQ(val(c + " mem 0 0x01FF"), "1");
        EXPECT_EQ(val(c + " reg 0xF899"), "0");
        // 38 + 160 + 4 + 160 + 16 memory chunks and remainders, 2 parameters.
        EXPECT_EQ(memoryWrites(chip).size(), 380u);
    }
    EXPECT_TRUE(log.contains("Upload adaudsp firmware done"));

    // Channel 3 is the second parameter of chip 1, hence the check at 0x01FF there.
    EXPECT_EQ(adaudsp_enableChannel(3, 0), 0);
    EXPECT_EQ(val("adau 1 mem 0 0x01FF"), "0");
    EXPECT_EQ(adaudsp_enableChannel(4, 1), 2);
}

TEST_F(AdauTest, BlocksSplitIntoChunksOfFiveHundredTwelveBytes) {
    struct_adau1466_t chip{};
    chip.fd = -1;
    spi_create(&chip.spi);
    ASSERT_EQ(adau1466_open(&chip, "/dev/spidev1.75"), 0);
    ASSERT_EQ(adau1466_setSpiMode(&chip), 0);
    std::vector<uint8_t> data(1816, 0x11);
    // An expected write reads page, word address in hex, then byte count. 1816 bytes make three
    // chunks of 512 and a remainder of 280, with addresses 0x80 words apart.
    struct Case {
        uint16_t address;
        uint32_t length;
        std::vector<std::string> writes;
    } cases[] = {
        {0x1000, 1024, {"0:1000 512", "0:1080 512"}},
        {0x2000, 1816, {"0:2000 512", "0:2080 512", "0:2100 512", "0:2180 280"}},
        {0x3000, 8, {"0:3000 8"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(val("adau 1 fault none"), "");
        // The log keeps growing across the cases, so only the entries added after this count are
        // compared.
        size_t before = memoryWrites(1).size();
        ASSERT_EQ(adau1466_writeRegisterBlock(&chip, c.address, c.length, data.data()), 0);
        auto all = memoryWrites(1);
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), c.writes) << c.length;
    }
    ASSERT_EQ(sim.control("adau 1 fault fail 1"), "ok");
    EXPECT_EQ(adau1466_writeRegisterBlock(&chip, 0x4000, 16, data.data()), 1024);
    EXPECT_TRUE(log.contains("regWrite error errno"));
    EXPECT_TRUE(log.contains("adau1466_writeRegisterBlock fd"));
    EXPECT_EQ(adau1466_writeRegisterBlock(nullptr, 0, 4, data.data()), 1024);
    EXPECT_TRUE(log.contains("pAdau1466 != ((void *)0)"));
    // This handle is local and not in g_owned, so TearDown would not close it.
    spi_close(&chip.spi);
}

TEST_F(AdauTest, MissingOrWrongSizedImagesAreRefusedBeforeAnyWrite) {
    simtest::TempDir dir;
    namespace fs = std::filesystem;
    for (int image = 0; image < 3; ++image) {
        fs::copy_file(binDir() + "/" + adaudsp_imageName(0, image), dir.path() + "/" + adaudsp_imageName(0, image));
        if (image != 2) // chip 1 lacks its second data memory
            fs::copy_file(binDir() + "/" + adaudsp_imageName(1, image), dir.path() + "/" + adaudsp_imageName(1, image));
    }
    // Chip 0 now has a program four bytes short and chip 1 has no dm1, which gives one log line
    // for each chip.
    fs::resize_file(dir.path() + "/" + adaudsp_imageName(0, 0), ADAUDSP_PROGRAM_SIZE - 4);
    EXPECT_EQ(adaudsp_setup(dir.path().c_str()), 1024);
    EXPECT_EQ(log.count("missing or not"), 2u);
    // Both handles exist, so the channel loop at the end of the set-up still writes two parameters
    // to each chip.
    EXPECT_EQ(memoryWrites(0).size(), 2u); // only the channel parameters
    EXPECT_EQ(memoryWrites(1).size(), 2u);
    EXPECT_EQ(val("adau 0 reg 0xF204"), "0");
    EXPECT_EQ(val("adau 0 checksum 0 0xC000 4"), std::to_string(fnv(std::vector<uint8_t>(16, 0))));
}

TEST_F(AdauTest, ChannelsNeedTheirChip) {
    adaudsp_close();
    EXPECT_EQ(adaudsp_enableChannel(0, 1), 1024);
    // The channel range is checked before the chip, so the result is 2 even with no chip open.
    EXPECT_EQ(adaudsp_enableChannel(7, 1), 2);
}

} // namespace
