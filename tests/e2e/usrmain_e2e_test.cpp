// The monitoring side of the whole device as `make run` starts it (CommSystem
// with Options::device): the threads of a running vorn-f-app, the status
// LEDs on the simulated board's lines, the load figures as LOAD updates to a
// connected client, the board MCU's news, and the power button's long press
// that ends the application through its exit handler.
//
// The tests share one device and run in the order written: the last one
// ends the application by the button.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "comm_system.hpp"
#include "device_suite.hpp"
#include "e2e_support.hpp"
#include "utilities/testing/Emulator.hpp"

using namespace commtest;
namespace fs = std::filesystem;

namespace {

// The names of a process's threads, as the kernel keeps them (15 characters).
// Under qemu-user each process also runs a thread of the emulator's own (its
// RCU thread, started before the program), named as the process: that one
// is not the program's.
std::multiset<std::string> threadNames(pid_t pid) {
    std::multiset<std::string> names;
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        if (std::getline(in, name))
            names.insert(name);
    }
    if (orvex::testing::emulator() != nullptr) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string process;
        if (std::getline(in, process) && names.count(process) > 1)
            names.erase(names.find(process));
    }
    return names;
}

std::string joined(const std::multiset<std::string> &names) {
    std::string out;
    for (const std::string &n : names)
        out += "[" + n + "] ";
    return out;
}

std::string fileText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Field 4 (the value) of a text answer line "#|dst|src|kind^address^command|value|CRC|".
std::string answerValue(const std::string &line) {
    std::vector<std::string> fields;
    std::stringstream in(line.substr(0, line.find("\r\n")));
    for (std::string f; std::getline(in, f, '|');)
        fields.push_back(f);
    return fields.size() == 6 ? fields[4] : "";
}

// One text request on a connection of its own; the answer's value.
std::string requestValue(const std::string &line) {
    const int fd = tcpConnect();
    if (fd < 0)
        return "";
    sendAll(fd, line);
    const std::string answer = readTextLine(fd, 5s);
    close(fd);
    return answerValue(answer);
}

// A status LED's level changes as the simulator recorded them when the
// application wrote the line: (ms of the simulator's clock, level).
using Trace = std::vector<std::pair<long, int>>;

// The steps (ms) between the changes of a trace, the first two changes not
// counted (the pattern before and the switch to this one).
std::vector<long> intervals(const Trace &trace) {
    std::vector<long> out;
    for (size_t i = 3; i < trace.size(); ++i)
        out.push_back(trace[i].first - trace[i - 1].first);
    return out;
}

// The mean step: the LEDs run on a fixed schedule, so a pass the machine
// made late delays one change but not the next, and the mean over several
// steps keeps the pattern's time however loaded the machine is.
long meanStep(const std::vector<long> &steps) {
    long sum = 0;
    for (long ms : steps)
        sum += ms;
    return steps.empty() ? 0 : sum / long(steps.size());
}

std::string shown(const std::vector<long> &values) {
    std::string out;
    for (long v : values)
        out += std::to_string(v) + " ";
    return out;
}

// The status LEDs: LED 0 the start-up stage, LEDs 1 and 2 the cores' LED words.
struct Led {
    int chip, line;
};
constexpr Led kLed0{1, 6}, kLed1{6, 0}, kLed2{6, 1};

// A LOAD (1003) update of DEVICE object n as it travels to a client: the
// record header (address 0x0100000n, code, a 5-byte list) and one parameter
// (tag 1, one byte: the percentage).
struct LoadUpdate {
    int object, load;
};

// The LOAD updates of objects 0 to 2 in the order they came.
std::vector<LoadUpdate> loadUpdates(const std::string &bytes) {
    std::vector<LoadUpdate> out;
    const std::string head{'\x01', '\x00', '\x00', '\x00', '\x03', '\xEB',
                           '\x00', '\x05', '\x00', '\x01', '\x00', '\x01'};
    constexpr size_t kObject = 3;
    for (size_t at = 0; at + head.size() < bytes.size(); ++at) {
        const int object = int(uint8_t(bytes[at + kObject]));
        if (object <= 2 && bytes.compare(at, kObject, head, 0, kObject) == 0 &&
            bytes.compare(at + kObject + 1, head.size() - kObject - 1, head, kObject + 1) == 0)
            out.push_back({object, int(int8_t(bytes[at + head.size()]))});
    }
    return out;
}

// Object n's loads among updates [from, to).
std::vector<int> loadsOf(const std::vector<LoadUpdate> &updates, int object, size_t from = 0,
                         size_t to = std::string::npos) {
    std::vector<int> out;
    for (size_t i = from; i < std::min(to, updates.size()); ++i)
        if (updates[i].object == object)
            out.push_back(updates[i].load);
    return out;
}

// The first update of object n with load from index from on; npos if none.
size_t findLoad(const std::vector<LoadUpdate> &updates, size_t from, int object, const std::function<bool(int)> &load) {
    for (size_t i = from; i < updates.size(); ++i)
        if (updates[i].object == object && load(updates[i].load))
            return i;
    return std::string::npos;
}

// Core 1 given more work than fits shows 100 %, then its ordinary load again:
// the index of that ordinary load after a full one (from index from on);
// npos if it has not come.
size_t ordinaryAfterFull(const std::vector<LoadUpdate> &updates, size_t from) {
    const size_t full = findLoad(updates, from, 0, [](int load) { return load == 100; });
    return full == std::string::npos ? full : findLoad(updates, full + 1, 0, [](int load) { return load < 100; });
}

class UsrmainE2E : public DeviceSuite<UsrmainE2E> {
protected:
    // The simulator's clock (ms) and the LED's latest level changes.
    Trace changes(const Led &led, long &now) {
        std::istringstream in(sys->simctl({"gpio", "changes", std::to_string(led.chip), std::to_string(led.line)}));
        std::string ok;
        Trace trace;
        now = -1;
        if (!(in >> ok >> now) || ok != "ok")
            return trace;
        for (std::string item; in >> item;) {
            const size_t colon = item.find(':');
            if (colon != std::string::npos)
                trace.emplace_back(std::stol(item.substr(0, colon)), std::stoi(item.substr(colon + 1)));
        }
        return trace;
    }
    long simNow() {
        long now = -1;
        changes(kLed0, now);
        return now;
    }

    // Waits until the LED has changed count times after since (ms of the
    // simulator's clock), with a generous deadline: the changes after since.
    // The steps are read from the simulator's record, not sampled, so a
    // loaded machine slows the wait but does not blur the steps.
    Trace changesAfter(const Led &led, long since, size_t count) {
        Trace after;
        for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline;) {
            long now = 0;
            after.clear();
            for (const auto &change : changes(led, now))
                if (change.first > since)
                    after.push_back(change);
            if (after.size() >= count)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return after;
    }

    // Reads the client's LOAD updates on to bytes until done holds for them
    // (a generous deadline); the updates read. They come once a second,
    // later on a loaded machine.
    std::vector<LoadUpdate> loadsUntil(int fd, std::string &bytes,
                                       const std::function<bool(const std::vector<LoadUpdate> &)> &done) {
        auto updates = loadUpdates(bytes);
        for (const auto deadline = Clock::now() + 60s; !done(updates) && Clock::now() < deadline;) {
            bytes += readFor(fd, 200ms);
            updates = loadUpdates(bytes);
        }
        return updates;
    }

    // 600 ms of work in core 1's accumulator (a float; the figure is twice
    // it, in tenths of a percent), on top of what the core adds while it
    // runs: 0.35 ms of work per ms, about 70 %. Written twice, so that one
    // lands after the application's once-a-second read and reset.
    void overloadCore1() {
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(sys->simctl({"sharc-word", "36", "1142292480"}).find("ok"), std::string::npos);
            std::this_thread::sleep_for(50ms);
        }
    }

    std::string mcu(const std::vector<std::string> &request) {
        std::vector<std::string> argv{"mcu"};
        argv.insert(argv.end(), request.begin(), request.end());
        std::string answer = sys->simctl(argv);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' '))
            answer.pop_back();
        return answer;
    }
};

// Every thread the start-up starts runs under its own name, and nothing else:
// the main thread, the IPC client's two, the audio threads, the start-up's
// workers, the Dante module's and the front panel's. A detached "Sched.
// func." run (the network restart after an address the start-up learned)
// ends by itself.
TEST_F(UsrmainE2E, RunningApplicationHasTheStartUpsThreads) {
    const std::string expected = joined({
        "vorn-f-app",
        "IPC listener",
        "IPC sender",
        "Audio",
        "Usrdai",
        "Handle pin",
        "Paging",
        "Prio",
        "Usrmain",
        "Handle ip",
        "Time",
        "Update",
        "Dante",
        "Rotary",
        "Screen thrd",
        "Handle properti",
    });
    std::string names = joined(threadNames(sys->appPid()));
    for (const auto deadline = Clock::now() + 20s; names != expected && Clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        names = joined(threadNames(sys->appPid()));
    }
    EXPECT_EQ(names, expected) << logs();
    EXPECT_TRUE(sys->appLog().find("Thread Usrmain start") != std::string::npos) << logs();
}

// LED 0 shows the last start-up stage (processing: 500 ms lit, 500 ms dark);
// LEDs 1 and 2 follow the LED words the cores write: 1 blinks with 1 s
// steps, 4 with 500 ms steps, and 2 flashes once and stays dark.
TEST_F(UsrmainE2E, StatusLedsFollowTheStartUpStageAndTheCores) {
    const long start = simNow();
    ASSERT_GE(start, 0);
    const std::vector<long> led0 = intervals(changesAfter(kLed0, start, 8));
    ASSERT_GE(led0.size(), 5u) << "LED 0 does not blink: " << shown(led0);
    EXPECT_TRUE(meanStep(led0) >= 300 && meanStep(led0) <= 800) << shown(led0);

    const long written = simNow();
    ASSERT_NE(sys->simctl({"sharc-word", "44", "1"}).find("ok"), std::string::npos);
    ASSERT_NE(sys->simctl({"sharc-word", "5232", "4"}).find("ok"), std::string::npos);
    const std::vector<long> led1 = intervals(changesAfter(kLed1, written, 8));
    ASSERT_GE(led1.size(), 5u) << "LED 1 does not blink: " << shown(led1);
    EXPECT_TRUE(meanStep(led1) >= 700 && meanStep(led1) <= 1400) << shown(led1);
    const std::vector<long> led2 = intervals(changesAfter(kLed2, written, 8));
    ASSERT_GE(led2.size(), 5u) << "LED 2 does not blink: " << shown(led2);
    EXPECT_TRUE(meanStep(led2) >= 300 && meanStep(led2) <= 800) << shown(led2);

    // One flash, then dark (the lines are active low: dark is 1): it goes
    // dark and stays dark longer than any blink step. The word is read every
    // 110 ms or so, so the blink may take another step first.
    const long flash = simNow();
    ASSERT_NE(sys->simctl({"sharc-word", "44", "2"}).find("ok"), std::string::npos);
    Trace after;
    long now = 0;
    for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline;) {
        after.clear();
        long lastChange = flash;
        for (const auto &change : changes(kLed1, now))
            if (change.first > flash) {
                after.push_back(change);
                lastChange = change.first;
            }
        if (!after.empty() && after.back().second == 1 && now - lastChange >= 2500)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(after.empty()) << "LED 1 did not change";
    EXPECT_EQ(after.back().second, 1) << "dark at the end";
    EXPECT_GE(now - after.back().first, 2500) << "stays dark";
    sys->simctl({"sharc-word", "44", "0"});
    sys->simctl({"sharc-word", "5232", "0"});
}

// Once a second the cores' loads and the ARM's reach every client as LOAD
// updates of DEVICE objects 0 to 2 when they change. Core 1 given more work
// than fits shows 100 %, then its ordinary load again; a halted core's load
// drops to 0.
TEST_F(UsrmainE2E, LoadFiguresReachAConnectedClient) {
    const int fd = tcpConnect();
    ASSERT_GE(fd, 0);
    sendAll(fd, deviceGetLine()); // answered once: the client gets the updates from now on
    ASSERT_NE(readTextLine(fd, 5s).find("GET_RSP"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(overloadCore1());
    std::string bytes;
    auto updates =
        loadsUntil(fd, bytes, [](const auto &seen) { return ordinaryAfterFull(seen, 0) != std::string::npos; });
    const size_t ordinary = ordinaryAfterFull(updates, 0);
    ASSERT_NE(ordinary, std::string::npos) << "no full load and ordinary one after it\n" << logs();
    EXPECT_TRUE(updates[ordinary].load >= 40 && updates[ordinary].load < 100) << updates[ordinary].load;
    for (const LoadUpdate &update : updates)
        EXPECT_TRUE(update.load >= 0 && update.load <= 100) << "object " << update.object << ": " << update.load;

    // Core 2 halts (command word 7): its load stops and is announced as 0.
    ASSERT_NE(sys->simctl({"sharc-word", "5240", "7"}).find("ok"), std::string::npos);
    const auto zero = [](int load) { return load == 0; };
    updates = loadsUntil(fd, bytes,
                         [&](const auto &seen) { return findLoad(seen, ordinary + 1, 1, zero) != std::string::npos; });
    const size_t halted = findLoad(updates, ordinary + 1, 1, zero);
    ASSERT_NE(halted, std::string::npos) << "core 2's load not announced as 0\n" << logs();
    // Core 1 overloaded once more marks a later second: overloaded after the
    // 0 was read, its full load comes in a later pass and its ordinary load
    // in the pass after that, so all that the pass after the 0 announced
    // (core 1's load before core 2's) comes before it. Core 2 announces
    // nothing more until then.
    ASSERT_NO_FATAL_FAILURE(overloadCore1());
    updates = loadsUntil(fd, bytes,
                         [&](const auto &seen) { return ordinaryAfterFull(seen, halted + 1) != std::string::npos; });
    close(fd);
    const size_t marker = ordinaryAfterFull(updates, halted + 1);
    ASSERT_NE(marker, std::string::npos) << "no full load of core 1 after the halt\n" << logs();
    const std::vector<int> after = loadsOf(updates, 1, halted + 1, marker);
    EXPECT_TRUE(after.empty()) << "core 2 announced " << after.size() << " load(s) after its 0, the first "
                               << (after.empty() ? 0 : after.front());
    EXPECT_TRUE(sys->waitForAppLog("SHARC1 status changed to 7", 60s)) << logs();
}

// The MCU's news is taken once its line goes low: events are logged at their
// severity and the line is released.
TEST_F(UsrmainE2E, BoardMcuEventsAreLoggedAndTheLineReleased) {
    ASSERT_EQ(mcu({"event", "0x1234", "1", "2", "0xdeadbeef"}), "ok");
    EXPECT_TRUE(sys->waitForAppLog("[E]: MCU event: Error Code: 0x1234 - Dir: SET - data: 0xDEADBEEF", 5s)) << logs();
    EXPECT_EQ(mcu({"line"}), "ok 1");
    // A short press is logged and changes nothing.
    ASSERT_EQ(mcu({"button", "1", "29"}), "ok");
    EXPECT_TRUE(sys->waitForAppLog("ON button state: pressed: 29", 5s)) << logs();
    // News after it marks when its handling ended (one thread takes the news in turn).
    ASSERT_EQ(mcu({"event", "0x1235", "1", "2", "0x1"}), "ok");
    EXPECT_TRUE(sys->waitForAppLog("MCU event: Error Code: 0x1235", 60s)) << logs();
    EXPECT_EQ(mcu({"status"}), "ok 5");
    EXPECT_EQ(sys->appLog().find("shutDown with power button"), std::string::npos);
}

// A press of 30 or more: the application writes the shutdown state, the MCU
// confirms it, and the exit handler runs: the settings are saved at once (a
// change made just before is kept over a restart), every thread but the main
// one is stopped, and the power-off is asked for.
TEST_F(UsrmainE2E, LongPressEndsTheApplicationThroughItsExitHandler) {
    const std::string before = requestValue(deviceGetLine(3));
    const std::string value = before == "-17.00" ? "-18" : "-17";
    ASSERT_EQ(requestValue(deviceSetLine(value, 3)), value + ".00");
    ASSERT_EQ(mcu({"button", "1", "50"}), "ok");
    ASSERT_TRUE(sys->waitForAppLog("sleep for 999s", 30s)) << logs();
    const std::string log = sys->appLog();
    for (const char *line : {"ON button state: pressed: 50", "shutDown with power button", "device mode: IN SHUTDOWN",
                             "start exit handler", "end exit handler", "shutdown -h +0"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(mcu({"writes"}).substr(mcu({"writes"}).size() - 1), "6");
    EXPECT_NE(fileText(fs::path(sys->root()) / "var/log/commands.log").find("shutdown -h +0"), std::string::npos);
    // Only the main thread is left, waiting for the power-off. The exit
    // handler waits for a detached thread's body to finish, not for the
    // thread itself to be gone.
    std::string names;
    EXPECT_TRUE(e2e::eventually([&] { return (names = joined(threadNames(sys->appPid()))) == joined({"vorn-f-app"}); }))
        << names;

    ASSERT_EQ(sys->stopApp(SIGKILL, 10s), 128 + SIGKILL);
    ASSERT_EQ(mcu({"status", "5"}), "ok"); // the board back in operation
    ASSERT_TRUE(sys->startApp());
    ASSERT_TRUE(sys->waitAnswering(300s)) << logs();
    EXPECT_EQ(requestValue(deviceGetLine(3)), value + ".00");
}

} // namespace
