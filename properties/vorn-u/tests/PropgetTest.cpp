// propget-u as a user calls it: a property of a default store, the default
// settings file (decoded by cmdtool) and its replay.
#include <utilities/CommandRunner.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string bin(const char *name) {
    const char *dir = std::getenv("ORVEX_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

orvex::CommandResult run(const char *program, std::vector<std::string> args) {
    args.insert(args.begin(), bin(program));
    return orvex::CommandRunner().run(args);
}

std::vector<char> bytesOf(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PropgetU : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("propget-u-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(PropgetU, PrintsPropertiesOfADefaultVornU) {
    auto r = run("propget-u", {"INPUT_DANTE>32", "NAME"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "1: Dante In32\n2: DI32\n");
    EXPECT_EQ(run("propget-u", {"INPUT_DANTE>33 NAME"}).status, 1);
    EXPECT_EQ(run("propget-u", {"INPUT_FLEX>1 NAME"}).status, 1);
    // The same source built for Vorn F answers for Vorn F.
    EXPECT_EQ(run("propget", {"INPUT_DANTE>33 NAME"}).status, 0);
}

TEST_F(PropgetU, DefaultFileHoldsEveryRecordAndReplaysToTheSameFile) {
    const auto first = dir / "first.sav";
    const auto second = dir / "second.sav";
    ASSERT_EQ(run("propget-u", {"--save", first.string()}).status, 0);
    auto dump = run("cmdtool", {"dump", first.string()});
    ASSERT_EQ(dump.status, 0) << dump.errors;
    size_t records = 0;
    for (size_t at = 0; (at = dump.output.find("\n0x", at)) != std::string::npos; ++at)
        ++records;
    records += dump.output.rfind("0x", 0) == 0;
    EXPECT_EQ(records, 5288u);

    auto replay = run("propget-u", {"--replay", first.string(), "--save", second.string(), "ZONE>1>VOLUME>1 VOLUME"});
    ASSERT_EQ(replay.status, 0) << replay.errors;
    EXPECT_EQ(replay.output, "1: -9000\n");
    // The replayed store carries the running build's VERSION (the default
    // store's is 0.0.0); from then on save and restore agree byte for byte.
    const auto third = dir / "third.sav";
    ASSERT_EQ(run("propget-u", {"--replay", second.string(), "--save", third.string()}).status, 0);
    EXPECT_EQ(bytesOf(second), bytesOf(third));

    // A cut file is reported.
    std::vector<char> bytes = bytesOf(first);
    bytes.resize(bytes.size() - 3);
    const auto cut = dir / "cut.sav";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_EQ(run("propget-u", {"--replay", cut.string()}).status, 1);
    EXPECT_EQ(run("propget-u", {"--replay", (dir / "missing.sav").string()}).status, 1);
}

// Both tools replay a file as the device restores it: clamped values, skipped
// records of properties the build lacks, 32 for a file cut inside a head.
TEST_F(PropgetU, ReplayIsTheDevicesRestore) {
    // VOLUME of zone 1 (-1250: off its step of 100), then of zone 201 (no
    // model has it), then of zone 2 (+500: above its range).
    const std::string file = std::string("\x20\x0C\x00\x00\x17\x71\x00\x06\x00\x01\x00\x02\xFB\x1E", 14) +
                             std::string("\x20\x0C\x00\xC8\x17\x71\x00\x06\x00\x01\x00\x02\xF8\x30", 14) +
                             std::string("\x20\x0C\x00\x01\x17\x71\x00\x06\x00\x01\x00\x02\x01\xF4", 14);
    const auto path = dir / "clamp.sav";
    std::ofstream(path, std::ios::binary) << file;
    const auto cut = dir / "cuthead.sav";
    std::ofstream(cut, std::ios::binary) << file.substr(0, 14 + 5);
    for (const char *tool : {"propget", "propget-u"}) {
        auto one = run(tool, {"--replay", path.string(), "ZONE>1>VOLUME>1 VOLUME"});
        ASSERT_EQ(one.status, 0) << tool << one.errors;
        EXPECT_EQ(one.output, "1: -1300\n") << tool;
        EXPECT_NE(one.errors.find("VOLUME (0x200C00C8) not executed ==> property does not exist (anymore)"),
                  std::string::npos)
            << tool << one.errors;
        EXPECT_EQ(run(tool, {"--replay", path.string(), "ZONE>2>VOLUME>1 VOLUME"}).output, "1: 0\n") << tool;

        auto cutOne = run(tool, {"--replay", cut.string(), "ZONE>1>VOLUME>1 VOLUME"});
        EXPECT_EQ(cutOne.status, 1) << tool;
        EXPECT_NE(cutOne.errors.find("failed: 32"), std::string::npos) << tool << cutOne.errors;
    }
}

} // namespace
