/*
 * Gives access to the monitor's shared folder and the release stored in it, and checks the form of
 * manual requests.
 */
#include "utilities/Monitor.hpp"

#include "log/Assert.hpp"
#include "utilities/DevicePath.hpp"

#include <filesystem>

Dir &monitor_getDir(bool owner) {
    // Built by the first call, which fixes the owner role for the whole process.
    static Dir dir(Path(orvex::devicePath("/var/volatile/orvex-monitor"), Path::type_e::dir), owner);
    LIB_ASSERT(owner == dir.isOwner());
    return dir;
}

int monitor_getRelease(std::string &text) {
    monitor_getDir().readKey("release", text);
    return 0;
}

int monitor_getRelease(Version &version) {
    std::string text;
    monitor_getRelease(text);
    return version_parse(version, text);
}

bool monitor_validManualRequest(std::string_view request) {
    if (request.empty() || request.front() == '/' || request.find(':') != std::string_view::npos ||
        request.find('\\') != std::string_view::npos)
        return false;
    // The cast keeps bytes above 127, as in UTF-8, from counting as negative and being refused.
    for (const char c : request)
        if (static_cast<unsigned char>(c) <= ' ' || c == 127)
            return false;
    // Compares whole parts: "a/../b" is refused, "a..b" passes.
    for (const auto &part : std::filesystem::path(request))
        if (part == "..")
            return false;
    return true;
}
