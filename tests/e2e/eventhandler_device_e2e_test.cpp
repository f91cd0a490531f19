// orvex-eventhandler with the real device: the hub, the simulated board and
// vorn-f-app. Events are programmed with `cmdtool send`; an input of the
// simulated I/O board (vorn-simctl) fires them, and the device switches the
// output that their actions name. The device's time report reaches
// the service as well.
#include "comm_system.hpp"
#include "e2e_support.hpp"
#include "ipc_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ipctest::Process;

const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";

// The device's contact input and output the event uses: input 2 fires,
// output 5 switches.
constexpr int kInput = 2;
constexpr int kOutput = 5;

using e2e::readFile;
using e2e::waitUntil;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

class EventHandlerOnDevice : public ::testing::Test {
protected:
    // The device as `make run` starts it, without the communication service.
    // The event handler starts before the device application, so it hears
    // the device's first time report. It takes the time as valid (--ntp 2):
    // each report of the device then leaves the "forced in sync" line.
    void SetUp() override {
        sys.setBeforeApp([this] {
            EXPECT_TRUE(handler.start({BIN + "/orvex-eventhandler", "-m", "1", "-l", "7", "-n", "2"},
                                      handlerLogPath().string()));
            EXPECT_TRUE(
                waitUntil([&] { return handlerLog().find("Thread event_timer started") != std::string::npos; }, 30s))
                << handlerLog();
            // Its IPC client is connected once it answers.
            EXPECT_TRUE(waitUntil(
                [&] {
                    return send("EVENT_HANDLER>1", {"0", "NAME"}, "GET_REQ").find("GET_RSP from EVENT_HANDLER>1") !=
                           std::string::npos;
                },
                30s))
                << handlerLog();
            return !HasFailure();
        });
        ASSERT_TRUE(sys.start()) << appLog();
    }
    void TearDown() override {
        // The device application first (the fixture), then the service.
        sys.stopApp(SIGTERM, 30s);
        handler.signal(SIGTERM);
        handler.wait(30000);
        handler.stop();
    }

    fs::path handlerLogPath() const { return root / "eventhandler.log"; }
    std::string handlerLog() const { return readFile(handlerLogPath()); }
    std::string appLog() const { return sys.appLog(); }

    // cmdtool's output: what came until the first answer, which may take
    // long on a loaded machine; a send that its fresh IPC client could not
    // place is tried again.
    std::string send(const std::string &to, const std::vector<std::string> &records,
                     const std::string &kind = "SET_REQ") {
        std::vector<std::string> argv{BIN + "/cmdtool", "send", "--kind", kind,    "--level", "40",
                                      "--replies",      "1",    "--wait", "60000", to};
        argv.insert(argv.end(), records.begin(), records.end());
        const fs::path out = root / "cmdtool.out";
        for (int attempt = 0;; ++attempt) {
            Process p;
            fs::remove(out);
            EXPECT_TRUE(p.start(argv, out.string()));
            // Its own limits (30 s to reach the hub, 60 s for the answer) end it first.
            const int status = p.wait(120000);
            const std::string text = readFile(out);
            if (status != 0 && text.find("send failed") != std::string::npos && attempt < 5) {
                std::this_thread::sleep_for(200ms);
                continue;
            }
            EXPECT_EQ(status, 0) << text;
            return text;
        }
    }

    // The records an answer of cmdtool's output lists ("  ADDRESS KIND"
    // lines below its "<kind> from" line).
    static std::vector<std::string> answerRecords(const std::string &text, const std::string &kind) {
        std::vector<std::string> listed;
        const size_t at = text.find(kind + " from ");
        if (at == std::string::npos) {
            return listed;
        }
        std::istringstream lines(text.substr(at));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
            std::istringstream fields(line);
            std::string address, name;
            fields >> address >> name;
            listed.push_back(address + " " + name);
        }
        return listed;
    }

    long ioWord(const std::string &field) {
        const std::string v = sys.simValue("io get " + field);
        return v.empty() ? -1 : std::strtol(v.c_str(), nullptr, 0);
    }

    commtest::CommSystem sys{{.device = true, .communication = false}};
    fs::path root = sys.root();
    Process handler;
};

TEST_F(EventHandlerOnDevice, AnInjectedInputSwitchesTheOutputOfTheEventsAction) {
    // The output is made an output of the board first.
    const std::string direction = send("VORN_F>1", {hex(0x06000000 + kOutput), "GPIO_DIRECTION", "1:u8=1"});
    ASSERT_NE(direction.find("SET_ACK from VORN_F>1"), std::string::npos) << direction;
    ASSERT_TRUE(waitUntil([&] { return (ioWord("direction") >> kOutput & 1) == 1; }, 60s));
    ASSERT_EQ(ioWord("output") >> kOutput & 1, 0);

    // Two events on the device VORN_F>1 watching the same input, whatever
    // the schedule says: the rising edge switches the output on, the falling
    // edge switches it off.
    std::vector<std::string> schedule{"0x05000000",
                                      "EVENT_HANDLER",
                                      "1:ref[]=0xFFFFFFFF/BUNDLED_EXTERNAL_DEVICE",
                                      "2:ref[]=0xFFFFFFFF/EVENT_DEFINITION,0xFFFFFFFF/EVENT_DEFINITION",
                                      ";",
                                      "0x01200000",
                                      "BUNDLED_EXTERNAL_DEVICE",
                                      "9:u32=0x1160401",
                                      "10:u16=1"};
    for (uint32_t e : {0u, 1u}) {
        const std::vector<std::string> event{";",
                                             hex(0x00100000 + e),
                                             "EVENT_DEFINITION",
                                             e == 0 ? "1:text=Door open" : "1:text=Door closed",
                                             "5:u32=1",
                                             "9:ref[]=0xFFFFFFFF/TRIGGER_CONTACT",
                                             "10:u8=1",
                                             ";",
                                             hex(0x00300000 + e),
                                             "TRIGGER_CONTACT",
                                             "1:u32=" + hex(0x06960000 + kInput),
                                             "2:u8=" + std::to_string(e), // flank 0 rising, 1 falling
                                             "3:u32=1",
                                             ";",
                                             hex(0x00600000 + e),
                                             "ACTION",
                                             "3:ref[]=0xFFFFFFFF/COMMAND_ORVEX",
                                             ";",
                                             hex(0x00700000 + e),
                                             "COMMAND_ORVEX",
                                             "1:u32=1",
                                             "2:u16=3006",
                                             "3:u32=" + hex(0x06970000 + kOutput),
                                             "6:ref=0xFFFFFFFF/BUNDLED_LIMITS_BOOLEAN",
                                             "7:u8=11",
                                             ";",
                                             hex(0x01100000 + e),
                                             "BUNDLED_LIMITS_BOOLEAN",
                                             e == 0 ? "1:u8=1" : "1:u8=0"};
        schedule.insert(schedule.end(), event.begin(), event.end());
    }
    // Every record is acknowledged in the first answer: a record refused
    // would be missing there (and named in a SET_NAK after it).
    const size_t logBefore = handlerLog().size();
    const std::string programmed = send("EVENT_HANDLER>1", schedule);
    ASSERT_NE(programmed.find("SET_ACK from EVENT_HANDLER>1"), std::string::npos) << programmed;
    ASSERT_EQ(programmed.find("SET_NAK"), std::string::npos) << programmed;
    std::vector<std::string> sent;
    for (size_t i = 0; i + 1 < schedule.size(); ++i) {
        if (i == 0 || schedule[i - 1] == ";") {
            sent.push_back(schedule[i] + " " + schedule[i + 1]);
        }
    }
    EXPECT_EQ(answerRecords(programmed, "SET_ACK"), sent) << programmed;

    // Once the schedule is saved, the service asks the device for the input's
    // state; the device's answer fires nothing. The service logs every input
    // report it hears, and the device announced its inputs at its start:
    // only a report after the schedule came and the request went counts.
    // (The input does not change before the test moves it, so the device
    // sends no other report of it.)
    const std::string asked = " - port " + std::to_string(kInput) + " : refId"; // "gpio send to get initial_state"
    const std::string known = "GPIO changed ID: " + std::to_string(kInput) + ", value = 0";
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = handlerLog();
            return log.find(asked, logBefore) != std::string::npos && log.find(known, logBefore) != std::string::npos;
        },
        60s))
        << handlerLog();
    EXPECT_EQ(handlerLog().find("GPIO contact trigger"), std::string::npos);

    // The input rises on the board: the device reports it, the event fires,
    // and the device switches the output.
    ASSERT_EQ(sys.simControl("io set inputs " + std::to_string(1 << kInput)), "ok");
    EXPECT_TRUE(waitUntil([&] { return (ioWord("output") >> kOutput & 1) == 1; }, 60s)) << handlerLog() << "\n----\n"
                                                                                        << appLog();
    // The service logs the trigger only after it sent the action.
    EXPECT_TRUE(
        waitUntil([&] { return handlerLog().find("GPIO contact trigger positive flank") != std::string::npos; }, 60s))
        << handlerLog();
    // The device keeps the output's new state.
    const std::string on = send("VORN_F>1", {hex(0x06970000 + kOutput), "GPO_ENABLE"}, "GET_REQ");
    EXPECT_NE(on.find(hex(0x06970000 + kOutput) + " GPO_ENABLE 1:hex=01"), std::string::npos) << on;

    // The input falls: the second event switches the output off again.
    ASSERT_EQ(sys.simControl("io set inputs 0"), "ok");
    EXPECT_TRUE(waitUntil([&] { return (ioWord("output") >> kOutput & 1) == 0; }, 60s)) << handlerLog();
    EXPECT_TRUE(
        waitUntil([&] { return handlerLog().find("GPIO contact trigger flank flank") != std::string::npos; }, 60s))
        << handlerLog();

    // The device's time report reaches the service. The device sends its
    // first one once it has tried its time server five times, which takes
    // long where the server's name does not resolve.
    EXPECT_TRUE(waitUntil([&] { return handlerLog().find("NTP time forced in sync") != std::string::npos; }, 180s))
        << handlerLog();
}

} // namespace
