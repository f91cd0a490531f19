// The browser's command lines: argument vectors whatever the paths hold,
// refusal of an over-long argument, the time limit, and the walk over the
// rule listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BrowserCommands.hpp"

namespace fbsetup {
namespace {

namespace fs = std::filesystem;

// The stub takes the runner's place, so the tests read the recorded argument vectors and options
// and no browser is started.
class BrowserCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        paths.program = Path("/opt/fb dir/filebrowser.bin", Path::type_e::file);
        paths.branding = Path("/opt/fb dir/branding", Path::type_e::dir);
        // A shell would split this path at the space, trip over its quotes and run touch; it has
        // to arrive as one unchanged argument.
        paths.database = Path("/r o'o\"t;$(touch x)/mnt/settings/filebrowser/.database.db", Path::type_e::file);
        paths.configFile = Path("/r/mnt/settings/filebrowser/cfg.json", Path::type_e::file);
        paths.usersFile = Path("/r/mnt/settings/filebrowser/users.json", Path::type_e::file);
        paths.served = Path("/r/mnt/data/public/", Path::type_e::dir);
    }

    BrowserPaths paths;
    orvex::CommandRunnerStub stub;
};

TEST_F(BrowserCommandsTest, EachCommandIsOneArgumentVectorWithThePathsAsWholeWords) {
    BrowserCommands commands(stub, paths);
    const std::string p = paths.program.str(), db = paths.database.str();
    struct Case {
        Command command;
        std::vector<std::string> argv;
    };
    // The vectors are compared element by element, so the place of -d counts too: it follows the
    // root for setRoot but precedes the option for brandingName. removeFirstRule names index 0
    // each time; Setup::rules repeats it once per counted rule, so three rules take three
    // identical calls.
    const Case cases[] = {
        {Command::setRoot, {p, "config", "set", "-r", "/r/mnt/data/public/", "-d", db}},
        {Command::brandingName, {p, "config", "set", "-d", db, "--branding.name", "Orvex File Browser"}},
        {Command::brandingFolder, {p, "config", "set", "-d", db, "--branding.files", "/opt/fb dir/branding"}},
        {Command::noExternalLinks, {p, "config", "set", "-d", db, "--branding.disableExternal"}},
        {Command::listRules, {p, "rules", "ls", "-d", db}},
        {Command::removeFirstRule, {p, "rules", "rm", "0", "--index", "0", "-d", db}},
        {Command::addRuleHideAll, {p, "rules", "add", "/.+", "-d", db, "-r"}},
        {Command::addRuleMediaFiles, {p, "rules", "add", "/mediafiles", "-d", db, "-r", "-a"}},
        {Command::addRuleUsb, {p, "rules", "add", "/usb", "-d", db, "-r", "-a"}},
        {Command::addRuleSettings, {p, "rules", "add", "/settings", "-d", db, "-r", "-a"}},
        {Command::addRuleHideBrowserSettings, {p, "rules", "add", "/settings/filebrowser", "-d", db, "-r"}},
        {Command::configExport, {p, "config", "export", paths.configFile.str(), "-d", db}},
        {Command::usersExport, {p, "users", "export", paths.usersFile.str(), "-d", db}},
        {Command::configImport, {p, "config", "import", paths.configFile.str(), "-d", db}},
        {Command::usersImport, {p, "users", "import", paths.usersFile.str(), "-d", db}},
    };
    for (const Case &c : cases) {
        // Drops the previous command's record, so that exactly one call is expected and calls()[0]
        // belongs to this case.
        stub.clear();
        EXPECT_EQ(commands.run(c.command), eErr_flag_ok);
        // ASSERT ends the test here on a wrong count, before index 0 is read from a list that may
        // be empty.
        ASSERT_EQ(stub.calls().size(), 1u);
        EXPECT_EQ(stub.calls()[0], c.argv);
        EXPECT_EQ(stub.callOptions()[0].timeLimit, kCommandTimeLimit);
    }
    // An export or import may name another file.
    EXPECT_EQ(commands.argv(Command::usersExport, "/tmp/other.json")[3], "/tmp/other.json");
}

TEST_F(BrowserCommandsTest, FailureTimeOutAndOverLongArgumentsFail) {
    BrowserCommands commands(stub, paths);
    orvex::CommandResult failed;
    failed.status = 1;
    // This output would count as one rule, but status 1 must outweigh it: Setup::rules removes as
    // many rules as the listing shows and gives up when there is no listing.
    failed.output = "Global Rules:\n(0) x\n";
    stub.setResult(paths.program.str(), failed);
    EXPECT_EQ(commands.run(Command::setRoot), eErr_flag_failed);
    EXPECT_FALSE(commands.listRules().has_value()) << "a failed listing is no listing";

    orvex::CommandResult timedOut;
    // 137 is the shell's way to report a death by signal 9, SIGKILL.
    timedOut.status = 128 + 9;
    timedOut.timedOut = true;
    stub.setResult(paths.program.str(), timedOut);
    EXPECT_EQ(commands.run(Command::usersImport), eErr_flag_failed);

    // 255 characters pass whole; 256 refuse the command without running it.
    stub.setResult(paths.program.str(), orvex::CommandResult{0, "", "", false});
    // The leading slash counts: length 255 is the slash and 254 letters.
    for (size_t length : {size_t{255}, size_t{256}}) {
        stub.clear();
        const std::string file = "/" + std::string(length - 1, 'a');
        const uint32_t result = commands.run(Command::configExport, file);
        if (length == 255) {
            EXPECT_EQ(result, eErr_flag_ok);
            ASSERT_EQ(stub.calls().size(), 1u);
            EXPECT_EQ(stub.calls()[0][3], file);
        } else {
            // A refusal has its own flag, eErr_flag_invalid, apart from eErr_flag_failed for a
            // command that ran and failed; the empty call list shows that the runner was not
            // reached.
            EXPECT_EQ(result, eErr_flag_invalid);
            EXPECT_TRUE(stub.calls().empty());
        }
    }
}

TEST(CountGlobalRules, CountsTheParenthesisLinesRightAfterTheHeader) {
    struct Case {
        // A C string ends at its first NUL, so the case with \x00 reaches the counter only as far
        // as the second parenthesis after the header: two lines, each a lone parenthesis, count 2.
        const char *listing;
        size_t rules;
    };
    const Case cases[] = {
        {"", 0},
        {"Global Rules:\n", 0},
        {"Global Rules:\n(0) a\n(1) b\n(2) c\n", 3},
        {"(0) before\n(1) before\nGlobal Rules:\n(0) a\n", 1},
        {"Global Rules:\n\n(0) a\n\n(1) b", 2},                   // empty lines dropped, no final line feed
        {"Global Rules:\n(0) a\nUser Rules:\n(0) u\n(1) u\n", 1}, // the first other line ends it
        {"Global Rules: \n(0) a\n", 0},                           // the header must match exactly
        {"Global Rules:\r\n(0) a\r\n", 0},
        {"\x01\xff(garbage\nGlobal Rules:\n(\n(\x00x\n", 2},
        {"Global Rules:\n(0) a\nGlobal Rules:\n(0) b\n", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(countGlobalRules(c.listing), c.rules) << c.listing;
    // Rules are counted by line, not by parenthesis: 100000 of them without a line feed are one
    // line.
    EXPECT_EQ(countGlobalRules("Global Rules:\n" + std::string(100000, '(')), 1u);
}

} // namespace
} // namespace fbsetup
