// vorn-f-app and vorn-u-app as the supervisor starts them: a process under a
// private root with the simulated board, system programs replaced by
// recording stand-ins.
#include "simtest/SimProcess.hpp"
#include "utilities/testing/ProcessState.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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

constexpr std::chrono::seconds kDeadline = 300s;

// The device application running under the simulator's root.
class App {
public:
    explicit App(const simtest::SimProcess &sim, std::string program = "vorn-f-app")
        : m_root(sim.root()), m_program(std::move(program)) {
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
        const std::string program = std::string(std::getenv("ORVEX_BIN_DIR")) + "/" + m_program;
        const std::string out = (m_root / (m_program + ".out")).string();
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
    std::string output() const { return readFile(m_root / (m_program + ".out")); }
    std::string commands() const { return readFile(m_root / "commands.log"); }
    // The deadlines are generous overall limits: a sanitized start-up against
    // the simulated board on a loaded machine takes minutes, not seconds.
    bool waitFor(const std::string &text, std::chrono::seconds timeout = kDeadline) const {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The exit status, or -1 when the process did not end in time.
    int waitExit(std::chrono::seconds timeout = kDeadline) {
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
    bool alive() const { return orvex::testing::processAlive(m_pid); }
    void signal(int sig) const { ::kill(m_pid, sig); }
    fs::path path(const std::string &devicePath) const { return m_root / devicePath.substr(1); }

private:
    fs::path m_root;
    std::string m_program;
    pid_t m_pid = -1;
};

// The simulated Vorn U board: main board type 1 (or the one given), I/O board
// type 2, 32 Dante channels.
std::vector<std::string> boardU(const std::string &boardType = "1", const std::string &ioBoardType = "2") {
    return {"--board-type", boardType, "--io-board-type", ioBoardType, "--dante-channels", "32"};
}

// The board-type file: missing, not this model's. The wait for a file written
// late (or filled after it was created empty) runs on the wall clock here, so
// its steps are pinned by the board-type unit test on a stepped clock.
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
    ASSERT_TRUE(app.waitFor("Start mainloop")) << app.output();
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
    ASSERT_TRUE(app.waitFor("init MCDATA_Struct")) << app.output();
    EXPECT_TRUE(app.output().find("MAC check skipped") != std::string::npos);
    EXPECT_EQ(app.commands(), "");
}

// ---- vorn-u-app: the writer of the board-type file ----

// The board MCU's type decides the file's bytes and whether the process runs:
// only a model-U board (1) starts the device; every other type sleeps.
TEST(StartupProcessU, BoardTypeFileFromTheMcu) {
    struct Case {
        const char *boardType;
        const char *text;
        bool runs;
    } cases[] = {
        {"1", "eVORNMCU_Type_U", true},
        {"3", "eVORNMCU_Type_F", false},
        {"4", "eVORNMCU_Type_NotDefined", false},
        {"7", "eVORNMCU_Type_NotDefined", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boardType);
        simtest::SimProcess sim(boardU(c.boardType));
        ASSERT_TRUE(sim.ready());
        App app(sim, "vorn-u-app");
        app.start();
        if (c.runs) {
            ASSERT_TRUE(app.waitFor("Start mainloop")) << app.output();
            EXPECT_NE(app.output().find("Vorn_U detected"), std::string::npos);
            EXPECT_EQ(readFile(app.path("/var/volatile/orvexid.json")), "{\n  \"device\": \"vorn-u\"\n}");
        } else {
            ASSERT_TRUE(app.waitFor("Vorn_U go to sleep")) << app.output();
            EXPECT_TRUE(app.alive());
            EXPECT_FALSE(fs::exists(app.path("/var/volatile/orvexid.json")));
        }
        const fs::path devType = app.path("/tmp/dev_type");
        EXPECT_EQ(readFile(devType), c.text);
        EXPECT_EQ(fs::file_size(devType), std::strlen(c.text));
        EXPECT_EQ(fs::status(devType).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        if (c.runs) {
            app.signal(SIGTERM);
            EXPECT_EQ(app.waitExit(), 0) << app.output();
            EXPECT_NE(app.output().find("end exit handler"), std::string::npos);
        }
    }
}

// The temporary folder is world-writable: a link planted at the board-type
// path is replaced by the new file, its target is never written.
TEST(StartupProcessU, PlantedLinkAtTheBoardTypePathIsReplaced) {
    simtest::SimProcess sim(boardU("3"));
    ASSERT_TRUE(sim.ready());
    App app(sim, "vorn-u-app");
    const fs::path victim = fs::path(sim.root()) / "victim";
    writeFile(victim, "precious");
    fs::create_symlink(victim, app.path("/tmp/dev_type"));
    app.start();
    ASSERT_TRUE(app.waitFor("Vorn_U go to sleep")) << app.output();
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(app.path("/tmp/dev_type")));
    EXPECT_EQ(readFile(app.path("/tmp/dev_type")), "eVORNMCU_Type_F");
    // Nothing but the file itself is left in the folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(app.path("/tmp")))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// Fatal start-up errors: their texts and exit status 1.
TEST(StartupProcessU, FatalStartupErrors) {
    struct Case {
        const char *what;
        std::vector<std::string> simArgs;
        const char *control; // a fault set before the start, or null
        bool removeI2c;
        std::vector<const char *> texts;
    } cases[] = {
        {"I2C node removed", boardU(), nullptr, true, {"VORNMCU init failed"}},
        {"board info unreadable", boardU(), "mcu fail-reg 8 1000000", false, {"VORNMCU get_board_info failed"}},
        {"model-F I/O board", boardU("1", "1"), nullptr, false, {"does not match", "unsupported device"}},
        // The audio start-up already refuses a board of an unknown type.
        {"unknown I/O board", boardU("1", "3"), nullptr, false, {"Unsupported I/O board", "Can not init audio"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        simtest::SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.ready());
        if (c.control != nullptr)
            ASSERT_EQ(sim.control(c.control), "ok");
        App app(sim, "vorn-u-app");
        if (c.removeI2c)
            fs::remove(app.path("/dev/i2c-1"));
        app.start();
        EXPECT_EQ(app.waitExit(), 1) << app.output();
        for (const char *text : c.texts)
            EXPECT_NE(app.output().find(text), std::string::npos) << text << "\n" << app.output();
        EXPECT_EQ(app.output().find("Start mainloop"), std::string::npos);
        if (c.removeI2c || c.control != nullptr)
            EXPECT_FALSE(fs::exists(app.path("/tmp/dev_type")));
    }
}

// Both builds under one root: the writer publishes the board type, the reader
// takes it; on each board exactly one of them runs. The reader starts once
// the file is written: its wait for a late file runs on the wall clock (3.2 s
// after its first second), which a loaded machine may let the writer miss.
TEST(StartupProcessU, HandOffBetweenTheBuilds) {
    struct Case {
        const char *board;
        std::vector<std::string> simArgs;
        const char *runs;
        const char *sleeps;
    } cases[] = {
        {"Vorn U", boardU(), "vorn-u-app", "vorn-f-app"},
        {"Vorn F", {"--board-type", "F"}, "vorn-f-app", "vorn-u-app"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board);
        simtest::SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.ready());
        App reader(sim, "vorn-f-app");
        App writer(sim, "vorn-u-app");
        writer.start();
        const fs::path devType = writer.path("/tmp/dev_type");
        for (auto end = std::chrono::steady_clock::now() + kDeadline;
             !fs::exists(devType) && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(fs::exists(devType)) << writer.output();
        reader.start();
        App &running = std::string(c.runs) == "vorn-f-app" ? reader : writer;
        App &sleeping = std::string(c.runs) == "vorn-f-app" ? writer : reader;
        const std::string sleepText =
            std::string(c.sleeps) == "vorn-f-app" ? "Vorn_F go to sleep" : "Vorn_U go to sleep";
        ASSERT_TRUE(sleeping.waitFor(sleepText)) << sleeping.output();
        ASSERT_TRUE(running.waitFor("Start mainloop")) << running.output();
        EXPECT_TRUE(sleeping.alive());
        running.signal(SIGTERM);
        EXPECT_EQ(running.waitExit(), 0) << running.output();
    }
}

} // namespace
