// vorn-f-app as the supervisor starts it: a process under a private root with
// the simulated board, system programs replaced by recording stand-ins.
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The device application running under the simulator's root.
class App {
public:
    explicit App(const simtest::SimProcess &sim) : m_root(sim.root()) {
        fs::create_directories(m_root / "tmp");
        fs::create_directories(m_root / "standins");
        // Every system program the application may run records its call.
        for (const char *program : {"ip", "dhcpcd", "networking", "reboot", "shutdown"}) {
            const fs::path script = m_root / "standins" / program;
            writeFile(script, "#!/bin/sh\necho \"" + std::string(program) + " $*\" >> '" +
                                  (m_root / "commands.log").string() + "'\n");
            fs::permissions(script, fs::perms::owner_all);
        }
    }
    ~App() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    void start() {
        const std::string program = std::string(std::getenv("ORVEX_BIN_DIR")) + "/vorn-f-app";
        const std::string out = (m_root / "app.out").string();
        const std::string standins = (m_root / "standins").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("ORVEX_COMMAND_DIR", standins.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), nullptr);
            ::_exit(127);
        }
    }
    std::string output() const { return readFile(m_root / "app.out"); }
    std::string commands() const { return readFile(m_root / "commands.log"); }
    bool waitFor(const std::string &text, std::chrono::seconds timeout = 30s) const {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The exit status, or -1 when the process did not end in time.
    int waitExit(std::chrono::seconds timeout = 30s) {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    bool alive() const { return m_pid > 0 && ::kill(m_pid, 0) == 0; }
    void signal(int sig) const { ::kill(m_pid, sig); }
    fs::path path(const std::string &devicePath) const { return m_root / devicePath.substr(1); }

private:
    fs::path m_root;
    pid_t m_pid = -1;
};

// The board-type file: missing, not this model's, written late.
TEST(StartupProcess, BoardTypeFile) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    {
        App app(sim);
        app.start();
        EXPECT_EQ(app.waitExit(), 1);
        EXPECT_NE(app.output().find("ERROR waiting for creation file dev_type"), std::string::npos);
    }
    for (const std::string text : {std::string("eVORNMCU_Type_F\n"), std::string("eVORNMCU_Type_U"),
                                   std::string(60, 'x'), std::string("eVORNMCU_Type_F\0\x01", 17)}) {
        App app(sim);
        writeFile(app.path("/tmp/dev_type"), text);
        app.start();
        EXPECT_TRUE(app.waitFor("Vorn_F go to sleep")) << text;
        EXPECT_TRUE(app.alive());
        EXPECT_EQ(app.output().find("Vorn_F detected"), std::string::npos);
    }
    {
        // Created empty, filled a moment later: found, not a sleep.
        App app(sim);
        writeFile(app.path("/tmp/dev_type"), "");
        app.start();
        ASSERT_TRUE(app.waitFor("Vorn_F wait for file"));
        std::this_thread::sleep_for(1500ms);
        writeFile(app.path("/tmp/dev_type"), "eVORNMCU_Type_F");
        EXPECT_TRUE(app.waitFor("Vorn_F detected"));
        EXPECT_EQ(app.output().find("go to sleep"), std::string::npos);
    }
}

TEST(StartupProcess, OtherBoardSleeps) {
    simtest::SimProcess sim({"--board-type", "4"});
    ASSERT_TRUE(sim.ready());
    App app(sim);
    writeFile(app.path("/tmp/dev_type"), "eVORNMCU_Type_F");
    app.start();
    EXPECT_TRUE(app.waitFor("ERROR boardtype is not a Vorn F"));
    EXPECT_TRUE(app.waitFor("Vorn_F go to sleep"));
    EXPECT_TRUE(app.alive());
    EXPECT_FALSE(fs::exists(app.path("/var/volatile/orvexid.json")));
}

// A MAC that the interface does not carry is set on it (the simulated MCU's
// MAC is on no interface of the test machine), DHCP released and networking
// restarted, without a reboot; SIGTSTP then ends the application in order.
TEST(StartupProcess, MacMismatchThenStopInOrder) {
    simtest::SimProcess sim({"--mac", "02:1b:5e:77:00:01"});
    ASSERT_TRUE(sim.ready());
    App app(sim);
    writeFile(app.path("/tmp/dev_type"), "eVORNMCU_Type_F");
    app.start();
    ASSERT_TRUE(app.waitFor("Start mainloop", 60s)) << app.output();
    EXPECT_EQ(readFile(app.path("/var/volatile/orvexid.json")), "{\n  \"device\": \"vorn-f\"\n}");
    const std::string calls = app.commands();
    const size_t down = calls.find("ip link set dev ");
    ASSERT_NE(down, std::string::npos) << calls;
    const std::string interface = calls.substr(down + 16, calls.find(' ', down + 16) - down - 16);
    const std::string expected = "ip link set dev " + interface + " down\n" + "ip link set dev " + interface +
                                 " address 02:1b:5e:77:00:01\n" + "ip link set dev " + interface + " up\n" +
                                 "dhcpcd -x " + interface + "\n" + "networking restart\n";
    EXPECT_EQ(calls, expected);
    // The board MCU was told the device is operational.
    EXPECT_NE(sim.value("mcu writes").find("5"), std::string::npos);

    app.signal(SIGTSTP);
    EXPECT_EQ(app.waitExit(), 0) << app.output();
    const std::string out = app.output();
    const size_t start = out.find("start exit handler"), end = out.find("end exit handler");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(start, end);
    EXPECT_EQ(app.commands().find("reboot"), std::string::npos);
    EXPECT_EQ(app.commands().find("shutdown"), std::string::npos);
    // Settings were valid: they were saved on the way out.
    EXPECT_TRUE(fs::exists(app.path("/mnt/settings/vorn.sav")));
    // Both cores were told to stop.
    EXPECT_EQ(sim.value("sharc-word 52"), "7");
    EXPECT_EQ(sim.value("sharc-word 5240"), "7");
}

// A MAC the board MCU cannot give skips the check: no network command runs.
TEST(StartupProcess, FailedMacReadSkipsTheCheck) {
    simtest::SimProcess sim({"--mac", "02:1b:5e:77:00:02"});
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(sim.control("mcu fail-reg 38 1000000"), "ok");
    App app(sim);
    writeFile(app.path("/tmp/dev_type"), "eVORNMCU_Type_F");
    app.start();
    // The audio start-up comes after the MAC check and its publication.
    ASSERT_TRUE(app.waitFor("init MCDATA_Struct", 60s)) << app.output();
    EXPECT_TRUE(app.output().find("MAC check skipped") != std::string::npos);
    EXPECT_EQ(app.commands(), "");
}

} // namespace
