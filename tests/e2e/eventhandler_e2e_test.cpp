// The event handler's actions on a real hub: recording responders stand in
// for the devices (the addressed type with indexes 1 and 2); an event's
// actions are fired from this process through the IPC client. Index 1 must
// record the SET_REQ at level 40 with the action's record, index 2 nothing.
// `cmdtool send` makes one round trip to a responder.

#include "e2e_support.hpp"
#include "eventhandler/Actions.hpp"
#include "eventhandler/Store.hpp"

#include "QueueMemory.hpp"
#include "ipc/Service.hpp"
#include "ipc_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mqueue.h>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

using e2e::readFile;

using e2e::eventually;
using ipctest::Process;

// The variable is tested before it is used because building a std::string from a null pointer is
// undefined; without it the programs are looked for in the current directory.
const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";

constexpr uint32_t kVornF = 0x1160401;

// Each test gets a root folder, a hub and two responder processes of its own. SetUp brings them up
// in order of dependence, each step waiting for the one before; TearDown goes the other way, so
// the clients end before the hub does.
class EventHandlerE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's final name over the X characters, so this has to be a
        // writable array.
        char dir[] = "/tmp/evt-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        // Set before the first process starts: children inherit the environment as it is at that
        // moment.
        setenv("ORVEX_ROOT", dir, 1);
        ASSERT_TRUE(ipctest::waitForQueueMemory());
        ASSERT_TRUE(hub.start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
        // The status file serves as the sign that the hub is up; the responders start only after
        // it appears.
        ASSERT_TRUE(eventually([&] { return fs::exists(root / "var/volatile/ipc/status"); }))
            << readFile(root / "hub.log");
        for (int i = 0; i < 2; ++i) {
            // The array counts from 0 and the device indexes from 1: responders[0] is VORN_F>1 and
            // responders[1] is VORN_F>2.
            ASSERT_TRUE(
                responders[i].start({BIN + "/comm_test_responder", "--record", "VORN_F", std::to_string(i + 1)}));
            ASSERT_FALSE(responders[i].readLine("responder ready").empty());
        }
    }

    void TearDown() override {
        // Only a test that started the service in this process sets the flag, and the service
        // stops while the hub still runs.
        if (serviceStarted) {
            service_stop();
        }
        for (Process &r : responders) {
            r.signal(SIGTERM);
            r.wait(3000);
            r.stop();
        }
        hub.signal(SIGTERM);
        hub.wait(3000);
        hub.stop();
        // POSIX queues outlive their processes and are not below root, so remove_all would leave
        // them behind. Unlinking a name that does not exist merely returns an error, which is
        // ignored here.
        for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h) {
            mq_unlink(mq::mosiName(h).c_str());
            mq_unlink(mq::misoName(h).c_str());
        }
        fs::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }

    // cmdtool send; its whole output.
    std::string cmdtoolSend(const std::vector<std::string> &args) {
        Process tool;
        std::vector<std::string> argv{BIN + "/cmdtool", "send"};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path out = root / "cmdtool.out";
        // An earlier call's output must not pass for this one's answer.
        fs::remove(out);
        EXPECT_TRUE(tool.start(argv, out.string()));
        EXPECT_EQ(tool.wait(), 0) << readFile(out);
        return readFile(out);
    }

    // Round trips until the responder at index 1 answers: then both are on the hub.
    void waitForResponders() {
        // Each try waits one second for its reply, and eventually repeats the tries for up to a
        // minute.
        ASSERT_TRUE(eventually([&] {
            return cmdtoolSend(
                       {"--kind", "GET_REQ", "--replies", "1", "--wait", "1000", "VORN_F>1", "0x06960003", "GPI_VALUE"})
                       .find("GET_RSP") != std::string::npos;
        })) << "no responder answered";
    }

    fs::path root;
    Process hub;
    Process responders[2];
    bool serviceStarted = false;
};

TEST_F(EventHandlerE2E, CmdtoolSendMakesARoundTrip) {
    waitForResponders();
    // The responder confirms the new value before the GET goes out, so the answer must already
    // carry it as 1:hex=01.
    responders[0].writeLine("value 3 1");
    ASSERT_FALSE(responders[0].readLine("done value 3 1").empty());
    const std::string out = cmdtoolSend({"--kind", "GET_REQ", "--level", "40", "--replies", "1", "--wait", "60000",
                                         "VORN_F>1", "0x06960003", "GPI_VALUE"});
    EXPECT_NE(out.find("GET_RSP from VORN_F>1 to CLIENT>"), std::string::npos) << out;
    EXPECT_NE(out.find("0x06960003 GPI_VALUE 1:hex=01 2:hex=00000000"), std::string::npos) << out;
    EXPECT_NE(responders[0].readLine("record GET_REQ level 40 0x06960003 GPI_VALUE"), "");
    // A SET_REQ with typed parameters is recorded as sent and acknowledged.
    const std::string set =
        cmdtoolSend({"--replies", "1", "--wait", "60000", "VORN_F>1", "0x20030001", "MUTE", "1:u8=1", "2:i16=-2"});
    EXPECT_NE(set.find("SET_ACK from VORN_F>1"), std::string::npos) << set;
    // The call gives no --level, yet 40 is recorded. The i16 value -2 appears in two's complement
    // as FFFE.
    EXPECT_EQ(responders[0].readLine("record SET_REQ"), "record SET_REQ level 40 0x20030001 MUTE 1:hex=01 2:hex=FFFE");
}

TEST_F(EventHandlerE2E, FiredActionsReachOnlyTheAddressedDevice) {
    waitForResponders();
    evt::Store store;
    store.devices[0] = std::make_unique<evt::ExternalDevice>(evt::defaultExternalDevice());
    store.devices[0]->deviceType = kVornF;
    store.devices[0]->deviceIndex = 1;
    store.rootValue.externalDevices[0] = {evt::kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE};
    store.rootValue.externalDevicesCount = 1;
    // The event number 4 must agree in the slot, in the action and command addresses and in the
    // call that fires the event.
    evt::EventSlot &slot = store.slot(4);
    slot.definition = std::make_unique<evt::EventDefinition>(evt::defaultEventDefinition());
    slot.definition->actions[0] = {evt::subAddress(evt::kActionBase, 0, 4), eCmd_code_ACTION};
    slot.actions[0].action = std::make_unique<evt::Action>(evt::defaultAction());
    slot.actions[0].action->commands[0] = {evt::commandAddress(0, 0, 4), eCmd_code_COMMAND_ORVEX};
    slot.actions[0].action->commandsCount = 1;
    evt::CommandSlot &cs = slot.actions[0].commands[0];
    cs.command = std::make_unique<evt::CommandOrvex>(evt::defaultCommand());
    cs.command->externalDevice = 1;
    cs.command->command = eCmd_code_MUTE;
    cs.command->address = 0x20030001;
    cs.command->valueType = 11;
    cs.limitKind = evt::LimitKind::Boolean;
    cs.limit = std::make_unique<evt::LimitValue>(evt::defaultLimit(evt::LimitKind::Boolean));

    ASSERT_EQ(service_start((IpcAddress(0x1021300) << 16) | 1, "/var/run/ipc.pid", [](const ipc_msg_t &) {}), 0);
    // Set directly after the start succeeded, so that TearDown stops the service even if a later
    // assertion ends the test.
    serviceStarted = true;
    // A successful start does not yet mean a usable connection: the client must be open and hold a
    // nonzero handle before anything is sent.
    ASSERT_TRUE(
        eventually([] { return ipc::Service::instance()->isOpen() && ipc::Service::instance()->handle() != 0; }));
    evt::IpcCommandSender sender;
    evt::PendingCommands pending;
    evt::ActionRunner runner(store, sender, pending);
    {
        // The store's mutex is held while the actions run and released before the waits on the
        // responders below.
        std::lock_guard lock(store.mutex());
        ASSERT_EQ(runner.action_execute_actions(4), 0u);
    }
    EXPECT_EQ(responders[0].readLine("record SET_REQ"), "record SET_REQ level 40 0x20030001 MUTE 1:hex=01");
    // Absence can only be shown by waiting. Index 1 has its record by now, so one more second is
    // allowed for a stray one, of whatever kind, at index 2.
    EXPECT_EQ(responders[1].readLine("record ", 1000), "");
    // The service's message callback is empty, so the responder's answer does not touch pending
    // and the one command sent is still counted.
    EXPECT_EQ(pending.count(), 1);
}

} // namespace
