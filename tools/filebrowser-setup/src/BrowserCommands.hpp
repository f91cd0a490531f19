#pragma once
// The browser program's command line as this configurator uses it. Every
// command is an argument vector (never a shell line) run through the command
// runner with a time limit; its output is captured and dropped, except the
// rule listing, which is handed back.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrowserPaths.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/ErrorFlags.hpp"

namespace fbsetup {

enum class Command : uint8_t {
    setRoot,
    brandingName,
    brandingFolder,
    noExternalLinks,
    listRules,
    removeFirstRule,
    addRuleHideAll,
    addRuleMediaFiles,
    addRuleUsb,
    addRuleSettings,
    addRuleHideBrowserSettings,
    configExport,
    usersExport,
    configImport,
    usersImport,
};

// The five rules in the order they are added: everything hidden, then the
// public parts opened, and the browser's own settings hidden again last, so
// the settings link never shows them.
inline constexpr Command kRulesToAdd[] = {Command::addRuleHideAll, Command::addRuleMediaFiles, Command::addRuleUsb,
                                          Command::addRuleSettings, Command::addRuleHideBrowserSettings};

inline constexpr std::chrono::milliseconds kCommandTimeLimit{30'000};
// No argument is cut: a longer one refuses the whole command.
inline constexpr size_t kMaxArgumentLength = 255;

class BrowserCommands {
public:
    BrowserCommands(orvex::CommandRunnerInterface &runner, const BrowserPaths &paths);

    // The argument vector of command; file names the file of an export or
    // import (the settings file when empty).
    std::vector<std::string> argv(Command command, const std::string &file = {}) const;

    // 0 when the command ended with status 0; 1024 when it failed, ran past
    // its time limit or could not start; 16 when an argument was too long
    // (the command is then not run).
    uint32_t run(Command command, const std::string &file = {});

    // The output of the rule listing; nothing when the listing failed.
    std::optional<std::string> listRules();

private:
    uint32_t execute(Command command, const std::string &file, std::string *output);

    orvex::CommandRunnerInterface &m_runner;
    const BrowserPaths &m_paths;
};

// How many rules the listing shows in its global section: the lines beginning
// with "(" right after the line "Global Rules:" (empty lines dropped).
size_t countGlobalRules(const std::string &listing);

} // namespace fbsetup
