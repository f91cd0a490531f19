#pragma once
// The fixed places of the file browser: the program and its shipped files
// beside this configurator, its settings under /mnt/settings/filebrowser and
// the public folder it serves.
#include <string>

#include "utilities/Path.hpp"

namespace fbsetup {

inline constexpr const char *kProgramName = "filebrowser.bin";
inline constexpr const char *kDefaultConfigName = "default_cfg.json";
inline constexpr const char *kDefaultUsersName = "default_users.json";
inline constexpr const char *kBrandingName = "branding";
inline constexpr const char *kSettingsFolder = "/mnt/settings/filebrowser/";
inline constexpr const char *kDatabase = "/mnt/settings/filebrowser/.database.db";
inline constexpr const char *kUsersFile = "/mnt/settings/filebrowser/users.json";
inline constexpr const char *kConfigFile = "/mnt/settings/filebrowser/cfg.json";
inline constexpr const char *kServedFolder = "/mnt/data/public/";
inline constexpr const char *kUnknownPathType = "trying to get the directory of an unkown path type";

struct BrowserPaths {
    Path program;
    Path defaultConfig;
    Path defaultUsers;
    Path branding;
    Path settingsFolder;
    Path database;
    Path usersFile;
    Path configFile;
    Path served;

    // The shipped files are looked for in programFolder, the device paths
    // below the root folder. Throws std::runtime_error (kUnknownPathType)
    // when programFolder is neither a file nor a folder.
    static BrowserPaths make(const std::string &programFolder);
};

} // namespace fbsetup
