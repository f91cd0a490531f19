/*
 * Runs the functions that find, start, stop and check SHARC firmware against a throwaway directory
 * tree standing in for sysfs. The fixture points ORVEX_ROOT at that tree, so the code under test
 * reads and writes plain files that the tests then inspect. Because a plain file keeps only the
 * last text written, the order of steps is checked through the captured log instead.
 */
#include "sharc/SharcCore.hpp"
#include "DspHarness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing attribute shows up as a
// failed comparison.
std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void writeFile(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the caller goes on.
    std::ofstream(p, std::ios::binary) << text;
}

// A private root with the remoteproc and firmware-loader attributes as plain
// files, and a program directory whose name a shell would misread.
struct RemoteprocFixture : ::testing::Test {
    fs::path root;
    fs::path programDir;

    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/sharc-core-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // Has to be set before any sharc_ call, or the paths would resolve against the machine's
        // real sysfs. TearDown unsets it so that later tests in the process do not inherit it.
        setenv("ORVEX_ROOT", root.c_str(), 1);
        for (int n = 0; n < 2; ++n) {
            writeFile(attr(n, "state"), "offline\n");
            // Cores are indexed from 0 but their files are numbered from 1: remoteproc0 gets
            // adi_adsp_core1_fw.ldr.
            writeFile(attr(n, "firmware"), "adi_adsp_core" + std::to_string(n + 1) + "_fw.ldr\n");
        }
        writeFile(loaderPath(), "");
        // Passed unquoted to a shell, this name would end a command at the semicolon and create a
        // file called PWNED, which the start test looks for.
        programDir = root / "opt/vorn app; touch PWNED";
        fs::create_directories(programDir);
    }
    void TearDown() override {
        unsetenv("ORVEX_ROOT");
        fs::remove_all(root);
    }
    fs::path attr(int core, const char *name) const {
        return root / ("sys/class/remoteproc/remoteproc" + std::to_string(core)) / name;
    }
    fs::path loaderPath() const { return root / "sys/module/firmware_class/parameters/path"; }
    void image(const std::string &name) { writeFile(programDir / name, "ldr"); }
};

TEST_F(RemoteprocFixture, NewestImageOfTheCoresPatternIsChosen) {
    image("Vorn_SHARC_core1_1.2.ldr");
    image("Vorn_SHARC_core1_1.10.ldr");
    image("Vorn_SHARC_core1_1.3.ldr");
    image("Vorn_SHARC_core2_9.9.ldr");
    image("Vorn_SHARC_core1_2.0.bin");
    fs::create_directories(programDir / "Vorn_SHARC_core1_9.ldr"); // a folder is no image
    std::string name;
    ASSERT_EQ(sharc_findFirmware(0, programDir.string(), name), 0);
    // "1.3" beats "1.10" because '3' is greater than '1' at the first differing byte; version
    // numbers are not compared as numbers. The .bin file and the core2 image do not fit the
    // pattern.
    EXPECT_EQ(name, "Vorn_SHARC_core1_1.3.ldr"); // sorts last byte by byte
    ASSERT_EQ(sharc_findFirmware(1, programDir.string(), name), 0);
    EXPECT_EQ(name, "Vorn_SHARC_core2_9.9.ldr");
}

TEST_F(RemoteprocFixture, NoImageIsReportedAndTheCoreIsNotStarted) {
    sharctest::LogCapture log;
    std::string name;
    EXPECT_EQ(sharc_findFirmware(1, programDir.string(), name), -1);
    EXPECT_TRUE(log.contains(3, "Sharc firmware not found"));
    auto core = sharc_createCore(1, 2, programDir.string());
    EXPECT_EQ(sharc_startCore(&core), -1);
    // The start fails before it touches the state attribute, so the text from SetUp is still
    // there.
    EXPECT_EQ(readFile(attr(1, "state")), "offline\n");
}

TEST_F(RemoteprocFixture, StartWritesTheAttributesDirectly) {
    image("Vorn_SHARC_core2_3.1.ldr");
    sharctest::LogCapture log;
    auto core = sharc_createCore(1, 2, programDir.string());
    EXPECT_EQ(core.name, "sharcDsp1");
    ASSERT_EQ(sharc_startCore(&core), 0);
    EXPECT_EQ(readFile(loaderPath()), programDir.string()); // no newline, as "echo -n"
    EXPECT_EQ(readFile(attr(1, "firmware")), "Vorn_SHARC_core2_3.1.ldr\n");
    // The kernel would answer with a state of its own here; the plain file just returns the
    // command that was written.
    EXPECT_EQ(readFile(attr(1, "state")), "start\n");
    EXPECT_EQ(core.firmwareFile, "Vorn_SHARC_core2_3.1.ldr");
    EXPECT_TRUE(log.contains(6, "Starting core 2 file Vorn_SHARC_core2_3.1.ldr"));
    EXPECT_FALSE(fs::exists(root / "opt/PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));
}

TEST_F(RemoteprocFixture, ARunningCoreIsStoppedFirst) {
    image("Vorn_SHARC_core1_1.0.ldr");
    writeFile(attr(0, "state"), "running\n");
    sharctest::LogCapture log;
    auto core = sharc_createCore(0, 2, programDir.string());
    // Fills core.running from the attribute, so the start below finds the core marked as running.
    ASSERT_EQ(sharc_readState(&core), 0);
    EXPECT_TRUE(core.running);
    ASSERT_EQ(sharc_startCore(&core), 0);
    const auto lines = log.lines();
    // Other lines may come between the two, so only the first and the last are checked: stop
    // first, then start.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("Stopping core 1"), std::string::npos);
    EXPECT_NE(lines.back().text.find("Starting core 1 file Vorn_SHARC_core1_1.0.ldr"), std::string::npos);
    EXPECT_EQ(readFile(attr(0, "state")), "start\n");
}

TEST_F(RemoteprocFixture, StateReading) {
    auto core = sharc_createCore(0, 2, programDir.string());
    writeFile(attr(0, "state"), "running\n");
    ASSERT_EQ(sharc_readState(&core), 0);
    EXPECT_TRUE(core.running);
    writeFile(attr(0, "state"), "offline\n");
    ASSERT_EQ(sharc_readState(&core), 0);
    EXPECT_FALSE(core.running);
    // The stop depends on core.running, which the read above cleared, and it succeeds without
    // writing to the attribute.
    EXPECT_EQ(sharc_stopCore(&core), 0); // not running: nothing to do
    EXPECT_EQ(readFile(attr(0, "state")), "offline\n");

    // Index 2 lies past the two cores, and the fixture has no remoteproc2 directory either.
    auto beyond = sharc_createCore(2, 2, programDir.string());
    EXPECT_EQ(sharc_readState(&beyond), -1);
    fs::remove(attr(1, "state"));
    auto missing = sharc_createCore(1, 2, programDir.string());
    EXPECT_EQ(sharc_readState(&missing), -1);
}

TEST_F(RemoteprocFixture, LoadedFirmwareCheck) {
    image("Vorn_SHARC_core1_2.0.ldr");
    const auto core = sharc_createCore(0, 2, programDir.string());
    // 0 means the loaded name matches the image in the program directory, 1 that it differs, and
    // -1 that no name could be read. The trailing newline does not count in the comparison.
    const std::pair<const char *, int> cases[] = {
        {"Vorn_SHARC_core1_2.0.ldr\n", 0},
        {"adi_adsp_core1_fw.ldr\n", 0}, // the kernel's default counts as matching
        {"Vorn_SHARC_core1_1.0.ldr\n", 1},
        {"", -1},
    };
    for (const auto &[loaded, expected] : cases) {
        writeFile(attr(0, "firmware"), loaded);
        EXPECT_EQ(sharc_checkFirmwareVersion(core), expected) << loaded;
    }
    // With no image left to compare against, the result is -1 although a loaded name can be read.
    fs::remove(programDir / "Vorn_SHARC_core1_2.0.ldr");
    writeFile(attr(0, "firmware"), "Vorn_SHARC_core1_1.0.ldr\n");
    EXPECT_EQ(sharc_checkFirmwareVersion(core), -1);
}

} // namespace
