#include "Setup.hpp"

#include <cstdio>
#include <thread>

#include "SettingsFolder.hpp"

namespace fbsetup {

namespace {

void say(const std::string &line) {
    std::printf("filebrowser-setup: %s\n", line.c_str());
    std::fflush(stdout);
}

constexpr Command kConfiguration[] = {Command::setRoot, Command::brandingName, Command::brandingFolder,
                                      Command::noExternalLinks};

} // namespace

Setup::Setup(orvex::CommandRunnerInterface &runner, BrowserPaths paths)
    : m_paths(std::move(paths)), m_commands(runner, m_paths),
      m_browser(m_paths.program.str(), {"-d", m_paths.database.str()}, "filebrowser") {}

uint32_t Setup::exportSettings() {
    uint32_t result = replaceFrom(m_paths.configFile, kConfigExportTemp, [this](const std::string &temp) {
        return m_commands.run(Command::configExport, temp);
    });
    if (result != eErr_flag_ok)
        return result;
    result = replaceFrom(m_paths.usersFile, kUsersExportTemp,
                         [this](const std::string &temp) { return m_commands.run(Command::usersExport, temp); });
    // Both exports are safe: the database is rebuilt from them at the next
    // import, which deletes it again should this fail.
    if (result == eErr_flag_ok)
        removeFile(m_paths.database);
    return result;
}

uint32_t Setup::stop() {
    m_browser.stop(kStopGrace);
    // A browser that ended by itself (or a run cut short by a power loss)
    // leaves its database behind: its changes are exported all the same.
    if (!m_paths.database.exists())
        return eErr_flag_ok;
    return exportSettings();
}

ImportResult Setup::import() {
    ImportResult outcome;
    // A running browser is stopped and exported before its database goes.
    // A database left without a browser was offered to the export by the
    // stop before the first import; should that have failed, the database is
    // rebuilt here from the exports it left untouched.
    if (m_browser.running()) {
        outcome.result = stop();
        if (outcome.result != eErr_flag_ok)
            return outcome;
    }
    outcome.result = createFolder(m_paths.settingsFolder, kPrivateFolderMode, true);
    if (outcome.result != eErr_flag_ok)
        return outcome;
    restrictFiles(m_paths.settingsFolder);
    outcome.result = removeFile(m_paths.database);
    if (outcome.result != eErr_flag_ok)
        return outcome;
    copyIfMissing(m_paths.defaultConfig, m_paths.configFile);
    copyIfMissing(m_paths.defaultUsers, m_paths.usersFile);

    outcome.config = m_commands.run(Command::configImport);
    outcome.users = m_commands.run(Command::usersImport);
    restrictFiles(m_paths.settingsFolder);
    return outcome;
}

uint32_t Setup::configure() {
    for (Command command : kConfiguration) {
        const uint32_t result = m_commands.run(command);
        if (result != eErr_flag_ok)
            return result;
    }
    return rules();
}

uint32_t Setup::rules() {
    const std::optional<std::string> listing = m_commands.listRules();
    if (!listing)
        return eErr_flag_failed;
    for (size_t i = countGlobalRules(*listing); i > 0; --i) {
        const uint32_t result = m_commands.run(Command::removeFirstRule);
        if (result != eErr_flag_ok)
            return result;
    }
    for (Command command : kRulesToAdd) {
        const uint32_t result = m_commands.run(command);
        if (result != eErr_flag_ok)
            return result;
    }
    return exportSettings();
}

int Setup::run(const std::atomic<bool> &keepRunning) {
    // Every step runs the browser program: without it nothing is imported,
    // exported or served, and the one line says where it was looked for.
    if (!m_paths.program.exists()) {
        say("no file browser program " + m_paths.program.fileName() + " in " + m_paths.program.parent().str() +
            "; the file browser is not started");
        while (keepRunning.load())
            std::this_thread::sleep_for(kLookInterval);
        return 0;
    }
    // The served folder is public; the settings folder inside the database
    // path is made private by the import.
    if (createFolder(m_paths.served, kPublicFolderMode, false) == eErr_flag_ok && stop() == eErr_flag_ok) {
        const ImportResult first = import();
        // A users file the browser refuses is kept as it is: configuring and
        // exporting now would write an empty user list over it. A refused
        // configuration is mended by the configuration and its export.
        if (first.result == eErr_flag_ok && first.users == eErr_flag_ok)
            configure();
    }

    if (keepRunning.load() && !m_browser.running()) {
        const ImportResult second = import();
        if (second.result != eErr_flag_ok)
            say("the browser's settings could not be prepared; the file browser is not started");
        else if (second.users != eErr_flag_ok)
            say("the users import failed; the file browser is not started");
        else if (second.config != eErr_flag_ok)
            say("the configuration import failed; the file browser is not started");
        else if (keepRunning.load())
            m_browser.start();
    }

    while (keepRunning.load())
        std::this_thread::sleep_for(kLookInterval);
    stop();
    return 0;
}

} // namespace fbsetup
