// mount -o <options> <device> <folder> and umount <folder>: the "devices"
// are prepared folders below the root (/media/<device name>), bind-mounted
// with the options given. Only inside a mount namespace of the run's own, in
// which the run has bound the root onto itself without propagation: a mount
// there vanishes with the run and never reaches the machine's mount table.
// Anywhere else (the machine's namespace, a root that is no mount point, a
// shared one) the stand-in refuses.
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

// The mountinfo line whose mount point is exactly point; empty when none.
std::string mountAt(const std::string &point) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, rootOfMount, mountPoint;
        if (fields >> id >> parent >> device >> rootOfMount >> mountPoint && mountPoint == point)
            return line;
    }
    return {};
}

// The inode number the kernel gives its first PID namespace, the machine's
// (PROC_PID_INIT_INO); every other PID namespace gets a number of its own.
constexpr ino_t kMachinePidNamespace = 0xEFFFFFFCu;

// Whether this /proc is the own one of a PID namespace inside the machine's
// (make run gives the tool's PID namespace one): this process's PID
// namespace is not the machine's, and /proc shows it its pid in that
// namespace alone (a /proc of an outer namespace lists one per level).
bool procOfInnerPidNamespace() {
    struct stat pidNs {};
    if (::stat("/proc/self/ns/pid", &pidNs) != 0 || pidNs.st_ino == kMachinePidNamespace)
        return false;
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("NSpid:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(6));
        int levels = 0;
        for (std::string pid; fields >> pid;)
            ++levels;
        return levels == 1;
    }
    return false;
}

// Whether this is the machine's mount namespace, that of the machine's init.
// Under a /proc of an inner PID namespace, process 1 is that namespace's
// first process, not the machine's init; and such a /proc was mounted in a
// mount namespace of a run's own (the machine's /proc is the machine's PID
// namespace's), so this one is not the machine's. Otherwise process 1 is
// the machine's init.
bool machineNamespace() {
    if (procOfInnerPidNamespace())
        return false;
    struct stat mine {}, machine {};
    if (::stat("/proc/self/ns/mnt", &mine) != 0)
        return true;
    return ::stat("/proc/1/ns/mnt", &machine) == 0 && machine.st_ino == mine.st_ino && machine.st_dev == mine.st_dev;
}

// Whether mounts below the root stay in this namespace and go with it: the
// namespace is not the machine's, and the run has given the root a mount of
// its own here (bound onto itself) that propagates to no peer. In any other
// namespace the root is no mount point.
bool privateNamespace() {
    if (machineNamespace())
        return false;
    std::error_code ec;
    const std::string real = fs::canonical(root(), ec).string();
    if (ec)
        return false;
    const std::string line = mountAt(real);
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
    if (!privateNamespace()) {
        std::cerr << "mount (stand-in): refused outside a private mount namespace whose root is a mount of its own\n";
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
    if (args.size() != 1 || !pathsInsideRoot("umount", args) || !privateNamespace())
        return kRefused;
    return ::umount2(args[0].c_str(), 0) == 0 ? 0 : 32;
}

} // namespace standin
