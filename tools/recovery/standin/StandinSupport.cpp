#include "StandinSupport.hpp"

#include "utilities/DevicePath.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utilities/Access.hpp"

extern char **environ;

namespace fs = std::filesystem;

namespace standin {

std::string root() {
    return orvex::rootFolder();
}

bool insideRoot(const std::string &path) {
    const std::string r = root();
    if (r.empty() || path.empty() || path.front() != '/')
        return false;
    std::error_code ec;
    const fs::path realRoot = fs::weakly_canonical(r, ec);
    if (ec)
        return false;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::string a = realRoot.string(), b = real.string();
    // The '/' after the prefix keeps a sibling out: with root /tmp/r, /tmp/r/dev passes but
    // /tmp/rx fails. The root itself fails too, because b must be longer than a.
    return b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/';
}

void logCall(const std::string &name, const std::vector<std::string> &args) {
    const char *env = std::getenv("ORVEX_COMMAND_LOG");
    const std::string path = env && *env ? env : knobFolder() + "/commands.log";
    std::string line = name;
    for (const std::string &arg : args) {
        line += '\t';
        for (const char c : arg) {
            if (c == '\\')
                line += "\\\\";
            else if (c == '\t')
                line += "\\t";
            else if (c == '\n')
                line += "\\n";
            else
                line += c;
        }
    }
    std::ofstream(path, std::ios::app) << line << '\n';
}

std::optional<std::string> pathOf(const std::string &arg) {
    if (!arg.empty() && arg.front() == '/')
        return arg;
    for (const char *prefix : {"if=", "of="})
        if (arg.rfind(prefix, 0) == 0)
            return arg.substr(3);
    return std::nullopt;
}

bool pathsInsideRoot(const std::string &name, const std::vector<std::string> &args) {
    for (const std::string &arg : args) {
        const auto path = pathOf(arg);
        if (path && !insideRoot(*path)) {
            std::cerr << name << " (stand-in): refused, " << arg << " lies outside ORVEX_ROOT\n";
            return false;
        }
    }
    return true;
}

int runReal(const std::string &program, const std::vector<std::string> &args) {
    std::string found;
    for (const char *dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::string candidate = std::string(dir) + "/" + program;
        if (orvex::pathAllows(candidate, X_OK)) {
            found = candidate;
            break;
        }
    }
    if (found.empty()) {
        std::cerr << program << " (stand-in): the real program is not installed\n";
        return 127;
    }
    // The pointers refer to the strings in found and args, which must stay unchanged until
    // posix_spawn returns.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(found.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, found.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal is reported the way a shell does it: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string knobFolder() {
    const char *env = std::getenv("ORVEX_COMMAND_DIR");
    return env ? env : ".";
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<int> knob(const std::string &name) {
    const std::string text = slurp(knobFolder() + "/" + name);
    // A missing file and an empty one both mean "not set", which differs from a file holding 0.
    // Text that is not a number reads as 0.
    if (text.empty())
        return std::nullopt;
    return std::atoi(text.c_str());
}

} // namespace standin
