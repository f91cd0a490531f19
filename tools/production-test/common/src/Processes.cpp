#include "prodcommon/Processes.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "utilities/DevicePath.hpp"
#include "utilities/UniqueFd.hpp"

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// A decimal entry name as a pid; -1 for anything else ("self", "sys", ...).
pid_t entryPid(const char *name) {
    if (*name == '\0')
        return -1;
    long value = 0;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || value > 100000000)
            return -1;
        value = value * 10 + (*c - '0');
    }
    return static_cast<pid_t>(value);
}

// The start of the stat file; false when it cannot be opened or read.
bool readStat(const std::string &path, std::string &line) {
    orvex::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    char buffer[512];
    ssize_t got;
    do {
        got = read(fd.get(), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    line.assign(buffer, static_cast<size_t>(got));
    return true;
}

} // namespace

bool proc_statName(std::string_view statLine, std::string_view &name) {
    const size_t open = statLine.find('(');
    const size_t close = statLine.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    // The state letter follows ") ".
    if (close + 2 >= statLine.size() || statLine[close + 1] != ' ')
        return false;
    name = statLine.substr(open + 1, close - open - 1);
    return true;
}

pid_t proc_find(std::string_view name) {
    const std::string procDir = orvex::devicePath("/proc");
    std::unique_ptr<DIR, DirCloser> dir(opendir(procDir.c_str()));
    if (!dir) {
        std::perror("can't open /proc");
        std::fputs("can't open /proc\n", stdout);
        return -1;
    }
    while (const dirent *entry = readdir(dir.get())) {
        const pid_t pid = entryPid(entry->d_name);
        if (pid <= 0)
            continue;
        std::string line;
        std::string_view command;
        // A process that ended after the directory was read has no stat any
        // more; the search goes on with the next entry.
        if (!readStat(procDir + "/" + entry->d_name + "/stat", line) || !proc_statName(line, command))
            continue;
        if (!name.empty() && command.size() >= name.size() && command.find(name) != std::string_view::npos)
            return pid;
    }
    return -1;
}

bool console_check_running_app(const char *name) {
    const pid_t pid = proc_find(name);
    if (pid < 0)
        return false;
    std::fprintf(stderr, "AppName: '%s' - PID = %d is running\n", name, static_cast<int>(pid));
    return true;
}
