// A writer saving the full store in a loop is killed (SIGKILL) at seeded
// random moments, 1,000 times. Each new start reports what it found: every
// time the settings file or its backup copy holds all 8468 records, with a
// zone volume an earlier writer saved; every 100th start replays it fully.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kRounds = 1000;
constexpr int kReplayEvery = 100;

struct Report {
    int whole = 0;
    size_t records = 0;
    int source = -1; // 0 settings file, 1 backup copy
    int volume = 0;
    size_t replayed = 0;
};

// The writer program: it forks one start per command and kills it on request.
class Writer {
public:
    explicit Writer(const std::string &program) {
        int commands[2];
        int reports[2];
        EXPECT_EQ(::pipe2(commands, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(reports, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, commands[0], 0);
        posix_spawn_file_actions_adddup2(&actions, reports[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        // The writer's starts are killed, never ended: a leak check at the
        // writer's own end would only cost time.
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
                env.emplace_back(*e);
        env.emplace_back("ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0:malloc_fill_byte=0:max_free_fill_size=0");
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(commands[0]);
        ::close(reports[1]);
        m_commands = ::fdopen(commands[1], "w");
        m_reports = ::fdopen(reports[0], "r");
    }
    ~Writer() {
        if (m_commands != nullptr)
            std::fclose(m_commands); // the writer ends at the end of its input
        if (m_reports != nullptr)
            std::fclose(m_reports);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    // Starts as the device application does; false when no report came.
    bool check(bool replay, Report &out) {
        command(replay ? "replay" : "check");
        return std::fscanf(m_reports, "%d %zu %d %d %zu", &out.whole, &out.records, &out.source, &out.volume,
                           &out.replayed) == 5;
    }
    // Starts a writer saving in a loop.
    void save() { command("save"); }
    // Kills the writer and waits until it is gone.
    bool kill() {
        command("kill");
        char word[8] = {};
        return std::fscanf(m_reports, "%7s", word) == 1 && std::string(word) == "dead";
    }

private:
    void command(const char *text) {
        std::fprintf(m_commands, "%s\n", text);
        std::fflush(m_commands);
    }

    pid_t m_pid = 0;
    std::FILE *m_commands = nullptr;
    std::FILE *m_reports = nullptr;
};

std::string writerProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "app_settings_crash_writer").string();
}

// The mean time between rewrites of path while a writer saves (bounded waits).
std::chrono::microseconds rewriteInterval(const std::string &path, int rewrites) {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (!std::filesystem::exists(path, ec) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto stamp = std::filesystem::last_write_time(path, ec);
    const auto t0 = Clock::now();
    for (int i = 0; i < rewrites && Clock::now() < limit; ++i) {
        while (std::filesystem::last_write_time(path, ec) == stamp && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        stamp = std::filesystem::last_write_time(path, ec);
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0) / rewrites;
}

} // namespace

TEST(CrashSafetyTest, AKilledSaveAlwaysLeavesAWholeFile) {
    // A folder in memory where there is one: a killed process leaves its
    // writes in the page cache, so syncing to a disk adds only time here.
    const char *base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string root = std::string(base) + "/settings-crash-XXXXXX";
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    ::setenv("ORVEX_ROOT", root.c_str(), 1);
    Writer writer(writerProgram());

    // The first start finds nothing; one save's duration sets the range of
    // the kill moments.
    Report first;
    ASSERT_TRUE(writer.check(false, first));
    EXPECT_EQ(first.whole, 0);
    writer.save();
    const long saveUs = long(rewriteInterval(root + "/mnt/settings/vorn.sav", 5).count());
    ASSERT_TRUE(writer.kill());

    std::mt19937 random(19);
    std::uniform_int_distribution<long> moment(0, std::max(1L, saveUs * 3 / 2));
    int fromBackup = 0;
    long long tKill = 0, tCheck = 0;
    for (int round = 0; round < kRounds; ++round) {
        writer.save();
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        const auto a0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(writer.kill()) << "round " << round;
        const auto a1 = std::chrono::steady_clock::now();
        tKill += std::chrono::duration_cast<std::chrono::microseconds>(a1 - a0).count();

        const bool replay = round % kReplayEvery == kReplayEvery - 1;
        Report r;
        ASSERT_TRUE(writer.check(replay, r)) << "round " << round;
        ASSERT_EQ(r.whole, 1) << "round " << round;
        ASSERT_EQ(r.records, 8468u) << "round " << round;
        ASSERT_TRUE(r.volume >= -6000 && r.volume <= -5001) << "round " << round << ": " << r.volume;
        if (replay) {
            ASSERT_EQ(r.replayed, 8468u) << "round " << round;
        }
        fromBackup += r.source == 1;
        tCheck += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - a1).count();
    }
    std::printf("kill %lld check %lld\n", tKill / kRounds, tCheck / kRounds);
    std::printf("one save: %ld us; starts from the backup copy: %d of %d\n", saveUs, fromBackup, kRounds);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
