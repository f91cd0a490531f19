// Version texts of the versions and update pages.
#include "gui/device_pages.hpp"

#include "utilities/DevicePath.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// Checks the version texts from three sources: parsed version strings, hardware codes and two
// release files. The file tests point ORVEX_ROOT at a temporary directory of their own. Both file
// texts are kept after the first read, so a test that changes a file must call
// GUI_resetOncePerProcessTexts before it can see the new content.
TEST(FormatVersion, Table) {
    const struct {
        const char *input;
        const char *shown;
    } cases[] = {
        {"1.5.0+962", "1.5.0 (build: 962)"},
        {"1.5.0", "1.5.0"},
        {"1.5.0+0", "1.5.0"},
        {"2.0.1-rc1+17", "2.0.1 (build: 17)"},
        {"release 3.4.5-beta", "3.4.5"},
        {"no version here", ""},
        {"", ""},
        {"100.200.65000+4294967295", "100.200.65000 (build: 42"}, // cut to the 25-character field
    };
    for (const auto &c : cases) {
        char buf[GUI_VERSION_FIELD + 8];
        // The buffer is 8 bytes longer than the field and filled with a marker, so a write past
        // the field shows. The longest text has 24 characters, which with the terminator fills the
        // field exactly.
        std::fill(std::begin(buf), std::end(buf), '#');
        GUI_formatVersion(buf, version_parse(c.input));
        EXPECT_STREQ(buf, c.shown) << c.input;
        EXPECT_EQ(buf[GUI_VERSION_FIELD], '#') << "nothing written past the field: " << c.input;
    }
}

// The two functions number their codes differently: 2 is V2.0.0 in the first and V1.0.0 in the
// second.
TEST(HardwareTexts, Table) {
    EXPECT_STREQ(GUI_ioHardwareText(0), "Not defined");
    EXPECT_STREQ(GUI_ioHardwareText(1), "V1.0.0");
    EXPECT_STREQ(GUI_ioHardwareText(2), "V2.0.0");
    EXPECT_STREQ(GUI_ioHardwareText(7), "Incorr. Version");
    EXPECT_STREQ(GUI_mainHardwareText(2), "V1.0.0");
    EXPECT_STREQ(GUI_mainHardwareText(3), "V0.3.0");
    EXPECT_STREQ(GUI_mainHardwareText(0), "Not Defined");
}

namespace {
namespace fs = std::filesystem;

class ReleaseFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; clearing the
        // directory first removes leftovers of an earlier process with the same id.
        root = fs::temp_directory_path() / ("gui-release-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "etc");
        fs::create_directories(root / "var/volatile/orvex-monitor");
        ::setenv("ORVEX_ROOT", root.c_str(), 1);
        GUI_resetOncePerProcessTexts();
    }
    void TearDown() override {
        GUI_resetOncePerProcessTexts();
        ::unsetenv("ORVEX_ROOT");
        fs::remove_all(root);
    }
    // Binary mode keeps line ends and control bytes exactly as the test gives them.
    void write(const fs::path &rel, const std::string &text) { std::ofstream(root / rel, std::ios::binary) << text; }
    fs::path root;
};
} // namespace

TEST_F(ReleaseFiles, FileSystemAndReleaseTexts) {
    // The file system text is a formatted version, empty when none is found. The release text is
    // the first line as it stands, without its line end and with each control byte shown as a
    // question mark.
    const struct {
        const char *fsRelease; // nullptr: no file
        const char *release;
        const char *fsShown;
        const char *releaseShown;
    } cases[] = {
        {"1.2.3+45\n", "1.5.0\nmore\n", "1.2.3 (build: 45)", "1.5.0"},
        {nullptr, nullptr, "", ""},
        {"", "", "", ""},
        {"garbage\x01\x02", "v1.5.0\r\n", "", "v1.5.0"},
        {"build without a version", "\x07\x1b[2J1.5.0", "", "??[2J1.5.0"},
    };
    for (const auto &c : cases) {
        // Without this, a nullptr row would find the file of the row before.
        fs::remove(root / "etc/fs-release");
        fs::remove(root / "var/volatile/orvex-monitor/release");
        if (c.fsRelease != nullptr)
            write("etc/fs-release", c.fsRelease);
        if (c.release != nullptr)
            write("var/volatile/orvex-monitor/release", c.release);
        GUI_resetOncePerProcessTexts();
        EXPECT_EQ(GUI_fileSystemText(), c.fsShown);
        EXPECT_EQ(GUI_releaseText(), c.releaseShown);
    }
}

TEST_F(ReleaseFiles, HugeFilesAreBoundedAndReadOnce) {
    write("etc/fs-release", std::string(1 << 20, 'x') + "1.0.0");
    write("var/volatile/orvex-monitor/release", std::string(1 << 20, '7'));
    EXPECT_EQ(GUI_fileSystemText(), "") << "a version beyond the first 4 KiB is not looked for";
    EXPECT_EQ(GUI_releaseText().size(), 99u);
    // No reset comes before the next check, so the readable version written here must stay unseen.
    write("etc/fs-release", "9.9.9");
    EXPECT_EQ(GUI_fileSystemText(), "") << "read once per process";
}
