// propget-hwtest as its users call it: a property of the default image, and a
// SET with its result, hardware calls, SET_UPD and stored value.
#include <utilities/CommandRunner.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the propget-hwtest program with given arguments and compares its exit status and printed
// text. The program is looked up in the folder named by ORVEX_BIN_DIR, or in the current directory
// when that is unset. The tests cover reading and setting a property, refused arguments, and
// saving, replaying and default runs.
orvex::CommandResult propget(std::vector<std::string> args) {
    const char *bin = std::getenv("ORVEX_BIN_DIR");
    args.insert(args.begin(), std::string(bin ? bin : ".") + "/propget-hwtest");
    return orvex::CommandRunner().run(args);
}

TEST(PropgetHwtest, PrintsAndSets) {
    auto r = propget({"ZONE>1>VOLUME>1 VOLUME"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "1: -9000\n");

    // Without --forced the set is refused with result 16, the stored -9000 stays, and the exit
    // status turns to 1.
    r = propget({"--set", "0x200C0000", "VOLUME", "1:i16=-4550"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "result: 16\n1: -9000\n");

    // The forced value is not stored as given: -4550 becomes -4600. The update carries the same
    // number as bytes EE08, since 65536 - 4600 = 60936 = 0xEE08.
    r = propget({"--set", "--forced", "0x200C0000", "VOLUME", "1:i16=-4550"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "hardware: VOLUME 0x200C0000\n"
                        "SET_UPD seq 1: 0x200C0000 VOLUME 1:hex=EE08\n"
                        "result: 0\n"
                        "1: -4600\n");

    // The device type is sent as 0x01160402 but stored as 0x01160401. A substring search is used
    // because the other output lines are not pinned here.
    r = propget({"--set", "0x0", "ADDRESS", "1:u16=4", "2:u32=0x01160402"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.output.find("1: 4\n2: " + std::to_string(0x01160401) + "\n"), std::string::npos) << r.output;
}

TEST(PropgetHwtest, RefusesWhatItCannotRead) {
    // Zone 33 is understood but fails with status 1; an unknown object, an unknown value type or
    // no arguments give status 2.
    EXPECT_EQ(propget({"ZONE>33>VOLUME>1 VOLUME"}).status, 1);
    EXPECT_EQ(propget({"SPACESHIP>1 NAME"}).status, 2);
    EXPECT_EQ(propget({"--set", "0x0", "VOLUME", "1:nope=1"}).status, 2);
    EXPECT_EQ(propget({}).status, 2);
}

TEST(PropgetHwtest, SavesReplaysAndRunsTheDefaults) {
    std::string folder = (std::filesystem::temp_directory_path() / "propget-hwtest-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string itself, so the file path can be built only
    // afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string file = folder + "/saved.bin";
    auto r = propget({"--save=" + file});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(std::filesystem::file_size(file), 232491u) << "the default image's size";

    r = propget({"--replay=" + file, "ZONE>1>VOLUME>1 VOLUME"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "result: 0\n1: -9000\n");

    // A cut file: the walk reports it.
    std::filesystem::resize_file(file, 5);
    r = propget({"--replay=" + file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "result: 32\n");

    // The expected count splits into 8397 defaults and 9555 - 8397 = 1158 mirrored LINK calls.
    r = propget({"--defaults"});
    ASSERT_EQ(r.status, 0) << r.errors;
    // 8,397 defaults, each LINK mirrored onto its partner once more.
    EXPECT_EQ(r.output, "calls: 9555\nresult: 0\n");
    EXPECT_EQ(propget({"--save=" + folder + "/no/such/folder/saved.bin"}).status, 1);
    std::filesystem::remove_all(folder);
}

} // namespace
