// The browser's child: waited for by its pid alone, stopped with SIGTERM and
// killed past the grace period; and the paths found beside the program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "BrowserPaths.hpp"
#include "Program.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/testing/Emulator.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Program, ItsThreadLeavesTheRunnersChildrenAlone) {
    os::Program sleeper("/bin/sleep", {"30"}, "fb test");
    ASSERT_TRUE(sleeper.start());
    EXPECT_TRUE(sleeper.running());
    // A thread waiting for any child would take these and lose their status.
    orvex::CommandRunner runner;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(runner.run({"/bin/sh", "-c", "exit 3"}).status, 3);
        EXPECT_EQ(runner.run({"/bin/true"}).status, 0);
    }
    const auto begin = Clock::now();
    // A grace far longer than the bound: only a stop by SIGTERM comes in under it.
    sleeper.stop(60s);
    EXPECT_LT(Clock::now() - begin, 30s) << "sleep ends on SIGTERM at once";
    EXPECT_FALSE(sleeper.running());
}

TEST(Program, AChildIgnoringSigtermIsKilledAfterTheGrace) {
    // The child says when its trap is set by creating the file named as $0.
    const std::filesystem::path trapSet =
        std::filesystem::temp_directory_path() / ("fb-trap-set-" + std::to_string(::getpid()));
    std::filesystem::remove(trapSet);
    os::Program stubborn("/bin/sh", {"-c", "trap '' TERM; : > \"$0\"; while :; do sleep 0.05; done", trapSet.string()},
                         "fb test");
    ASSERT_TRUE(stubborn.start());
    for (const auto end = Clock::now() + 30s; !std::filesystem::exists(trapSet) && Clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(trapSet));
    const auto begin = Clock::now();
    stubborn.stop(500ms);
    const auto took = Clock::now() - begin;
    std::filesystem::remove(trapSet);
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 20s) << "killed after the grace, not left running";
    EXPECT_FALSE(stubborn.running());
}

TEST(Program, AProgramThatEndsByItselfIsNotRunning) {
    os::Program quick("/bin/true", {}, "fb test");
    ASSERT_TRUE(quick.start());
    for (int i = 0; i < 500 && quick.running(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(quick.running());
    quick.stop(5s); // joins; nothing left to signal
    ASSERT_TRUE(quick.start()) << "started again once the first run has ended";
    quick.stop(5s);
}

TEST(Program, AProgramThatCannotStartIsNotRunning) {
    // posix_spawn reports a failed exec from its child, which shares the
    // caller's memory until the exec; qemu-user runs that child as a plain
    // fork, so the report never arrives and the start seems to succeed.
    ORVEX_SKIP_UNDER_EMULATOR("posix_spawn runs as a plain fork, so a program that cannot start seems to start");
    os::Program missing("/nonexistent/filebrowser.bin", {"-d", "x"}, "fb test");
    EXPECT_FALSE(missing.start());
    EXPECT_FALSE(missing.running());
    missing.stop(5s);
}

// The browser starts with the stop signals, SIGPIPE and SIGCHLD at their
// default action, also when this process was started with them ignored (a
// shell's background job ignores SIGINT): it must end on a stop and reap its
// own children. SIGHUP, ignored under nohup, it keeps ignored.
TEST(Program, TheBrowserGetsTheStopSignalsBackAndKeepsSighupIgnored) {
    const std::filesystem::path status =
        std::filesystem::temp_directory_path() / ("fb-signals-" + std::to_string(::getpid()));
    std::filesystem::remove(status);
    const int reset[] = {SIGINT, SIGTERM, SIGPIPE, SIGCHLD};
    const int kept = SIGHUP;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old[5]{};
    for (int i = 0; i < 4; ++i)
        ::sigaction(reset[i], &ignore, &old[i]);
    ::sigaction(kept, &ignore, &old[4]);
    // The shell's own status, renamed into place once whole.
    os::Program shell("/bin/sh", {"-c", "cat /proc/$$/status > \"$0.new\" && mv \"$0.new\" \"$0\"", status.string()},
                      "fb test");
    const bool started = shell.start();
    for (int i = 0; i < 4; ++i)
        ::sigaction(reset[i], &old[i], nullptr);
    ::sigaction(kept, &old[4], nullptr);
    ASSERT_TRUE(started);
    for (const auto end = Clock::now() + 30s; shell.running() && Clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    shell.stop(5s);

    std::ifstream in(status);
    std::string line;
    unsigned long long ignored = ~0ULL;
    while (std::getline(in, line))
        if (line.rfind("SigIgn:", 0) == 0)
            ignored = std::stoull(line.substr(7), nullptr, 16);
    std::filesystem::remove(status);
    ASSERT_NE(ignored, ~0ULL) << "no status written";
    for (const int sig : reset)
        EXPECT_EQ(ignored >> (sig - 1) & 1, 0u) << "signal " << sig << " stayed ignored";
    EXPECT_EQ(ignored >> (kept - 1) & 1, 1u) << "SIGHUP was reset";
}

TEST(BrowserPaths, ShippedFilesLieBesideTheProgramAndAnUnknownFolderIsRefused) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const fbsetup::BrowserPaths paths = fbsetup::BrowserPaths::make(folder);
    EXPECT_EQ(paths.program.str(), folder + "/filebrowser.bin");
    EXPECT_EQ(paths.defaultUsers.str(), folder + "/default_users.json");
    EXPECT_EQ(paths.branding.type(), Path::type_e::dir);
    try {
        fbsetup::BrowserPaths::make("/nonexistent/folder");
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "trying to get the directory of an unkown path type");
    }
}

} // namespace
