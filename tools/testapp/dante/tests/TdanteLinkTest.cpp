// The test application's Dante link against vorn-sim's module: names the
// module reports reach the test model on the thread's next pass, a changed
// NAME of a Dante channel reaches the module, and what the model never sees.
#include "testapp/tdante.hpp"
#include "testapp/tprop_get.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tset_defaults.hpp"

#include "dante/DantePacket.hpp"
#include "dante/testing/FakeNames.hpp" // waitFor
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"

#include <command/cmd_types.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kModuleChannels = 8;

std::atomic<int> g_saves{0};
void countSave() {
    ++g_saves;
}

// The NAME writer as the application's: stores the value, schedules the
// save, and queues a changed name of a Dante channel for the module.
uint32_t applyName(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    auto *current = static_cast<tcmd_name_t *>(stored);
    const auto *next = static_cast<const tcmd_name_t *>(value);
    const bool changed = std::strncmp(current->name, next->name, sizeof current->name) != 0;
    *current = *next;
    countSave();
    if (changed)
        dante_queueChannelName(address, next->name);
    return 0;
}

const tprop_applyEntry_t kApply[] = {{eCmd_code_NAME, applyName}};
const tprop_hardware_t kHardware{kApply, 1, countSave};

std::string stored(uint32_t address) {
    std::lock_guard<tprop_mutex_t> lock(tprop_settings.mutex);
    tcmd_name_t *name = nullptr;
    if (tprop_namePtr(address, &tprop_settings.store, &name) != 0)
        return "<none>";
    return std::string(name->name, strnlen(name->name, sizeof name->name));
}

// The model's GET answer of a NAME, as the hub would hear it.
std::string getAnswer(uint32_t address) {
    std::lock_guard<tprop_mutex_t> lock(tprop_settings.mutex);
    tcmd_record_t record{};
    record.code = eCmd_code_NAME;
    record.address = address;
    if (tprop_answerGet(&record, &tprop_settings.store) != 0)
        return "<refused>";
    return std::string(reinterpret_cast<const char *>(record.paramList), record.paramListLen);
}

// A SET of a NAME as the application makes it itself.
uint32_t setName(uint32_t address, const char *text) {
    std::lock_guard<tprop_mutex_t> lock(tprop_settings.mutex);
    tcmd_name_t *name = nullptr;
    if (tprop_namePtr(address, &tprop_settings.store, &name) != 0)
        return 1;
    tcmd_name_t value = *name;
    std::memset(value.name, 0, sizeof value.name);
    std::strncpy(value.name, text, sizeof value.name - 1);
    return tprop_setNameAt(address, &value, &tprop_settings.store, eCmd_accessLevel_internal, 1, nullptr);
}

class TdanteLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        tprop_installHardware(&kHardware);
        tprop_settings.ready = 1; // the settings are restored before the link starts
        gpio_closeAll();          // line handles of an earlier simulator
        sim = std::make_unique<simtest::SimProcess>(
            std::vector<std::string>{"--dante-channels", std::to_string(kModuleChannels)});
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(dante_start(), 0);
        // The start-up queries brought the module's names in.
        ASSERT_TRUE(waitFor([] { return stored(DANTE_TX_NAME_BASE + kModuleChannels - 1) == "08"; }));
        g_saves = 0;
    }
    void TearDown() override {
        dante_stop();
        tprop_installHardware(nullptr);
        tprop_settings.ready = 0;
    }
    std::string simStat(const std::string &key) {
        const std::string s = sim->control("dante stats");
        const size_t at = s.find(" " + key + " ");
        if (at == std::string::npos)
            return "";
        const size_t from = at + key.size() + 2;
        return s.substr(from, s.find(' ', from) - from);
    }
    std::string txName(int n) { return sim->control("dante name tx " + std::to_string(n)); }

    std::unique_ptr<simtest::SimProcess> sim;
};

TEST_F(TdanteLink, AModuleNameIsAppliedOnceTheImageMutexIsFree) {
    const std::string before = getAnswer(DANTE_RX_NAME_BASE + 2);
    {
        // While a setter holds the image mutex the thread does not wait for it.
        std::lock_guard<tprop_mutex_t> lock(tprop_settings.mutex);
        ASSERT_EQ(sim->control("dante notify rx 3 Stage L"), "ok");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tcmd_name_t *name = nullptr;
        ASSERT_EQ(tprop_namePtr(DANTE_RX_NAME_BASE + 2, &tprop_settings.store, &name), 0u);
        EXPECT_STREQ(name->name, "03");
    }
    ASSERT_TRUE(waitFor([] { return stored(DANTE_RX_NAME_BASE + 2) == "Stage L"; }));
    const std::string after = getAnswer(DANTE_RX_NAME_BASE + 2);
    EXPECT_NE(after.find("Stage L"), std::string::npos);
    EXPECT_EQ(before.find("Stage L"), std::string::npos);
    EXPECT_GE(g_saves.load(), 1);
    // Not sent back to the module.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(simStat("names"), "0");

    // The same name again: no save.
    g_saves = 0;
    ASSERT_EQ(sim->control("dante notify rx 3 Stage L"), "ok");
    ASSERT_EQ(sim->control("dante notify tx 1 Marker"), "ok"); // behind it, so the first was handled
    ASSERT_TRUE(waitFor([] { return stored(DANTE_TX_NAME_BASE) == "Marker"; }));
    EXPECT_EQ(g_saves.load(), 1);
    EXPECT_EQ(stored(DANTE_RX_NAME_BASE + 2), "Stage L");
}

TEST_F(TdanteLink, ChannelNumbersOutsideOneToSixtyFourChangeNothing) {
    std::vector<std::string> rxBefore, txBefore;
    for (uint32_t i = 0; i < TDANTE_CHANNELS; ++i) {
        rxBefore.push_back(stored(DANTE_RX_NAME_BASE + i));
        txBefore.push_back(stored(DANTE_TX_NAME_BASE + i));
    }
    for (const char *command :
         {"dante notify rx 0 X", "dante notify rx 65 X", "dante notify tx 0 X", "dante notify tx 65 X"})
        ASSERT_EQ(sim->control(command), "ok") << command;
    ASSERT_EQ(sim->control("dante notify tx 2 Marker"), "ok");
    ASSERT_TRUE(waitFor([] { return stored(DANTE_TX_NAME_BASE + 1) == "Marker"; }));
    txBefore[1] = "Marker";
    for (uint32_t i = 0; i < TDANTE_CHANNELS; ++i) {
        ASSERT_EQ(stored(DANTE_RX_NAME_BASE + i), rxBefore[i]) << i;
        ASSERT_EQ(stored(DANTE_TX_NAME_BASE + i), txBefore[i]) << i;
    }
    EXPECT_EQ(g_saves.load(), 1);
}

TEST_F(TdanteLink, AChangedOutputNameReachesTheModule) {
    ASSERT_EQ(setName(DANTE_TX_NAME_BASE + 2, "Foyer"), 0u);
    EXPECT_EQ(dante_execCommand(), 0);
    EXPECT_EQ(txName(3), "ok Foyer");
    EXPECT_EQ(sim->control("dante names tx"), "ok 01|02|Foyer|04|05|06|07|08");
    EXPECT_EQ(simStat("names"), "1");
    // The module's own announcement of it changes nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stored(DANTE_TX_NAME_BASE + 2), "Foyer");

    // An input name goes to the receive side.
    ASSERT_EQ(setName(DANTE_RX_NAME_BASE + 7, "Pulpit"), 0u);
    EXPECT_EQ(dante_execCommand(), 0);
    EXPECT_EQ(sim->control("dante name rx 8"), "ok Pulpit");
}

TEST_F(TdanteLink, RenamesTheModuleCannotTakeSendNothing) {
    // The model has 64 channels, the module 8: index 8 is the module's count.
    // The request is dropped before it is sent; the wait then runs out.
    ASSERT_EQ(setName(DANTE_TX_NAME_BASE + kModuleChannels, "Spare"), 0u);
    EXPECT_EQ(stored(DANTE_TX_NAME_BASE + kModuleChannels), "Spare");
    EXPECT_EQ(dante_execCommand(), DANTE_BAD_PACKET);
    EXPECT_EQ(simStat("names"), "0");
    // Another group is not queued at all.
    dante_queueChannelName(0x44000002, "Line");
    EXPECT_EQ(dante_execCommand(), 0);
    EXPECT_EQ(simStat("names"), "0");
}

TEST_F(TdanteLink, AnAnswerWithAnotherSequenceDoesNotReleaseTheWait) {
    ASSERT_EQ(sim->control("dante fault sequence"), "ok");
    ASSERT_EQ(setName(DANTE_TX_NAME_BASE + 1, "Late"), 0u);
    EXPECT_EQ(dante_execCommand(), DANTE_BAD_PACKET);
    // The fault passes: the next request is answered, a notification meanwhile taken.
    ASSERT_EQ(dante_setPendingRequests(DANTE_REQ_CHANNEL_COUNTS), 0);
    ASSERT_EQ(sim->control("dante notify rx 1 Note"), "ok");
    ASSERT_TRUE(waitFor([] { return stored(DANTE_RX_NAME_BASE) == "Note"; }));
    EXPECT_EQ(dante_execCommand(), 0); // the counts' own answer
}

TEST_F(TdanteLink, PushingAllNamesKeepsTheModulesFriendlyName) {
    ASSERT_EQ(setName(DANTE_RX_NAME_BASE + 4, "Choir"), 0u);
    ASSERT_EQ(dante_execCommand(), 0);
    // The device name is not offered: counted as a failure, and not pushed.
    EXPECT_EQ(dante_updateNames(), 1024);
    EXPECT_EQ(sim->control("dante name friendly"), "ok vorn-dante");
    EXPECT_EQ(sim->control("dante names rx"), "ok 01|02|03|04|Choir|06|07|08");
    EXPECT_EQ(simStat("names"), std::to_string(1 + 2 * kModuleChannels));
}

TEST_F(TdanteLink, RawPacketsAndTheirLimit) {
    std::vector<uint8_t> area(DANTE_MAX_PACKET + 1);
    EXPECT_EQ(dante_sendPacket(area.data(), DANTE_MAX_PACKET + 1), DANTE_FULL);
    const std::string requests = simStat("requests");
    dante_packet_t packet{};
    dante_cursor_t cursor{};
    ASSERT_EQ(dante_pktInit(&packet, area.data(), DANTE_MAX_PACKET), DANTE_OK);
    ASSERT_EQ(dante_pktBeginRequest(&packet, &cursor, 0x1400, 77), DANTE_OK);
    EXPECT_EQ(dante_sendPacket(area.data(), packet.length), DANTE_OK);
    ASSERT_TRUE(waitFor([&] { return simStat("requests") != requests; }));
    EXPECT_EQ(std::stoi(simStat("requests")), std::stoi(requests) + 1);
}

// The threads of this process named "Dante".
int danteThreads() {
    int count = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent *task = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "Dante")
            ++count;
    }
    closedir(tasks);
    return count;
}

TEST(TdanteWithoutModule, NoThreadAndNoRenames) {
    ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
    tprop_installHardware(&kHardware);
    gpio_closeAll();
    simtest::SimProcess sim({"--dante", "off"});
    ASSERT_TRUE(sim.ready());
    EXPECT_EQ(dante_start(), 1024);
    EXPECT_FALSE(dante_isReady());
    EXPECT_EQ(danteThreads(), 0);
    ASSERT_EQ(setName(DANTE_TX_NAME_BASE, "Alone"), 0u);
    EXPECT_EQ(stored(DANTE_TX_NAME_BASE), "Alone");
    EXPECT_EQ(dante_execCommand(), 0); // nothing was queued to wait for
    dante_stop();
    tprop_installHardware(nullptr);
}

TEST_F(TdanteLink, RunsOneDanteThread) {
    EXPECT_EQ(danteThreads(), 1);
}

} // namespace
