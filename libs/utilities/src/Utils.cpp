/*
 * Turns errno values into the project's error flags and tests whether a path exists.
 */
#include "utilities/Utils.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "log/Log.hpp"
#include <string>

uint32_t utils_errorToFlag(int error) {
    switch (error) {
    case 0:
        return eErr_flag_ok;
    case EPERM:
    case EACCES:
        return eErr_flag_access;
    case EAGAIN:
        return eErr_flag_again;
    case EINVAL:
        return eErr_flag_invalid;
    default:
        return eErr_flag_error;
    }
}

uint32_t utils_errnoToFlag() {
    // Copied first, since logging may change errno.
    const int error = errno;
    if (error != 0)
        log_error("errno: [%d] %s", error, std::strerror(error));
    return utils_errorToFlag(error);
}

uint32_t utils_checkErrno(int result) {
    // errno means something only after a failure, so other results never read it.
    return result < 0 ? utils_errnoToFlag() : eErr_flag_ok;
}

bool utils_fileExists(std::string_view path) {
    if (path.empty())
        return false;
    struct stat st;
    // lstat does not follow links: a dangling symlink exists too.
    return lstat(std::string(path).c_str(), &st) == 0;
}
