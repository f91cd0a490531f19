// orvex-ipc started where it cannot work: it must say why and exit 1 without
// a pid file, so clients never wait for a hub that is not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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
struct StartupRoot {
    StartupRoot() {
        const char *bin = std::getenv("ORVEX_BIN_DIR");
        if (bin == nullptr)
            ADD_FAILURE() << "ORVEX_BIN_DIR is not set";
        program = std::string(bin ? bin : ".") + "/orvex-ipc";
        char name[] = "/tmp/ipc-startup-XXXXXX";
        if (mkdtemp(name) == nullptr)
            ADD_FAILURE() << "no root folder";
        dir = name;
        root = dir;
    }
    ~StartupRoot() {
        std::error_code ignored;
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

// A run folder the hub may not write, or lock files of another user. The hub
// runs without the capabilities a test run keeps (as root: as another user
// that owns the root folder), so the file modes bind it as on the device.
struct Unusable {
    const char *name;
    std::function<void(const fs::path &run, uid_t hubUser)> prepare;
    const char *reason;
};

class HubStartupUnusable : public ::testing::TestWithParam<Unusable> {};

constexpr uid_t ANOTHER_USER = 65533;

TEST_P(HubStartupUnusable, EndsTheHubWithItsReason) {
    const StartupRoot startup;
    const fs::path &root = startup.root;
    const char *dir = startup.dir.c_str();
    const std::string &program = startup.program;
    const fs::path run = root / "var/run";
    fs::create_directories(run);
    fs::create_directories(root / "var/volatile");
    const bool asRoot = getuid() == 0;
    const uid_t hubUser = asRoot ? 65534 : getuid();
    if (asRoot)
        for (const auto &path : {root, root / "var", run, root / "var/volatile"})
            ASSERT_EQ(chown(path.c_str(), hubUser, hubUser), 0);
    GetParam().prepare(run, hubUser);
    const fs::path output = root / "ipc.log";
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(out, 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(99);
        const bool dropped = asRoot ? setgid(hubUser) == 0 && setuid(hubUser) == 0
                                    : prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;
        if (!dropped)
            _exit(97);
        setenv("ORVEX_ROOT", dir, 1);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(98);
    }
    close(out);
    // A hub that stays up fails the test; it is not left behind.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 20000 && (ended = waitpid(child, &status, WNOHANG)) == 0; waited += 10)
        usleep(10000);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the hub stayed up";
    }
    const std::string text = readAll(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << text;
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(run / "ipc.pid"));
}

const Unusable UNUSABLE[] = {
    {"ReadOnlyRunFolder",
     [](const fs::path &run, uid_t) { fs::permissions(run, fs::perms::owner_read | fs::perms::owner_exec); },
     "/var/run/ipc_01.lock (Permission denied): no client can take a queue; stopping"},
    {"LockFileOfAnotherUser",
     [](const fs::path &run, uid_t) {
         const fs::path file = run / "ipc_04.lock";
         std::ofstream(file).put('\0');
         ASSERT_EQ(chown(file.c_str(), ANOTHER_USER, ANOTHER_USER), 0);
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
     },
     "/var/run/ipc_04.lock (Permission denied): no client can take a queue; stopping"},
    // The lock files are there (the hub's own), the pid file cannot be made.
    {"NoRoomForThePidFile",
     [](const fs::path &run, uid_t hubUser) {
         for (int h = 1; h <= 10; ++h) {
             char name[16];
             std::snprintf(name, sizeof name, "ipc_%02d.lock", h);
             std::ofstream(run / name).put('\0');
             ASSERT_EQ(chown((run / name).c_str(), hubUser, hubUser), 0);
         }
         fs::permissions(run, fs::perms::owner_read | fs::perms::owner_exec);
     },
     "/var/run/ipc.pid (Permission denied): no client can find the hub; stopping"},
};

INSTANTIATE_TEST_SUITE_P(Folders, HubStartupUnusable, ::testing::ValuesIn(UNUSABLE),
                         [](const ::testing::TestParamInfo<Unusable> &info) { return std::string(info.param.name); });

} // namespace
