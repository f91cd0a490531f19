#pragma once
// Fixtures of the production programs' unit tests: a private root folder,
// a stepped clock with its sleeper, the command runner stub, and standard
// input fed from a text.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "prodcommon/Clock.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/ThreadUtils.hpp"

namespace prodtest {

inline std::atomic<uint64_t> g_nowMs{1000000};

inline uint64_t steppedNow() {
    return g_nowMs.load();
}

// Sleeping advances the stepped clock; afterHook runs after each step.
inline void (*g_afterSleep)(uint32_t) = nullptr;
inline uint64_t g_sleptMs = 0;
inline void steppedSleep(uint32_t ms) {
    g_nowMs += ms;
    g_sleptMs += ms;
    if (g_afterSleep)
        g_afterSleep(ms);
}

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string &path, const std::string &content) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << content;
}

// A private ORVEX_ROOT (with an empty /proc), the stepped clock and sleeper,
// the runner stub, and the working folder moved into the root's "work".
class ProdFixture {
public:
    ProdFixture() {
        char dir[] = "/tmp/prodtest.XXXXXX";
        m_root = mkdtemp(dir);
        for (const char *folder : {"/proc", "/mnt/settings", "/tmp", "/var/lock", "/var/volatile", "/work"})
            std::filesystem::create_directories(m_root + folder);
        setenv("ORVEX_ROOT", m_root.c_str(), 1);
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_root + "/work");
        thrd_setMonotonicSource(steppedNow);
        prod_setSleeper(steppedSleep);
        g_sleptMs = 0;
        g_afterSleep = nullptr;
        orvex::setCommandRunner(&runner);
    }
    ~ProdFixture() {
        orvex::setCommandRunner(nullptr);
        prod_setSleeper(nullptr);
        thrd_setMonotonicSource(nullptr);
        g_afterSleep = nullptr;
        std::filesystem::current_path(m_oldCwd);
        unsetenv("ORVEX_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    const std::string &root() const { return m_root; }
    std::string path(const std::string &devicePath) const { return m_root + devicePath; }
    // A process of the private /proc list.
    void addProcess(int pid, const std::string &name) {
        spit(m_root + "/proc/" + std::to_string(pid) + "/stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0");
    }
    void removeProcess(int pid) { std::filesystem::remove_all(m_root + "/proc/" + std::to_string(pid)); }

    orvex::CommandRunnerStub runner;

private:
    std::string m_root;
    std::filesystem::path m_oldCwd;
};

// Standard input read from text (then end of input) while the object lives.
class StdinFeed {
public:
    explicit StdinFeed(const std::string &text) {
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        m_saved = dup(0);
        (void)!write(fds[1], text.data(), text.size());
        close(fds[1]);
        dup2(fds[0], 0);
        close(fds[0]);
    }
    ~StdinFeed() {
        dup2(m_saved, 0);
        close(m_saved);
    }

private:
    int m_saved = -1;
};

} // namespace prodtest
