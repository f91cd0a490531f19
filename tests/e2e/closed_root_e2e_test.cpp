// The whole device with its run's root below a folder only root may enter
// (owner root, mode 0700, as root's home is on Debian), its processes under
// a user id of the hub pool with root's capabilities: the way `make run` and
// `make test` run them from a clone inside such a folder. The checks of the
// services ask what the process may do, as open() and exec() decide it, so
// the communication service finds the identity file and answers, the command
// runner finds the stand-ins, and the settings override is loaded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CmdTool.hpp"
#include "comm_system.hpp"
#include "command/cmdstr.hpp"
#include "e2e_support.hpp"

using namespace commtest;
namespace fs = std::filesystem;

namespace {

cmd_record_t recordOf(const std::string &line) {
    cmdstr_msg_t msg{};
    cmdstr_parseGenerated(&msg, line.data(), line.size());
    return msg.cmd;
}

// The value field of the first GET_RSP line of a text answer.
std::string answerValue(const std::string &request) {
    const int fd = tcpConnect();
    if (fd < 0)
        return "no connection";
    sendAll(fd, request);
    const std::string got = readTextLine(fd, 60s);
    ::close(fd);
    const size_t rsp = got.find("GET_RSP^");
    if (rsp == std::string::npos)
        return "no answer: " + got;
    const size_t start = got.find('|', rsp) + 1;
    return got.substr(start, got.find('|', start) - start);
}

} // namespace

TEST(ClosedRootE2E, DeviceAnswersFindsItsStandInsAndLoadsTheSettingsOverride) {
    CommSystem sys({.device = true, .closedParent = true});
    // The override beside the settings: zone 1 at -17 dB in place of the default -90 dB.
    sys.setPrepare([](const std::string &root) {
        const cmdtool::Bytes load = cmdtool::recordsToBytes({recordOf(deviceSetLine("-17"))});
        std::ofstream(root + "/mnt/settings/vorn.load", std::ios::binary)
            .write(reinterpret_cast<const char *>(load.data()), std::streamsize(load.size()));
    });
    const bool started = sys.start();
    const fs::path root = sys.root();
    auto logs = [&] {
        return "--- app\n" + sys.appLog() + "\n--- communication\n" + sys.serviceLog() + "\n--- commands\n" +
               e2e::readFile(root / "var/log/commands.log");
    };
    ASSERT_TRUE(started) << logs();
    ASSERT_FALSE(root.empty());
    // The run shows what it guards against: this user's access(2) is refused
    // below the closed folder (unless the run kept root's user id).
    if (::getuid() != 0) {
        EXPECT_NE(::access((root / "standins/chronyd").c_str(), X_OK), 0);
    }

    // The service found the identity file and answers a text GET, with the
    // override's value; the override, applied, gives way to the settings file.
    EXPECT_EQ(answerValue(deviceGetLine()), "-17.00") << logs();
    EXPECT_TRUE(e2e::waitUntil([&] { return !fs::exists(root / "mnt/settings/vorn.load"); }, 60s)) << logs();
    EXPECT_TRUE(fs::exists(root / "mnt/settings/vorn.sav"));

    // The start-up's system programs went to the recording stand-ins.
    const std::string commands = e2e::readFile(root / "var/log/commands.log");
    EXPECT_NE(commands.find("pidof chronyd\n"), std::string::npos) << logs();
    EXPECT_NE(commands.find("chronyd\n"), std::string::npos) << logs();
    for (const std::string &log : {sys.appLog(), sys.serviceLog()}) {
        EXPECT_EQ(log.find("no stand-in"), std::string::npos) << logs();
        EXPECT_EQ(log.find("ERROR waiting for creation"), std::string::npos) << logs();
        EXPECT_EQ(log.find("access check of"), std::string::npos) << logs();
    }
}
