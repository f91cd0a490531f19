// The board-type file and the identity file of the start-up.
#include "app/board_type.hpp"

#include <utilities/DevicePath.hpp>
#include <utilities/Path.hpp>
#include <utilities/UniqueFd.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTries = 32;
constexpr auto kPause = std::chrono::milliseconds(100);
constexpr size_t kMaxText = 49;

const char *const kDevTypeFile = "/tmp/dev_type";
const char *const kIdentityFile = "/var/volatile/orvexid.json";
constexpr int kTempTries = 16;

// The file's size, or -1 when it does not exist.
long long fileSize(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

bool writeAll(int fd, const char *text, size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// A new file beside `path` that nobody else made: its name and descriptor.
orvex::UniqueFd createTemp(const std::string &path, std::string &name) {
    std::random_device seed;
    for (int i = 0; i < kTempTries; ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%d.%08x", static_cast<int>(::getpid()), static_cast<unsigned>(seed()));
        name = path + suffix;
        orvex::UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.valid())
            return fd;
        if (errno != EEXIST)
            break;
    }
    return orvex::UniqueFd();
}

void syncFolder(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    orvex::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

} // namespace

const char *app_boardTypeText(uint8_t boardType) {
    switch (boardType) {
    case 1:
        return "eVORNMCU_Type_U";
    case 3:
        return "eVORNMCU_Type_F";
    default:
        return "eVORNMCU_Type_NotDefined";
    }
}

int app_writeBoardType(const char *text) {
    const std::string path = orvex::devicePath(kDevTypeFile);
    std::string temp;
    orvex::UniqueFd fd = createTemp(path, temp);
    if (!fd.valid())
        return -1;
    // The mode asked for may be narrowed by the umask: the readers are other users.
    ::fchmod(fd.get(), 0644);
    const bool written = writeAll(fd.get(), text, std::strlen(text)) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return -1;
    }
    syncFolder(path);
    return 0;
}

int app_waitBoardType(const char *boardTypeText) {
    return app_waitBoardType(boardTypeText, [] { std::this_thread::sleep_for(kPause); });
}

int app_waitBoardType(const char *boardTypeText, const std::function<void()> &pause) {
    const std::string path = orvex::devicePath(kDevTypeFile);
    // A file that exists but is still empty is being written: it is tested
    // again at the next step, like a missing one. The wait ends with the
    // pause after the last test, without a further one.
    for (int test = 1; fileSize(path) <= 0; ++test) {
        pause();
        if (test == kTries) {
            std::printf("ERROR waiting for creation file %s\n", "dev_type");
            std::fflush(stdout);
            return -1;
        }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("ERROR opening file %s\n", "dev_type");
        std::fflush(stdout);
        return -1;
    }
    char text[kMaxText + 1] = {};
    size_t got = 0;
    while (got < kMaxText) {
        const ssize_t n = ::read(fd, text + got, kMaxText - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // The whole text must match: a trailing newline, a NUL or anything after
    // the name makes it another board's.
    const size_t expected = std::strlen(boardTypeText);
    if (got == expected && std::memcmp(text, boardTypeText, expected) == 0)
        return 0;
    return 1;
}

int app_writeIdentity(const char *deviceId) {
    const std::string text = std::string("{\n  \"device\": \"") + deviceId + "\"\n}";
    return Path(orvex::devicePath(kIdentityFile), Path::type_e::file).write(text) == 0 ? 0 : -1;
}
