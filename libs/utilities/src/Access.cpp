/*
 * Asks the kernel whether the process may use a path and sorts the answer into allowed, missing or
 * refused. pathAllows narrows the result of pathAccess to yes or no. Only a refusal is logged, and
 * a process-wide list under a mutex holds back repeats.
 */
#include "utilities/Access.hpp"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "log/Log.hpp"

namespace orvex {

namespace {

// The refusals already logged, oldest first. Bounded: a process that meets
// more distinct refusals than this logs an old one again when it recurs.
constexpr size_t kRemembered = 64;

struct Refusals {
    std::mutex mutex;
    std::deque<std::string> logged;
};

Refusals &refusals() {
    static Refusals r;
    return r;
}

std::string modeText(int mode) {
    // F_OK is 0, so no bit test below could find it.
    if (mode == F_OK)
        return "exists";
    std::string text;
    for (const auto &[bit, name] : {std::pair{R_OK, "read"}, std::pair{W_OK, "write"}, std::pair{X_OK, "execute"}}) {
        if ((mode & bit) == 0)
            continue;
        if (!text.empty())
            text += '+';
        text += name;
    }
    return text;
}

void logRefusalOnce(const std::string &path, int mode, int error) {
    // The NUL cannot occur in a path the kernel reads, so path and numbers never run together;
    // R_OK refused with EACCES ends in "4:13".
    std::string key = path;
    key += '\0';
    key += std::to_string(mode) + ':' + std::to_string(error);
    {
        Refusals &r = refusals();
        std::lock_guard lock(r.mutex);
        for (const std::string &seen : r.logged)
            if (seen == key)
                return;
        if (r.logged.size() == kRemembered)
            r.logged.pop_front();
        r.logged.push_back(std::move(key));
    }
    // Logged after the mutex is released, so a slow log holds up no other thread here.
    log_warning("access check of %s (%s) failed: %s", path.c_str(), modeText(mode).c_str(), std::strerror(error));
}

} // namespace

// ENOTDIR means a parent is no folder, so nothing can exist there; any other error counts as
// refused.
access_e accessOfError(int error) {
    return error == ENOENT || error == ENOTDIR ? access_e::missing : access_e::refused;
}

access_e pathAccess(const std::string &path, int mode) {
    // With AT_EACCESS the kernel (faccessat2) uses the credentials open()
    // uses, capabilities included.
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0)
        return access_e::allowed;
    const int error = errno;
    const access_e answer = accessOfError(error);
    if (answer == access_e::refused)
        logRefusalOnce(path, mode, error);
    return answer;
}

bool pathAllows(const std::string &path, int mode) {
    return pathAccess(path, mode) == access_e::allowed;
}

} // namespace orvex
