// orvex-eventhandler as a running service on a real hub
// (eventhandler_service.hpp): its start, its answers, contact edges, saves.
// The time triggers, on a wall clock that libfaketime moves while the
// service runs, are eventhandler_fakedclock_e2e_test.cpp.

#include "eventhandler_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::countOf;
using e2e::eventually;
using e2e::readFile;
using evtest::BIN;
using evtest::kNoFakeTime;
using evtest::schedule;
using ipctest::Process;

using EventHandlerService = evtest::ServiceFixture;

TEST_F(EventHandlerService, FirstStartWritesItsSettingsAnnouncesItselfAndRunsOnce) {
    // A listening client sees the announcement of the service's address. It
    // listens once the responder answered it, until the announcement came.
    Process listener;
    const fs::path heardFile = root / "listener.out";
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(listener.start(
            {BIN + "/cmdtool", "send", "--kind", "GET_REQ", "--wait", "600000", "VORN_F>1", "0x06960003", "GPI_VALUE"},
            heardFile.string()));
        if (eventually([&] { return readFile(heardFile).find("GET_RSP from VORN_F>1") != std::string::npos; }, 10000)) {
            break;
        }
        listener.signal(SIGTERM);
        listener.wait(2000);
        listener.stop();
    }
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string address = "0x00000000 ADDRESS 1:hex=0001 2:hex=01021300";
    EXPECT_TRUE(eventually([&] { return readFile(heardFile).find(address) != std::string::npos; }));
    listener.signal(SIGTERM);
    listener.wait(5000);
    listener.stop();
    const std::string heard = readFile(heardFile);
    EXPECT_NE(heard.find("SET_UPD from EVENT_HANDLER>1"), std::string::npos) << heard;
    EXPECT_NE(heard.find(address), std::string::npos) << heard;
    ASSERT_TRUE(eventually([&] { return fs::exists(sav()); }));
    const std::string dump = tool({"dump", sav().string()});
    EXPECT_NE(dump.find("VERSION"), std::string::npos) << dump;
    EXPECT_NE(dump.find("EVENT_HANDLER"), std::string::npos) << dump;

    // A second instance prints its banner and ends, writing nothing.
    const auto before = fs::last_write_time(sav());
    ASSERT_TRUE(second.start({BIN + "/orvex-eventhandler", "-m", "1"}, (root / "second.log").string()));
    EXPECT_EQ(second.wait(60000), 1);
    const std::string out = readFile(root / "second.log");
    EXPECT_NE(out.find("***         EVENT HANDLER           ***"), std::string::npos) << out;
    EXPECT_NE(out.find("*** Another instance of the program is already running ***"), std::string::npos) << out;
    EXPECT_EQ(fs::last_write_time(sav()), before);
}

TEST_F(EventHandlerService, AnswersRequestsAsTheDeviceProtocolWants) {
    ASSERT_NO_FATAL_FAILURE(startService());
    struct Row {
        std::vector<std::string> records;
        std::string kind;
        std::string level;
        std::string dst;
        std::string expect;  // in cmdtool's output; empty: no answer at all
        std::string logLine; // in the service log, when set
    };
    const Row rows[] = {
        {{"0x05000000", "EVENT_HANDLER"},
         "SET_REQ",
         "50",
         "EVENT_HANDLER>1",
         "SET_NAK from EVENT_HANDLER>1",
         "access level internal set on message coming from outside the device"},
        {{"0", "VERSION", "1:text=9.9.9"}, "SET_REQ", "40", "EVENT_HANDLER>1", "0x00000000 VERSION 1:hex=0191", ""},
        {{"0", "8"}, "GET_REQ", "40", "EVENT_HANDLER>1", "", ""},
        {{"0", "999"}, "GET_REQ", "40", "EVENT_HANDLER>1", "GET_NAK from EVENT_HANDLER>1", ""},
        {{"0", "NAME"}, "GET_REQ", "40", "EVENT_HANDLER>2", "", ""},
        {{"0", "SERVICE_DISCOVERY"}, "GET_REQ", "40", "EVENT_HANDLER>1", "GET_RSP from EVENT_HANDLER>1", ""},
    };
    for (const Row &row : rows) {
        // A request that gets no answer is listened to for 400 ms.
        const std::string out = send(row.records, row.kind, row.level, row.dst, row.expect.empty() ? "400" : "");
        if (row.expect.empty()) {
            EXPECT_EQ(out.find("from EVENT_HANDLER"), std::string::npos) << row.records[1] << "\n" << out;
        } else {
            EXPECT_NE(out.find(row.expect), std::string::npos) << row.records[1] << "\n" << out;
        }
        if (!row.logLine.empty()) {
            EXPECT_TRUE(eventually([&] { return log().find(row.logLine) != std::string::npos; })) << log();
        }
    }

    // A forced end time past the last accepted one is clamped, a plain one refused.
    const std::vector<std::string> root{"0x05000000", "EVENT_HANDLER", "2:ref[]=0xFFFFFFFF/EVENT_DEFINITION"};
    EXPECT_NE(send(root).find("SET_ACK from EVENT_HANDLER>1"), std::string::npos);
    EXPECT_NE(send({"0x00100000", "EVENT_DEFINITION", "5:u32=1", "6:u32=0xFFFFFFFF"}).find("SET_NAK"),
              std::string::npos);
    EXPECT_NE(send({"0x00100000", "EVENT_DEFINITION", "5:u32=1", "6:u32=0xFFFFFFFF"}, "SET_FRC").find("SET_ACK"),
              std::string::npos);
    // The whole tree answers one GET of the root: root, event, its default action.
    const std::string tree = get("0x05000000", "EVENT_HANDLER");
    EXPECT_NE(tree.find("0x00100000 EVENT_DEFINITION"), std::string::npos) << tree;
    EXPECT_NE(tree.find("6:hex=7FE8177F"), std::string::npos) << tree;
    EXPECT_NE(tree.find("0x00600000 ACTION"), std::string::npos) << tree;

    // DEFAULT of everything: name, address and an empty root in one SET_UPD.
    send({"0", "NAME", "1:text=Hall", "2:text=H"});
    const std::string reset = send({"0xFFFFFFFF", "DEFAULT", "1:u16=0xFFFF"});
    EXPECT_EQ(countOf(reset, "SET_UPD from EVENT_HANDLER>1"), 1u) << reset;
    EXPECT_NE(reset.find("0x00000000 NAME"), std::string::npos) << reset;
    EXPECT_NE(reset.find("0x00000000 ADDRESS"), std::string::npos) << reset;
    EXPECT_NE(reset.find("0x05000000 EVENT_HANDLER"), std::string::npos) << reset;
    EXPECT_NE(reset.find("SET_ACK from EVENT_HANDLER>1"), std::string::npos) << reset;
    const std::string name = get("0", "NAME");
    EXPECT_NE(name.find("1:hex=4576656E742048616E646C657200"), std::string::npos) << name; // "Event Handler"
}

TEST_F(EventHandlerService, ContactEdgesFireTheirEvent) {
    writeRecords(sav(), schedule({"9:ref[]=0xFFFFFFFF/TRIGGER_CONTACT", "10:u8=1"},
                                 {";", "0x00300000", "TRIGGER_CONTACT", "1:u32=0x06960003", "2:u8=0", "3:u32=1"}));
    responder.writeLine("value 3 0");
    ASSERT_FALSE(responder.readLine("done value 3 0", 60000).empty());
    ASSERT_NO_FATAL_FAILURE(startService());
    // The initial request is answered; the answer fires nothing.
    EXPECT_NE(responder.readLine("record GET_REQ level 0 0x06960003 GPI_VALUE", 60000), "");
    ASSERT_TRUE(eventually([&] { return log().find("GPIO changed ID: 3, value = 0") != std::string::npos; })) << log();
    responder.writeLine("gpi 3 1");
    EXPECT_EQ(responder.readLine("record SET_REQ", 60000), "record SET_REQ level 40 0x06970003 GPO_ENABLE 1:hex=01");
    // The falling edge does not match a rising-edge contact. The service
    // logs the input's new value once it evaluated the contacts, after any
    // command they sent.
    responder.writeLine("gpi 3 0");
    ASSERT_TRUE(eventually([&] { return countOf(log(), "GPIO changed ID: 3, value = 0") == 2; })) << log();
    EXPECT_EQ(responder.readLine("record SET_REQ", 1000), "");
}

// The service saves 10 s of its clock after the last change. How many saves
// a run of changes takes here depends on how fast the machine sends them;
// that a run gives one save is pinned by the service test on a stepped clock.
TEST_F(EventHandlerService, ChangesAreSavedAndARestartKeepsThemByteForByte) {
    ASSERT_NO_FATAL_FAILURE(startService());
    for (const char *name : {"A", "B", "C"}) {
        send({"0", "NAME", std::string("1:text=") + name, "2:text=" + std::string(name)});
    }
    send({"0x05000000", "EVENT_HANDLER", "2:ref[]=0xFFFFFFFF/EVENT_DEFINITION"});
    // The last change saved: the name C and the new event. The file is
    // renamed into place before the save logs its end.
    const auto lastSaved = [&] {
        const std::string dump = tool({"dump", sav().string()});
        return dump.find("\"C\"") != std::string::npos && dump.find("EVENT_DEFINITION") != std::string::npos;
    };
    ASSERT_TRUE(eventually(lastSaved, 120000)) << log();
    const std::string saved = readFile(sav());
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(60000), 0);
    service.stop();
    EXPECT_EQ(readFile(sav()), saved);

    ASSERT_NO_FATAL_FAILURE(startService());
    EXPECT_NE(get("0", "NAME").find("1:hex=4300"), std::string::npos);
    // A change and its undo: the save after them writes the same bytes again.
    const size_t logBefore = log().size();
    send({"0", "NAME", "1:text=D"});
    send({"0", "NAME", "1:text=C"});
    ASSERT_TRUE(eventually(
        [&] { return log().find("<<end save settings>>", logBefore) != std::string::npos && readFile(sav()) == saved; },
        120000))
        << log();
}

// Saves interrupted by kill -9 at the moment they run: the settings file is
// always one whole file, the one before the change or the one after. The
// faked clock only runs fast here, so the save comes soon; it never jumps,
// and every moment of the kill has a right answer, so no window of real time
// can be missed.
TEST_F(EventHandlerService, KillDuringASaveLeavesTheOldOrTheNewFileWhole) {
    ORVEX_REQUIRE_FAKE_TIME();
    // A schedule large enough for a save to take a while: 60 events of five
    // rules with 69 times each.
    std::vector<std::string> records{
        "0", "NAME",       "1:text=Event Handler", "2:text=E",
        ";", "0x05000000", "EVENT_HANDLER",        "1:ref[]=0xFFFFFFFF/BUNDLED_EXTERNAL_DEVICE"};
    std::string events = "2:ref[]=";
    for (int e = 0; e < 60; ++e) {
        events += std::string(e ? "," : "") + "0xFFFFFFFF/EVENT_DEFINITION";
    }
    records.push_back(events);
    std::string times = "10:u32[]=";
    for (int t = 0; t < 69; ++t) {
        times += (t ? "," : "") + std::to_string(t * 1000);
    }
    for (int e = 0; e < 60; ++e) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", 0x00100000 + e);
        for (const std::string &s :
             {std::string(";"), std::string(address), std::string("EVENT_DEFINITION"), std::string("5:u32=1"),
              std::string("7:ref[]=0xFFFFFFFF/ADD_RULESET,0xFFFFFFFF/ADD_RULESET,0xFFFFFFFF/ADD_RULESET,"
                          "0xFFFFFFFF/ADD_RULESET,0xFFFFFFFF/ADD_RULESET")}) {
            records.push_back(s);
        }
        for (int j = 0; j < 5; ++j) {
            std::snprintf(address, sizeof address, "0x%08X", 0x00500000 + j * 0x100 + e);
            for (const std::string &s : {std::string(";"), std::string(address), std::string("ADD_RULESET"), times}) {
                records.push_back(s);
            }
        }
    }
    writeRecords(sav(), records);

    // Kills from the first moment of a save to after its end (-1: once the
    // save logged its end).
    std::string name = "E"; // the short name the file holds
    int replaced = 0;
    const int delaysMs[] = {0, 2, 10, 30, 60, 120, 250, -1};
    for (int round = 0; round < int(std::size(delaysMs)); ++round) {
        // Ten faked seconds a real one: a change is saved about a second later.
        const auto env = fakeClock("UTC", "x10");
        setFakeTime(time(nullptr));
        ASSERT_NO_FATAL_FAILURE(startService({}, env));
        const std::string next = "R" + std::to_string(round);
        const size_t logBefore = log().size();
        send({"0", "NAME", "2:text=" + next}, "SET_REQ", "40", "EVENT_HANDLER>1", "0");
        ASSERT_TRUE(eventually([&] { return log().find("<<start save settings>>", logBefore) != std::string::npos; }))
            << log();
        if (delaysMs[round] >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs[round]));
        } else {
            ASSERT_TRUE(eventually([&] { return log().find("<<end save settings>>", logBefore) != std::string::npos; }))
                << log();
        }
        service.signal(SIGKILL);
        EXPECT_EQ(service.wait(60000), 128 + SIGKILL);
        service.stop();

        // Whole: every record readable (a cut one fails the dump), the last
        // one the schedule's last; and the name before or after the change.
        const std::string dump = tool({"dump", sav().string()});
        const size_t last = dump.rfind("\n0x");
        EXPECT_EQ(dump.compare(last + 1, 10, "0x0050043B"), 0) << "round " << round;
        const bool isNew = dump.find("\"" + next + "\"") != std::string::npos;
        const bool isOld = dump.find("\"" + name + "\"") != std::string::npos;
        EXPECT_TRUE(isNew != isOld) << "round " << round << " " << name << "\n" << dump.substr(0, 700);
        if (isNew) {
            name = next;
            ++replaced;
        }
    }
    EXPECT_GE(replaced, 1) << "not even the save that logged its end";
    RecordProperty("replaced", replaced);
}

} // namespace
