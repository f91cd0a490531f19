// The whole device on a simulated board whose SHARC window carries only what
// the device's cores write (vorn-sim --sharc-mark off): no pass count, no
// simulator mark. The application's mailbox waits then run on the wall
// clock, as on the device, and a request that follows a quiet spell is
// answered at its first try.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm_system.hpp"
#include "device_suite.hpp"

using namespace commtest;

namespace {

class DeviceOnTheWallClock : public DeviceSuite<DeviceOnTheWallClock> {
public:
    static CommSystem::Options deviceOptions() { return {.device = true, .simArguments = {"--sharc-mark", "off"}}; }

protected:
    // The SETs and GETs the simulated cores have taken so far.
    std::string requestsTaken() const { return sys->simValue("sharc-stats"); }

    // The zone volume SET over TCP: the value of its answer line, "" without one.
    std::string setVolume(const std::string &value) {
        const int fd = tcpConnect();
        if (fd < 0)
            return {};
        sendAll(fd, deviceSetLine(value));
        const std::string line = readTextLine(fd, 60s);
        close(fd);
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, '|');)
            fields.push_back(f);
        return fields.size() >= 5 ? fields[4] : std::string();
    }
};

TEST_F(DeviceOnTheWallClock, ASetAfterAQuietSpellIsAnsweredAtItsFirstTry) {
    // The window is the device's: the simulator's last two words stay empty.
    EXPECT_EQ(sys->simValue("sharc-word 8184"), "0");
    EXPECT_EQ(sys->simValue("sharc-word 8188"), "0");

    for (const std::string value : {"-12", "-14"}) {
        SCOPED_TRACE("SET " + value);
        // Two seconds without a request to the cores: the spell the
        // application's mailbox clock must not count into the next wait.
        const std::string before = requestsTaken();
        std::this_thread::sleep_for(2s);
        ASSERT_EQ(requestsTaken(), before) << "a request reached the cores during the quiet spell";

        ASSERT_EQ(sys->simControl("sharc-log mark"), "ok");
        const size_t logFrom = sys->appLog().size();
        EXPECT_EQ(setVolume(value), value + ".00") << logs();

        // The volume block (type 12, zone 1, stage 1) written once, with the value.
        EXPECT_EQ(sys->simValue("sharc-log since 2 1"), "1 12 1 1 " + value + "00");
        const std::string log = sys->appLog().substr(logFrom);
        EXPECT_EQ(log.find("Retry"), std::string::npos) << log;
    }
}

} // namespace
