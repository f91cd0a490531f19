// mount -o <options> <device> <folder> and umount <folder>: the "devices"
// are prepared folders below the root (/media/<device name>), bind-mounted
// with the options given. Only inside a private mount namespace: in the
// test's own namespace (RECOVERY_TEST_HOST_MNTNS) the stand-in refuses.
#include "StandinSupport.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace standin {

namespace {

// The test names the mount namespace it runs in (the host's); the tool runs
// in one of its own, where bind mounts vanish with it.
bool privateNamespace() {
    const char *host = std::getenv("RECOVERY_TEST_HOST_MNTNS");
    struct stat mine {};
    if (!host || !*host || ::stat("/proc/self/ns/mnt", &mine) != 0)
        return false;
    return std::to_string(mine.st_ino) != host;
}

bool parseOptions(const std::string &text, unsigned long &flags) {
    std::istringstream in(text);
    for (std::string option; std::getline(in, option, ',');) {
        if (option == "ro")
            flags |= MS_RDONLY;
        else if (option == "nosuid")
            flags |= MS_NOSUID;
        else if (option == "nodev")
            flags |= MS_NODEV;
        else if (option == "noexec")
            flags |= MS_NOEXEC;
        else if (option != "rw")
            return false;
    }
    return true;
}

} // namespace

int mount(const std::vector<std::string> &args) {
    if (!privateNamespace()) {
        std::cerr << "mount (stand-in): refused outside a private mount namespace\n";
        return kRefused;
    }
    std::vector<std::string> rest;
    unsigned long flags = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            if (!parseOptions(args[++i], flags))
                return 1;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 2 || !pathsInsideRoot("mount", rest))
        return rest.size() != 2 ? 1 : kRefused;
    const std::string name = fs::path(rest[0]).filename().string();
    const std::string source = root() + "/media/" + name;
    if (!fs::is_directory(source) || !fs::is_directory(rest[1])) {
        std::cerr << "mount (stand-in): " << rest[0] << ": no medium\n";
        return 32;
    }
    if (::mount(source.c_str(), rest[1].c_str(), nullptr, MS_BIND, nullptr) != 0)
        return 32;
    if (::mount(nullptr, rest[1].c_str(), nullptr, MS_REMOUNT | MS_BIND | flags, nullptr) != 0) {
        ::umount2(rest[1].c_str(), MNT_DETACH);
        return 32;
    }
    return 0;
}

int umount(const std::vector<std::string> &args) {
    if (!privateNamespace())
        return kRefused;
    if (args.size() != 1 || !pathsInsideRoot("umount", args))
        return kRefused;
    return ::umount2(args[0].c_str(), 0) == 0 ? 0 : 32;
}

} // namespace standin
