// filebrowser-setup against the stand-in browser, under a private root whose
// name would break any shell: the order of its commands, the rules, the
// failures, stopping and exporting, the account data kept private.
#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "filebrowser_root.hpp"

namespace {

using namespace std::chrono_literals;
using fbtest::FileBrowserRoot;
using fbtest::jsonArray;
using fbtest::modeOf;
using fbtest::readText;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr auto kStartLimit = 60s;
constexpr auto kExitLimit = 60s;

// Words in capitals such as DB or CFG_EXPORT are placeholders, which FileBrowserRoot::command()
// turns into paths of the root under test; expected() then renders the list as a log line. The
// comparison is on whole lines, so the order of the options counts as much as their values.
const Words kImportConfig{"config", "import", "CFG", "-d", "DB"};
const Words kImportUsers{"users", "import", "USERS", "-d", "DB"};
const Words kExportConfig{"config", "export", "CFG_EXPORT", "-d", "DB"};
const Words kExportUsers{"users", "export", "USERS_EXPORT", "-d", "DB"};
const Words kSetRoot{"config", "set", "-r", "SERVED", "-d", "DB"};
const Words kBrandingName{"config", "set", "-d", "DB", "--branding.name", "Orvex File Browser"};
const Words kBrandingFolder{"config", "set", "-d", "DB", "--branding.files", "BRANDING"};
const Words kNoExternal{"config", "set", "-d", "DB", "--branding.disableExternal"};
const Words kListRules{"rules", "ls", "-d", "DB"};
// The same index 0 serves for each old rule: fullSetUp() repeats this command once per rule
// instead of counting upwards.
const Words kRemoveRule{"rules", "rm", "0", "--index", "0", "-d", "DB"};
// The order matters: the catch-all comes first without -a, the openings with -a follow, and the
// browser's own settings folder is closed again after /settings has been opened.
const std::vector<Words> kAddRules{
    {"rules", "add", "/.+", "-d", "DB", "-r"},
    {"rules", "add", "/mediafiles", "-d", "DB", "-r", "-a"},
    {"rules", "add", "/usb", "-d", "DB", "-r", "-a"},
    {"rules", "add", "/settings", "-d", "DB", "-r", "-a"},
    {"rules", "add", "/settings/filebrowser", "-d", "DB", "-r"},
};
const Words kServe{"-d", "DB"};

std::vector<std::string> expected(const FileBrowserRoot &root, const std::vector<Words> &commands) {
    std::vector<std::string> lines;
    for (const Words &words : commands)
        lines.push_back(jsonArray(root.command(words)));
    return lines;
}

// The whole set-up as it runs when every command succeeds.
std::vector<Words> fullSetUp(size_t removals) {
    std::vector<Words> commands{kImportConfig,   kImportUsers, kSetRoot,  kBrandingName,
                                kBrandingFolder, kNoExternal,  kListRules};
    // One removal per rule of the shipped defaults: these have /a, /b and /c, so the callers pass
    // 3.
    commands.insert(commands.end(), removals, kRemoveRule);
    commands.insert(commands.end(), kAddRules.begin(), kAddRules.end());
    // The finished settings are exported and imported again before the browser starts, which is
    // how the database gets rebuilt. A successful set-up with 3 removals thus gives 7 + 3 + 5 + 5
    // = 20 command lines.
    for (const Words &words : {kExportConfig, kExportUsers, kImportConfig, kImportUsers, kServe})
        commands.push_back(words);
    return commands;
}

// The root's name holds two touch commands, so a shell that was given one of its paths could leave
// pwned in its working folder. The places looked at are the root, which is the working folder
// start() sets, its parent and the program's folder.
void expectNoShellRan(const FileBrowserRoot &root) {
    for (const fs::path &folder : {root.root, root.root.parent_path(), root.programFolder})
        EXPECT_FALSE(fs::exists(folder / "pwned")) << folder;
}

// Covers whatever the settings folder holds at the moment of the call, such as the database while
// the browser serves or leftovers of an export. modeOf() does not follow links, so a link in there
// would be judged by its own mode.
void expectPrivate(const FileBrowserRoot &root) {
    EXPECT_EQ(modeOf(root.settings), 0700u);
    for (const fs::directory_entry &entry : fs::directory_iterator(root.settings))
        EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
}

TEST(FileBrowserSetup, FirstStartBuildsTheSettingsConfiguresThenRebuildsAndStartsTheBrowser) {
    FileBrowserRoot root;
    // Rule-like lines before the header are not rules to remove.
    root.start({{"FB_STANDIN_LS_BEFORE", "(0) not a global rule\n(1) nor this\n"}});
    ASSERT_TRUE(root.waitEvent("serving", 1, kStartLimit)) << readText(root.output);

    // The two lines put before the header look like rules; had they been counted, 5 removals would
    // show here instead of 3.
    EXPECT_EQ(root.commandLines(), expected(root, fullSetUp(3)));
    expectPrivate(root);
    ASSERT_TRUE(fs::exists(root.database));
    // The rebuilt database carries the five rules in order, the hiding of the
    // browser's own settings after the opening of /settings.
    const std::string db = readText(root.database);
    size_t at = 0;
    for (const char *path : {"\"/.+\"", "\"/mediafiles\"", "\"/usb\"", "\"/settings\"", "\"/settings/filebrowser\""}) {
        // Each search begins past the previous hit, so the paths must appear in this order. The
        // closing quote is part of the pattern, which keeps "/settings" from matching the start of
        // "/settings/filebrowser".
        const size_t found = db.find(path, at);
        ASSERT_NE(found, std::string::npos) << path;
        at = found + 1;
    }
    EXPECT_EQ(e2e::countOf(db, "\"path\""), 5u) << db;
    EXPECT_EQ(e2e::countOf(db, "/old"), 0u) << "the served root is set";

    root.signal(SIGTERM);
    EXPECT_EQ(root.waitExit(kExitLimit), 0);
    expectNoShellRan(root);
    EXPECT_EQ(readText(root.output).find("MARKER"), std::string::npos) << "account data shown";
}

TEST(FileBrowserSetup, AFailingCommandEndsTheConfigurationButTheBrowserStillStarts) {
    struct Case {
        const char *failing;
        std::vector<Words> ran; // between the first imports and the second
    };
    const std::vector<Case> cases = {
        {"config set --branding.name", {kSetRoot, kBrandingName}},
        {"config set -r", {kSetRoot}},
        {"rules ls", {kSetRoot, kBrandingName, kBrandingFolder, kNoExternal, kListRules}},
        {"rules rm", {kSetRoot, kBrandingName, kBrandingFolder, kNoExternal, kListRules, kRemoveRule}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        FileBrowserRoot root;
        root.start({{"FB_STANDIN_FAIL", c.failing}});
        ASSERT_TRUE(root.waitEvent("serving", 1, kStartLimit)) << readText(root.output);
        std::vector<Words> commands{kImportConfig, kImportUsers};
        commands.insert(commands.end(), c.ran.begin(), c.ran.end());
        for (const Words &words : {kImportConfig, kImportUsers, kServe})
            commands.push_back(words);
        EXPECT_EQ(root.commandLines(), expected(root, commands));
        root.signal(SIGTERM);
        EXPECT_EQ(root.waitExit(kExitLimit), 0);
    }
}

TEST(FileBrowserSetup, StopExportsWhetherTheBrowserEndsOnSigtermEndedBeforeOrHadToBeKilled) {
    enum class Browser { endsOnTerm, endedByItself, ignoresTerm };
    for (Browser kind : {Browser::endsOnTerm, Browser::endedByItself, Browser::ignoresTerm}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FileBrowserRoot root;
        std::map<std::string, std::string> knobs;
        if (kind == Browser::endedByItself)
            knobs["FB_STANDIN_END_AFTER"] = "0";
        if (kind == Browser::ignoresTerm)
            knobs["FB_STANDIN_IGNORE_TERM"] = "1";
        root.start(knobs);
        ASSERT_TRUE(root.waitEvent("serving", 1, kStartLimit)) << readText(root.output);
        if (kind == Browser::endedByItself) {
            ASSERT_TRUE(root.waitEvent("ended", 1, kStartLimit));
        }
        const size_t before = root.commandLines().size();
        // With both files gone beforehand, finding them after the exit proves that this stop wrote
        // them and not the set-up.
        fs::remove(root.usersFile);
        fs::remove(root.configFile);

        const auto signalled = std::chrono::steady_clock::now();
        root.signal(SIGTERM);
        ASSERT_EQ(root.waitExit(kExitLimit), 0);
        const auto took = std::chrono::steady_clock::now() - signalled;

        // A browser that ended before gets no signal; one that ignores SIGTERM still logs its
        // arrival.
        EXPECT_EQ(root.events("SIGTERM"), kind == Browser::endedByItself ? 0u : 1u);
        if (kind == Browser::ignoresTerm) {
            EXPECT_GE(took, 4900ms) << "killed before the grace period ran out";
            EXPECT_EQ(root.events("ended"), 0u) << "it was killed, not ended";
        }
        std::vector<std::string> after = root.commandLines();
        // Drops the lines logged before the signal; what remains must be the two exports and
        // nothing else.
        after.erase(after.begin(), after.begin() + static_cast<long>(before));
        EXPECT_EQ(after, expected(root, {kExportConfig, kExportUsers}));
        EXPECT_FALSE(fs::exists(root.database));
        EXPECT_NE(readText(root.usersFile).find("admin"), std::string::npos);
        EXPECT_NE(readText(root.configFile).find("/settings/filebrowser"), std::string::npos);
        expectPrivate(root);
    }
}

TEST(FileBrowserSetup, AUserChangedInTheBrowserSurvivesStopAndStart) {
    FileBrowserRoot root;
    root.start();
    ASSERT_TRUE(root.waitEvent("serving", 1, kStartLimit)) << readText(root.output);
    // The stand-in keeps its database as JSON: the browser's user list grows by one.
    std::string db = readText(root.database);
    const size_t users = db.find("\"users\": [");
    ASSERT_NE(users, std::string::npos) << db;
    // The searched text is 10 characters long, so users + 10 is the place just after the bracket.
    // The inserted account ends in a comma because the default account follows it in the list.
    db.insert(
        users + 10,
        R"({"password": "$2a$10$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0", "username": "operator"}, )");
    fbtest::writeText(root.database, db);
    root.signal(SIGTERM);
    ASSERT_EQ(root.waitExit(kExitLimit), 0);
    EXPECT_NE(readText(root.usersFile).find("operator"), std::string::npos);

    root.start();
    // The log is kept across starts, so the second start is recognised by a total of 2 events;
    // waiting for 1 would return at once.
    ASSERT_TRUE(root.waitEvent("serving", 2, kStartLimit)) << readText(root.output);
    EXPECT_NE(readText(root.database).find("\"operator\""), std::string::npos);
    EXPECT_NE(readText(root.database).find("\"admin\""), std::string::npos);
    root.signal(SIGTERM);
    EXPECT_EQ(root.waitExit(kExitLimit), 0);
    EXPECT_EQ(readText(root.output).find("MARKER"), std::string::npos) << "account data shown";
}

TEST(FileBrowserSetup, ACutOffExportKeepsTheOldSettingsFileAndTheDatabaseForTheNextStart) {
    FileBrowserRoot root;
    // Every users export of this run breaks off half-way (the one of the
    // set-up as well: the copied defaults stay the users file).
    root.start({{"FB_STANDIN_CUT", "users export"}});
    ASSERT_TRUE(root.waitEvent("serving", 1, kStartLimit)) << readText(root.output);
    const std::string usersBefore = readText(root.usersFile);
    std::string db = readText(root.database);
    const size_t users = db.find("\"users\": [");
    ASSERT_NE(users, std::string::npos) << db;
    db.insert(
        users + 10,
        R"({"password": "$2a$10$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0", "username": "operator"}, )");
    fbtest::writeText(root.database, db);
    root.signal(SIGTERM);
    ASSERT_EQ(root.waitExit(kExitLimit), 0);
    EXPECT_EQ(readText(root.usersFile), usersBefore) << "the previous export is kept whole";
    EXPECT_TRUE(fs::exists(root.database)) << "the database is the only copy of the change";
    expectPrivate(root);

    // The next start exports the database it finds before anything else.
    root.start();
    // start() without knobs builds the environment anew, so the exports of this run are whole and
    // the added account can travel through the users file into the new database.
    ASSERT_TRUE(root.waitEvent("serving", 2, kStartLimit)) << readText(root.output);
    EXPECT_NE(readText(root.database).find("\"operator\""), std::string::npos);
    root.signal(SIGTERM);
    EXPECT_EQ(root.waitExit(kExitLimit), 0);
}

TEST(FileBrowserSetup, WithoutAUsableUsersFileTheBrowserIsNotStarted) {
    struct Case {
        const char *what;
        const char *defaults; // nullptr: no defaults file shipped
    };
    const Case cases[] = {
        {"refused (password in the clear)", R"([{"password": "secret", "username": "admin"}])"},
        {"not JSON", "\x01garbage"},
        {"missing", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FileBrowserRoot root;
        if (c.defaults)
            fbtest::writeText(root.programFolder / "default_users.json", c.defaults);
        else
            fs::remove(root.programFolder / "default_users.json");
        root.start();
        // No serving event will come, so the wait is for the message in the output instead of for
        // a line in the log.
        ASSERT_TRUE(e2e::waitUntil(
            [&] { return readText(root.output).find("users import failed") != std::string::npos; }, kStartLimit))
            << readText(root.output);
        // Still waiting for its stop; no browser, and the users file untouched.
        EXPECT_EQ(root.waitExit(300ms), -1);
        EXPECT_EQ(root.events("serving"), 0u);
        // An export here could overwrite the users file with what an unconfigured database holds.
        // The quoted word matches only a whole argument in the log.
        EXPECT_EQ(e2e::countOf(readText(root.log), "\"export\""), 0u);
        if (c.defaults) {
            EXPECT_EQ(readText(root.usersFile), c.defaults);
        }
        root.signal(SIGTERM);
        EXPECT_EQ(root.waitExit(kExitLimit), 0);
        EXPECT_EQ(e2e::countOf(readText(root.output), "filebrowser-setup:"), 1u) << readText(root.output);
        EXPECT_EQ(readText(root.output).find("secret"), std::string::npos);
    }
}

TEST(FileBrowserSetup, WithoutTheBrowserProgramOneLineNamesItAndItsFolder) {
    FileBrowserRoot root;
    // The copy in the command folder stays, so the program must look in its own folder and not
    // settle for that one.
    fs::remove(root.programFolder / "filebrowser.bin");
    root.start();
    const std::string said = "no file browser program filebrowser.bin in " + root.programFolder.string();
    ASSERT_TRUE(e2e::waitUntil([&] { return readText(root.output).find(said) != std::string::npos; }, kStartLimit))
        << readText(root.output);
    EXPECT_EQ(root.waitExit(300ms), -1); // still waiting for its stop
    root.signal(SIGTERM);
    EXPECT_EQ(root.waitExit(kExitLimit), 0);
    EXPECT_EQ(e2e::countOf(readText(root.output), "filebrowser-setup:"), 1u) << readText(root.output);
}

TEST(FileBrowserSetup, TheBrowsersOwnOutputPassesButCommandOutputIsDropped) {
    FileBrowserRoot root;
    root.start({{"FB_STANDIN_GARBAGE", "1"}});
    ASSERT_TRUE(root.waitEvent("serving", 1, kStartLimit)) << readText(root.output);
    // Every command printed the junk too; only the running browser's two
    // copies (standard output and error) reach the configurator's output.
    EXPECT_TRUE(e2e::waitUntil([&] { return e2e::countOf(readText(root.output), "garbage") == 2; }, 60s))
        << e2e::countOf(readText(root.output), "garbage");
    // The same 3 removals as without the junk: what rules ls prints besides its list must not be
    // taken for rules.
    EXPECT_EQ(root.commandLines(), expected(root, fullSetUp(3)));
    root.signal(SIGTERM);
    EXPECT_EQ(root.waitExit(kExitLimit), 0);
    EXPECT_EQ(e2e::countOf(readText(root.output), "garbage"), 2u);
}

TEST(FileBrowserSetup, AnArgumentLongerThan255CharactersIsRefusedNotCut) {
    // The database path grows past 255 characters: no browser command runs.
    FileBrowserRoot root(std::string(200, 'x') + "/" + std::string(40, 'y'));
    // The extra name alone adds 241 characters, and /mnt/settings/filebrowser/.database.db another
    // 38, so the limit is passed whatever the temporary folder is called.
    ASSERT_GT(root.database.string().size(), 255u);
    root.start();
    ASSERT_TRUE(e2e::waitUntil([&] { return readText(root.output).find("users import failed") != std::string::npos; },
                               kStartLimit))
        << readText(root.output);
    EXPECT_NE(readText(root.output).find("longer than 255 characters"), std::string::npos);
    EXPECT_TRUE(root.logLines().empty()) << readText(root.log);
    root.signal(SIGTERM);
    EXPECT_EQ(root.waitExit(kExitLimit), 0);
    expectNoShellRan(root);
}

} // namespace
