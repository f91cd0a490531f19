// orvex-ipc started with no room for its queues: it must say why in one line
// and exit 1 without a pid file, so clients never wait for a hub that is not
// there. The child gets a per-user queue memory limit of 0 (ulimit -q 0).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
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

TEST(HubStartup, NoRoomForTheRequestPairEndsTheHubWithOneLine) {
    const char *bin = std::getenv("ORVEX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    char dir[] = "/tmp/ipc-startup-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const fs::path root = dir;
    const fs::path output = root / "ipc.log";
    const std::string program = std::string(bin) + "/orvex-ipc";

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
    fs::remove_all(root);
}

} // namespace
