// The board checks of the start-up: the board-type file the model-U build
// writes, and the identity file the communication service reads.
#include "app/app_run.hpp"

#include <utilities/DevicePath.hpp>
#include <utilities/Path.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// The file's size, or -1 when it does not exist.
long long fileSize(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

} // namespace

int app_waitBoardType(const app_model_t &model) {
    const std::string path = orvex::devicePath(kDevTypeFile);
    // A file that exists but is still empty is being written: it is tested
    // again at the next step, like a missing one.
    int sleeps = 0;
    while (fileSize(path) <= 0) {
        if (sleeps == kTries) {
            std::printf("ERROR waiting for creation file %s\n", "dev_type");
            std::fflush(stdout);
            return -1;
        }
        std::this_thread::sleep_for(kPause);
        ++sleeps;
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
    const size_t expected = std::strlen(model.boardTypeText);
    if (got == expected && std::memcmp(text, model.boardTypeText, expected) == 0)
        return 0;
    return 1;
}

int app_writeIdentity(const app_model_t &model) {
    const std::string text = std::string("{\n  \"device\": \"") + model.deviceId + "\"\n}";
    return Path(orvex::devicePath(kIdentityFile), Path::type_e::file).write(text) == 0 ? 0 : -1;
}
