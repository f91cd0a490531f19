/*
 * Builds the set of paths from two sources: the shipped files are joined to the folder found from
 * programFolder, while the settings and served paths go through orvex::devicePath.
 */
#include "BrowserPaths.hpp"

#include <stdexcept>

#include "utilities/DevicePath.hpp"

namespace fbsetup {

BrowserPaths BrowserPaths::make(const std::string &programFolder) {
    Path here(programFolder);
    // The folder of a running program is a folder; a file stands for itself.
    Path folder;
    // Only a file is replaced by its parent, so /a/b/prog gives /a/b. Any other type throws before
    // a path is filled in, so callers never receive a partly built set.
    if (here.osType() == Path::type_e::dir)
        folder = Path(here.str(), Path::type_e::dir);
    else if (here.osType() == Path::type_e::file)
        folder = here.parent();
    else
        throw std::runtime_error(kUnknownPathType);

    using type = Path::type_e;
    BrowserPaths paths;
    paths.program = folder.join(kProgramName, type::file);
    paths.defaultConfig = folder.join(kDefaultConfigName, type::file);
    paths.defaultUsers = folder.join(kDefaultUsersName, type::file);
    paths.branding = folder.join(kBrandingName, type::dir);
    paths.settingsFolder = Path(orvex::devicePath(kSettingsFolder), type::dir);
    paths.database = Path(orvex::devicePath(kDatabase), type::file);
    paths.usersFile = Path(orvex::devicePath(kUsersFile), type::file);
    paths.configFile = Path(orvex::devicePath(kConfigFile), type::file);
    paths.served = Path(orvex::devicePath(kServedFolder), type::dir);
    return paths;
}

} // namespace fbsetup
