#include "utilities/Monitor.hpp"

#include "log/Assert.hpp"
#include "utilities/DevicePath.hpp"

Dir &monitor_getDir(bool owner) {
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
