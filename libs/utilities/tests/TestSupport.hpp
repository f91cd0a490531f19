#pragma once
// Helpers of the utilities tests: a recording logger, a private folder and
// a child process under a user id other than root that keeps root's
// capabilities.
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log/Log.hpp"
#include "log/testing/LogCapture.hpp"

namespace testsupport {

// Installs a capturing logger for the life of the object.
struct LogCapture {
    orvex::log::testing::LogCapture logger;
};

// A fresh folder removed at the end.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex-utilities-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    std::string path;
};

// A user id no file of the tests belongs to (below the pool of scripts/ipc-ns-run).
constexpr uid_t kOtherUser = 3469999;

// Runs job in a child process that runs as kOtherUser with every capability
// of this process, ambient ones included (so programs it starts keep them),
// as scripts/ipc-ns-run runs hub tests and `make run`. A process that already
// runs as another user than root stays as it is. The text job returned, or
// nothing when the child could not take such a user id.
inline std::optional<std::string> runAsOtherUser(const std::function<std::string()> &job) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::getuid() == 0) {
            // Permitted capabilities survive the change of user id; the
            // effective and ambient ones are given back after it, as setpriv
            // does (a securebit that stops the kernel's fix-up instead would
            // also keep access(2) on root's side).
            if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
                ::_exit(2);
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (::syscall(SYS_capget, &header, data) != 0)
                ::_exit(2);
            for (auto &word : data)
                word.effective = word.inheritable = word.permitted;
            if (::syscall(SYS_capset, &header, data) != 0)
                ::_exit(2);
            for (unsigned cap = 0; cap < 64; ++cap)
                if (data[cap / 32].permitted >> (cap % 32) & 1u)
                    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0);
        }
        const std::string text = job();
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(pipeFds[1], text.data() + at, text.size() - at);
            if (n <= 0)
                ::_exit(3);
            at += size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// A folder only root may enter (owner root, mode 0700) inside an open one:
// open/ (0755) and closed/ beside it.
struct ClosedFolder {
    ClosedFolder() {
        namespace fs = std::filesystem;
        fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(open);
        fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(closed);
        fs::permissions(closed, fs::perms::owner_all);
        // A test that runs as another user with root's capabilities made it its own.
        ready = ::chown(closed.c_str(), 0, 0) == 0;
    }
    TempDir dir;
    std::string open = dir / "open";
    std::string closed = dir / "closed";
    bool ready = false;
};

} // namespace testsupport
