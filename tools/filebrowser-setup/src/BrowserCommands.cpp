/*
 * Turns a Command into an argument vector, runs it and reduces the outcome to an error flag. A
 * static table holds one row of words per command, with slots where a configured path belongs;
 * argv fills the slots and execute checks the lengths before handing the words to the runner. Only
 * listRules asks execute for the output, and countGlobalRules can then count the rules in that
 * text. A new command needs both its enum value and a table row.
 */
#include "BrowserCommands.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fbsetup {

namespace {

// A word of a command line: fixed text or one of the configurator's paths.
enum class Slot : uint8_t { text, served, database, branding, file };

// text is set only for Slot::text; for the other slots it stays null and argv takes the word from
// the paths.
struct Word {
    Slot slot;
    const char *text = nullptr;
};

// Keeps the pointer without copying, so the text must live as long as the table. String literals
// do.
Word t(const char *text) {
    return {Slot::text, text};
}
const Word kDb{Slot::database};
const Word kFile{Slot::file};

enum class SettingsFile : uint8_t { none, config, users };

// file tells argv which settings file fills the file slot when the caller names none. Rows without
// that slot leave it at none.
struct Form {
    Command command;
    std::vector<Word> words;
    SettingsFile file = SettingsFile::none;
};

// Built on the first call and kept until the program ends, so the reference that formOf returns
// into it stays valid.
const std::vector<Form> &forms() {
    static const std::vector<Form> table = {
        {Command::setRoot, {t("config"), t("set"), t("-r"), {Slot::served}, t("-d"), kDb}},
        {Command::brandingName, {t("config"), t("set"), t("-d"), kDb, t("--branding.name"), t("Orvex File Browser")}},
        {Command::brandingFolder, {t("config"), t("set"), t("-d"), kDb, t("--branding.files"), {Slot::branding}}},
        {Command::noExternalLinks, {t("config"), t("set"), t("-d"), kDb, t("--branding.disableExternal")}},
        {Command::listRules, {t("rules"), t("ls"), t("-d"), kDb}},
        {Command::removeFirstRule, {t("rules"), t("rm"), t("0"), t("--index"), t("0"), t("-d"), kDb}},
        {Command::addRuleHideAll, {t("rules"), t("add"), t("/.+"), t("-d"), kDb, t("-r")}},
        {Command::addRuleMediaFiles, {t("rules"), t("add"), t("/mediafiles"), t("-d"), kDb, t("-r"), t("-a")}},
        {Command::addRuleUsb, {t("rules"), t("add"), t("/usb"), t("-d"), kDb, t("-r"), t("-a")}},
        {Command::addRuleSettings, {t("rules"), t("add"), t("/settings"), t("-d"), kDb, t("-r"), t("-a")}},
        {Command::addRuleHideBrowserSettings,
         {t("rules"), t("add"), t("/settings/filebrowser"), t("-d"), kDb, t("-r")}},
        {Command::configExport, {t("config"), t("export"), kFile, t("-d"), kDb}, SettingsFile::config},
        {Command::usersExport, {t("users"), t("export"), kFile, t("-d"), kDb}, SettingsFile::users},
        {Command::configImport, {t("config"), t("import"), kFile, t("-d"), kDb}, SettingsFile::config},
        {Command::usersImport, {t("users"), t("import"), kFile, t("-d"), kDb}, SettingsFile::users},
    };
    return table;
}

const Form &formOf(Command command) {
    for (const Form &form : forms())
        if (form.command == command)
            return form;
    // Every Command has a row; reaching here is a table fault.
    std::abort();
}

} // namespace

// Both arguments are kept as references, so the runner and the paths must outlive this object.
BrowserCommands::BrowserCommands(orvex::CommandRunnerInterface &runner, const BrowserPaths &paths)
    : m_runner(runner), m_paths(paths) {}

std::vector<std::string> BrowserCommands::argv(Command command, const std::string &file) const {
    const Form &form = formOf(command);
    std::string settingsFile = file;
    // With no file given, usersExport and usersImport get usersFile. Other commands get configFile
    // here, which has no effect unless their row has a file slot.
    if (settingsFile.empty())
        settingsFile = form.file == SettingsFile::users ? m_paths.usersFile.str() : m_paths.configFile.str();

    // The program path comes first, then the row in order: removeFirstRule gives the program,
    // rules, rm, 0, --index, 0, -d and the database path.
    std::vector<std::string> words{m_paths.program.str()};
    for (const Word &word : form.words) {
        switch (word.slot) {
        case Slot::text:
            words.emplace_back(word.text);
            break;
        case Slot::served:
            words.push_back(m_paths.served.str());
            break;
        case Slot::database:
            words.push_back(m_paths.database.str());
            break;
        case Slot::branding:
            words.push_back(m_paths.branding.str());
            break;
        case Slot::file:
            words.push_back(settingsFile);
            break;
        }
    }
    return words;
}

uint32_t BrowserCommands::execute(Command command, const std::string &file, std::string *output) {
    const std::vector<std::string> words = argv(command, file);
    for (const std::string &word : words) {
        // The program path is checked too. A word of 255 bytes passes and one of 256 refuses the
        // command before anything runs.
        if (word.size() > kMaxArgumentLength) {
            std::printf("filebrowser-setup: a browser command has an argument longer than %zu characters; "
                        "not run\n",
                        kMaxArgumentLength);
            std::fflush(stdout);
            return eErr_flag_invalid;
        }
    }
    orvex::CommandOptions options;
    options.timeLimit = kCommandTimeLimit;
    orvex::CommandResult result = m_runner.run(words, options);
    // output is written only on success, so a caller's string keeps its old content after a
    // failure.
    if (output && result.ok())
        *output = std::move(result.output);
    return result.ok() ? eErr_flag_ok : eErr_flag_failed;
}

uint32_t BrowserCommands::run(Command command, const std::string &file) {
    return execute(command, file, nullptr);
}

// An empty string means the listing ran and printed nothing, while nullopt means it could not be
// obtained; callers must keep the two apart.
std::optional<std::string> BrowserCommands::listRules() {
    std::string output;
    if (execute(Command::listRules, {}, &output) != eErr_flag_ok)
        return std::nullopt;
    return output;
}

// Walks the text line by line through three states. For the lines "Global Rules:", "(0) a", "(1)
// b" and "Other:", the heading opens the section, two rules are counted and "Other:" ends the
// loop, giving 2. Without the exact heading the result is 0.
size_t countGlobalRules(const std::string &listing) {
    enum class Section : uint8_t { before, global, after } section = Section::before;
    size_t rules = 0;
    std::string_view rest(listing);
    while (!rest.empty() && section != Section::after) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline is still examined: find gives npos, line takes all that is
        // left, and rest becomes empty to end the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue;
        if (section == Section::before) {
            if (line == "Global Rules:")
                section = Section::global;
        } else if (line.front() == '(') {
            ++rules;
        } else {
            // The first non-empty line that is not a rule closes the section, so "(" lines further
            // down are not counted.
            section = Section::after;
        }
    }
    return rules;
}

} // namespace fbsetup
