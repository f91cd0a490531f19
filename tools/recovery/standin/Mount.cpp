// mount -o <options> <device> <folder> and umount <folder>: the "devices"
// are prepared folders below the root (/media/<device name>), bind-mounted
// with the options given. Only inside a mount namespace of the run's own
// whose mounts do not propagate: a mount there vanishes with the run and
// never reaches the machine's mount table. In the machine's namespace (that
// of process 1), or below a shared mount, the stand-in refuses.
#include "StandinSupport.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace standin {

namespace {

// The mount that holds path: the mountinfo line with the longest mount
// point that is path or one of its parents.
std::string mountOf(const std::string &path) {
    std::ifstream in("/proc/self/mountinfo");
    std::string best, bestPoint;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, rootOfMount, point;
        if (!(fields >> id >> parent >> device >> rootOfMount >> point))
            continue;
        const bool covers = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
        if (covers && point.size() >= bestPoint.size()) {
            best = line;
            bestPoint = point;
        }
    }
    return best;
}

// Whether mounts below path stay in this namespace: it is not the machine's
// (process 1's) and the mount holding path propagates to no peer.
bool privateNamespace(const std::string &path) {
    struct stat mine {}, machine {};
    if (::stat("/proc/self/ns/mnt", &mine) != 0)
        return false;
    if (::stat("/proc/1/ns/mnt", &machine) == 0 && machine.st_ino == mine.st_ino && machine.st_dev == mine.st_dev)
        return false;
    std::error_code ec;
    const std::string real = fs::weakly_canonical(path, ec).string();
    if (ec)
        return false;
    const std::string line = mountOf(real);
    // The optional fields (between the mount options and "-") name the
    // peer group of a shared mount as "shared:N".
    const size_t dash = line.find(" - ");
    return !line.empty() && line.substr(0, dash).find(" shared:") == std::string::npos;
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
    if (!privateNamespace(rest[1])) {
        std::cerr << "mount (stand-in): refused outside a private mount namespace\n";
        return kRefused;
    }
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
    if (args.size() != 1 || !pathsInsideRoot("umount", args) || !privateNamespace(args[0]))
        return kRefused;
    return ::umount2(args[0].c_str(), 0) == 0 ? 0 : 32;
}

} // namespace standin
