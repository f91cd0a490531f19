// orvex-ipc started where it cannot work: it must say why and exit 1 without
// a pid file, so clients never wait for a hub that is not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A root folder of the test's own, removed at the end, and the hub program.
// The hub runs a copy of the program inside the root folder: started as a
// user of its own or without the test's capabilities, it may be unable to
// reach the build tree (a clone in a folder only root may enter), and under
// the emulator the program's file is opened with the hub's own rights.
struct StartupRoot {
    StartupRoot() {
        const char *bin = std::getenv("ORVEX_BIN_DIR");
        if (bin == nullptr)
            ADD_FAILURE() << "ORVEX_BIN_DIR is not set";
        char name[] = "/tmp/ipc-startup-XXXXXX";
        if (mkdtemp(name) == nullptr)
            ADD_FAILURE() << "no root folder";
        dir = name;
        root = dir;
        program = (root / "orvex-ipc").string();
        std::error_code error;
        fs::copy_file(fs::path(bin ? bin : ".") / "orvex-ipc", program, error);
        if (error)
            ADD_FAILURE() << "couldn't copy orvex-ipc into " << dir << ": " << error.message();
    }
    ~StartupRoot() {
        std::error_code ignored;
        umount2((root / "var/run").c_str(), MNT_DETACH); // a row's own file system

        fs::permissions(root / "var/run", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    std::string program, dir;
    fs::path root;
};

// The child gets a per-user queue memory limit of 0 (ulimit -q 0): one line.
TEST(HubStartup, NoRoomForTheRequestPairEndsTheHubWithOneLine) {
    const StartupRoot run;
    const fs::path &root = run.root;
    const char *dir = run.dir.c_str();
    const fs::path output = root / "ipc.log";
    const std::string &program = run.program;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit none{0, 0};
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (setrlimit(RLIMIT_MSGQUEUE, &none) != 0 || out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(99);
        setenv("ORVEX_ROOT", dir, 1);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string text = readAll(output);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;

    std::istringstream lines(text);
    int lineCount = 0;
    for (std::string line; std::getline(lines, line);)
        lineCount += !line.empty();
    EXPECT_EQ(lineCount, 1) << text;
    EXPECT_NE(text.find("couldn't create mq: /ipc_00_mosi (Too many open files)"), std::string::npos) << text;
    EXPECT_NE(text.find("(ulimit -q) is 0 bytes"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(root / "var/run/ipc.pid"));
}

// The hub started as a user of its own over the test's root: as root, as
// another user that owns the root folder; otherwise without the capabilities
// a test run keeps. So the file modes bind it as on the device. Its output
// goes to output.
uid_t hubUserFor(const StartupRoot &startup) {
    const fs::path &root = startup.root;
    const bool asRoot = getuid() == 0;
    const uid_t hubUser = asRoot ? 65534 : getuid();
    fs::create_directories(root / "var/run");
    fs::create_directories(root / "var/volatile");
    if (asRoot)
        for (const auto &path : {root, root / "var", root / "var/run", root / "var/volatile"})
            EXPECT_EQ(chown(path.c_str(), hubUser, hubUser), 0);
    return hubUser;
}

pid_t startHub(const StartupRoot &startup, const fs::path &output) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    EXPECT_GE(out, 0);
    const bool asRoot = getuid() == 0;
    const uid_t hubUser = asRoot ? 65534 : getuid();
    const pid_t child = fork();
    if (child == 0) {
        if (dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(99);
        const bool dropped = asRoot ? setgid(hubUser) == 0 && setuid(hubUser) == 0
                                    : prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;
        if (!dropped)
            _exit(97);
        setenv("ORVEX_ROOT", startup.dir.c_str(), 1);
        execl(startup.program.c_str(), startup.program.c_str(), static_cast<char *>(nullptr));
        _exit(98);
    }
    close(out);
    return child;
}

// Waits until the hub ends (exit status), at most limitMs; -1 when it did not.
int endOf(pid_t child, int limitMs) {
    int status = 0;
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    return -1;
}

// Whether condition comes true within limitMs, asked every 10 ms.
bool eventually(const std::function<bool()> &condition, int limitMs = 30000) {
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (condition())
            return true;
        usleep(10000);
    }
    return condition();
}

size_t countOf(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// A run folder the hub may not write for good: the hub waits a few seconds,
// saying once what it waits for, then ends with its reason, exit status 1
// and no pid file, so clients never wait for a hub that is not there.
struct Unusable {
    const char *name;
    std::function<void(const fs::path &run, uid_t hubUser)> prepare;
    const char *reason;
};

class HubStartupUnusable : public ::testing::TestWithParam<Unusable> {};

constexpr uid_t ANOTHER_USER = 65533;

TEST_P(HubStartupUnusable, EndsTheHubWithItsReason) {
    const StartupRoot startup;
    const fs::path run = startup.root / "var/run";
    GetParam().prepare(run, hubUserFor(startup));
    const fs::path output = startup.root / "ipc.log";
    const pid_t child = startHub(startup, output);
    // A hub that stays up fails the test; it is not left behind.
    const int status = endOf(child, 30000);
    if (status < 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ADD_FAILURE() << "the hub stayed up";
    }
    const std::string text = readAll(output);
    EXPECT_EQ(status, 1) << text;
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    EXPECT_EQ(countOf(text, "waiting up to 3 s for "), 1u) << text;
    EXPECT_FALSE(fs::exists(run / "ipc.pid"));
}

void lockFilesOfTheHub(const fs::path &run, uid_t hubUser) {
    for (int h = 1; h <= 10; ++h) {
        char name[16];
        std::snprintf(name, sizeof name, "ipc_%02d.lock", h);
        std::ofstream(run / name).put('\0');
        ASSERT_EQ(chown((run / name).c_str(), hubUser, hubUser), 0);
    }
}

const Unusable UNUSABLE[] = {
    {"ReadOnlyRunFolder",
     [](const fs::path &run, uid_t) { fs::permissions(run, fs::perms::owner_read | fs::perms::owner_exec); },
     "/var/run/ipc.pid (Permission denied): no client can find the hub; stopping"},
    // The lock files are there (the hub's own), the pid file cannot be made.
    {"NoRoomForThePidFile",
     [](const fs::path &run, uid_t hubUser) {
         lockFilesOfTheHub(run, hubUser);
         fs::permissions(run, fs::perms::owner_read | fs::perms::owner_exec);
     },
     "/var/run/ipc.pid (Permission denied): no client can find the hub; stopping"},
    // Something else at every lock path: no pair could be handed out.
    {"NoLockPathUsable",
     [](const fs::path &run, uid_t) {
         for (int h = 1; h <= 10; ++h) {
             char name[16];
             std::snprintf(name, sizeof name, "ipc_%02d.lock", h);
             fs::create_directory(run / name);
         }
     },
     "(Is a directory): no client can take a queue; stopping"},
};

INSTANTIATE_TEST_SUITE_P(Folders, HubStartupUnusable, ::testing::ValuesIn(UNUSABLE),
                         [](const ::testing::TestParamInfo<Unusable> &info) { return std::string(info.param.name); });

// A run folder that another user can write, or a brief trouble in it at the
// start: the hub runs (its pid file names it), makes nothing through a link,
// and says each thing once. Then it ends cleanly on SIGTERM.
struct Trouble {
    const char *name;
    std::function<void(const fs::path &run, uid_t hubUser)> prepare;
    // Once the hub said what it waits for: the trouble ends (none: no wait).
    std::function<void(const fs::path &run)> ends;
    const char *said;
};

class HubStartupRuns : public ::testing::TestWithParam<Trouble> {};

TEST_P(HubStartupRuns, ThroughTheTrouble) {
    const StartupRoot startup;
    const fs::path run = startup.root / "var/run";
    const fs::path elsewhere = startup.root / "elsewhere";
    GetParam().prepare(run, hubUserFor(startup));
    if (HasFatalFailure())
        return;
    const fs::path output = startup.root / "ipc.log";
    const pid_t child = startHub(startup, output);
    if (GetParam().ends) {
        EXPECT_TRUE(eventually([&] { return readAll(output).find("waiting up to 3 s for ") != std::string::npos; }))
            << readAll(output);
        GetParam().ends(run);
    }
    const bool running = eventually([&] { return readAll(run / "ipc.pid") == std::to_string(child); });
    kill(child, SIGTERM);
    const int status = endOf(child, 30000);
    if (status < 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    const std::string text = readAll(output);
    EXPECT_TRUE(running) << text;
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(countOf(text, GetParam().said), 1u) << text;
    EXPECT_EQ(countOf(text, "waiting up to"), GetParam().ends ? 1u : 0u) << text;
    EXPECT_FALSE(fs::exists(elsewhere)) << "made through a link";
    EXPECT_EQ(countOf(text, "stopping orvex-ipc"), 1u) << text;
}

const Trouble TROUBLES[] = {
    {"FolderAtALockPath",
     [](const fs::path &run, uid_t) { fs::create_directory(run / "ipc_03.lock"); },
     {},
     "couldn't use "},
    {"LinkAtALockPath",
     [](const fs::path &run, uid_t) {
         fs::create_symlink(run.parent_path().parent_path() / "elsewhere", run / "ipc_05.lock");
     },
     {},
     "ipc_05.lock (Too many levels of symbolic links): it must be a regular file of this user; queue 5"},
    {"LockFileOfAnotherUser",
     [](const fs::path &run, uid_t) {
         const fs::path file = run / "ipc_04.lock";
         std::ofstream(file).put('\0');
         ASSERT_EQ(chown(file.c_str(), ANOTHER_USER, ANOTHER_USER), 0);
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
     },
     {},
     "ipc_04.lock (Permission denied): it must be a regular file of this user; queue 4 is not handed out"},
    {"PidFileNamingPid1",
     [](const fs::path &run, uid_t) { std::ofstream(run / "ipc.pid") << 1; },
     {},
     "ipc.pid named pid 1, which holds no lock on it: taken over"},
    {"LinkAtThePidFile",
     [](const fs::path &run, uid_t) {
         fs::create_symlink(run.parent_path().parent_path() / "elsewhere", run / "ipc.pid");
     },
     {},
     "ipc.pid was a symbolic link, removed"},
    {"RunFolderReadOnlyBriefly",
     [](const fs::path &run, uid_t) { fs::permissions(run, fs::perms::owner_read | fs::perms::owner_exec); },
     [](const fs::path &run) { fs::permissions(run, fs::perms::owner_all); },
     "waiting up to 3 s for " /* said once, checked above too */},
    // A tiny file system at the run folder, in a mount namespace of the
    // test's own, with no file left to make; then emptied.
    {"FullFileSystemBriefly",
     [](const fs::path &run, uid_t hubUser) {
         ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
         ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
         const std::string options = "size=64k,nr_inodes=16,mode=0755,uid=" + std::to_string(hubUser);
         ASSERT_EQ(mount("tmpfs", run.c_str(), "tmpfs", 0, options.c_str()), 0) << strerror(errno);
         for (int i = 0;; ++i) {
             const int fd = open((run / ("filler" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0600);
             if (fd < 0) {
                 ASSERT_EQ(errno, ENOSPC);
                 break;
             }
             close(fd);
         }
     },
     [](const fs::path &run) {
         for (const auto &entry : fs::directory_iterator(run))
             if (entry.path().filename().string().rfind("filler", 0) == 0)
                 fs::remove(entry.path());
     },
     "(No space left on device)"},
};

INSTANTIATE_TEST_SUITE_P(Folders, HubStartupRuns, ::testing::ValuesIn(TROUBLES),
                         [](const ::testing::TestParamInfo<Trouble> &info) { return std::string(info.param.name); });

} // namespace
