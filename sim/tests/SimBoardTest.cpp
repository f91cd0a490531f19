// vorn-sim as a process: its control client, remoteproc files, start-up
// options and its answers to broken requests.
#include "devio/DeviceIo.hpp"
#include "devio/SimWire.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/testing/ProcessState.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

// ORVEX_BIN_DIR must be set in the environment, because a std::string cannot be built from the
// null pointer that getenv returns for an unset name.
std::string bin(const char *name) {
    return std::string(std::getenv("ORVEX_BIN_DIR")) + "/" + name;
}

// A file that cannot be opened reads as an empty string, so a caller comparing the text sees a
// mismatch and not an error.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SimBoard, SimctlPrintsTheAnswerAndReportsErrorsInItsStatus) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    orvex::CommandRunner runner;
    auto ok = runner.run({bin("vorn-simctl"), "mcu", "reg", "10"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "ok 78563412\n");
    // The simulator's error text still reaches the output, just as an answer does; only the exit
    // status tells the two apart.
    auto bad = runner.run({bin("vorn-simctl"), "gpio", "get", "9", "0"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, "error no such line\n");
    sim.stop();
    EXPECT_EQ(runner.run({bin("vorn-simctl"), "help"}).status, 1); // nobody listening
}

TEST(SimBoard, RemoteprocStateFilesAreAnswered) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    std::string dir = sim.root() + "/sys/class/remoteproc/remoteproc1/";
    EXPECT_EQ(readFile(dir + "state"), "offline\n");
    EXPECT_TRUE(std::ifstream(sim.root() + "/sys/module/firmware_class/parameters/path").good());

    // The temporary stream closes at the end of its statement, so the firmware name is in the file
    // before "start" is written on the next line. The trailing newline does not become part of the
    // name the simulator reports below.
    std::ofstream(dir + "firmware") << "Vorn_SHARC_core2_1.0.ldr\n";
    std::ofstream(dir + "state") << "start\n";
    // Polls up to 200 times at 10 ms, about two seconds plus the reads, then returns whatever the
    // file holds. On a time-out the failed comparison therefore shows the actual state.
    auto waitFor = [&](const std::string &text) {
        for (int i = 0; i < 200 && readFile(dir + "state") != text; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readFile(dir + "state");
    };
    // Waiting here also keeps the commands in order: "stop" is written only once "start" has been
    // answered.
    EXPECT_EQ(waitFor("running\n"), "running\n");
    EXPECT_EQ(sim.value("remoteproc 1"), "running Vorn_SHARC_core2_1.0.ldr");
    // The other core keeps its initial state, and "-" stands where no firmware name was written.
    EXPECT_EQ(sim.value("remoteproc 0"), "offline -");
    // Written without a newline, unlike "start" above, so both spellings of a command are covered.
    std::ofstream(dir + "state") << "stop";
    EXPECT_EQ(waitFor("offline\n"), "offline\n");
    // Stopping the core does not clear its firmware name.
    EXPECT_EQ(sim.value("remoteproc 1"), "offline Vorn_SHARC_core2_1.0.ldr");
}

TEST(SimBoard, StartOptions) {
    {
        simtest::SimProcess sim({"--board-type", "U", "--hw-version", "3", "--serial", "4660"});
        ASSERT_TRUE(sim.ready());
        EXPECT_EQ(sim.value("mcu reg 8"), "0300000001");
        // 4660 is 0x1234; the register returns it low byte first, as 34 12, padded with zeros to
        // eight bytes.
        EXPECT_EQ(sim.value("mcu reg 40"), "3412000000000000");
    }
    // In turn: only five groups, a last group that is not hexadecimal, and twelve digits with one
    // colon missing.
    for (const char *mac : {"00:11:22:33:44", "00:11:22:33:44:zz", "0011:22:33:44:55"}) {
        SCOPED_TRACE(mac);
        simtest::SimProcess sim({"--mac", mac});
        EXPECT_FALSE(sim.ready()); // refused with the usage text
    }
}

TEST(SimBoard, TheMcuHoldsItsInterruptLineUntilTheNewsIsRead) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    EXPECT_EQ(sim.value("gpio get 1 4"), "0 in");
    // Looking at the register through the control client does not count as the read that releases
    // the line: the line is still 0 further down.
    EXPECT_EQ(sim.value("mcu reg 32"), "0108"); // start-up reason and device status
    EXPECT_EQ(sim.value("mcu status"), "3");
    int fd = devio::devOpen("/dev/i2c-1", O_RDWR);
    ASSERT_GE(fd, 0);
    // I2C_SLAVE selects the device address that later plain writes on this descriptor go to, so it
    // has to precede the write.
    ASSERT_EQ(devio::devIoctl(fd, 0x0703 /* I2C_SLAVE */, 0x62ul), 0);
    const uint8_t readIrq[4] = {32, 0, 0, 0};
    // A write alone is no register read (and register 32 takes no writes).
    EXPECT_EQ(devio::devWrite(fd, readIrq, 4), -1);
    EXPECT_EQ(sim.value("gpio get 1 4"), "0 in");
    devio::devClose(fd);
    EXPECT_EQ(sim.control("mcu restart"), "error unknown mcu request restart");
}

// Packets that do not follow the wire format get an error answer; the
// simulator goes on serving.
TEST(SimBoard, BrokenPacketsAreAnsweredWithAnError) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    int fd = devio::devOpen("/dev/i2c-1", O_RDWR);
    ASSERT_GE(fd, 0);
    // The descriptor is used directly as a socket, which lets the test send bytes that devIoctl
    // would not build. A reply shorter than the header leaves head zeroed, so its result of 0
    // fails the check for -1. The recv waits for an answer, so a packet that got none would hang
    // the test here.
    auto exchange = [fd](const std::vector<uint8_t> &packet) {
        EXPECT_EQ(::send(fd, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
        std::vector<uint8_t> reply(devio::wire::kMaxPacket);
        ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
        devio::wire::Reply head{};
        if (n >= static_cast<ssize_t>(sizeof head))
            std::memcpy(&head, reply.data(), sizeof head);
        return head;
    };
    // argLen and dataLen are what the header claims, while actual is the number of zero bytes that
    // really follow it. "lengths disagree" claims 8 and carries 4. The parameters are not in the
    // order of the Request fields, where argLen comes before request.
    auto packet = [](uint32_t op, uint64_t request, uint32_t argLen, uint32_t dataLen, size_t actual) {
        std::vector<uint8_t> p(sizeof(devio::wire::Request) + actual, 0);
        devio::wire::Request r{op, argLen, request, dataLen, 0};
        std::memcpy(p.data(), &r, sizeof r);
        return p;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int error;
    } cases[] = {
        {"too short", {1, 2, 3}, EMSGSIZE},
        {"lengths disagree", packet(1, 0x0703, 8, 0, 4), EINVAL},
        {"huge read", packet(2, uint64_t(1) << 40, 0, 0, 0), EINVAL},
        {"unknown operation", packet(9, 0, 0, 0, 0), EINVAL},
        {"unknown ioctl", packet(1, 0x1234, 0, 0, 0), ENOTTY},
        {"rdwr without messages", packet(1, 0x0707, 0, 0, 0), EINVAL},
    };
    // The cases share one connection, so each one after the first also shows that the previous bad
    // packet did not end it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = exchange(c.bytes);
        EXPECT_EQ(reply.result, -1);
        EXPECT_EQ(reply.error, c.error);
    }
    devio::devClose(fd);
    EXPECT_EQ(sim.value("mcu reg 10"), "78563412");
}

TEST(SimBoard, ANewLineRequestTakesTheLineOver) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    int chip = devio::devOpen("/dev/gpiochip3", O_RDWR);
    ASSERT_GE(chip, 0);
    gpiochip_info info{};
    ASSERT_EQ(devio::devIoctl(chip, GPIO_GET_CHIPINFO_IOCTL, &info), 0);
    EXPECT_STREQ(info.name, "gpiochip3");
    EXPECT_EQ(info.lines, 32u);

    gpiohandle_request first{};
    first.lines = 1;
    first.lineoffsets[0] = 2;
    first.flags = GPIOHANDLE_REQUEST_OUTPUT;
    first.default_values[0] = 1;
    ASSERT_EQ(devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &first), 0);
    EXPECT_EQ(sim.value("gpio get 3 2"), "1 out");
    // The copy also carries the first handle's fd; the request below replaces it with the new
    // handle, leaving first.fd usable for the checks that follow.
    gpiohandle_request second = first;
    second.default_values[0] = 0;
    ASSERT_EQ(devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &second), 0);
    EXPECT_EQ(sim.value("gpio get 3 2"), "0 out");

    gpiohandle_data data{};
    data.values[0] = 1;
    EXPECT_EQ(devio::devIoctl(first.fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data), -1);
    EXPECT_EQ(errno, EBUSY);
    // Reads of the old handle too: the page names the new holder.
    EXPECT_EQ(devio::devIoctl(first.fd, GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(devio::devIoctl(second.fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data), 0);
    EXPECT_EQ(sim.value("gpio get 3 2"), "1 out");

    // Bad requests: both directions, a line beyond the chip.
    gpiohandle_request bad = first;
    bad.flags = GPIOHANDLE_REQUEST_INPUT | GPIOHANDLE_REQUEST_OUTPUT;
    EXPECT_EQ(devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &bad), -1);
    bad.flags = GPIOHANDLE_REQUEST_INPUT;
    // The chip has 32 lines, so the valid offsets are 0 to 31 and 32 is the first one beyond it.
    bad.lineoffsets[0] = 32;
    EXPECT_EQ(devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &bad), -1);
    EXPECT_EQ(errno, EINVAL);

    devio::devClose(first.fd);
    devio::devClose(second.fd);
    // Released: the board drives the line again.
    for (int i = 0; i < 100 && sim.value("gpio get 3 2") != "0 in"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The release may take effect some time after the closes, so the loop above allows about a
    // second before this final check.
    EXPECT_EQ(sim.value("gpio get 3 2"), "0 in");
    devio::devClose(chip);
}

// Line values are read from the simulator's page: a level the board changes
// (vorn-simctl) is there at once, and a read needs nothing of the simulator's
// loop, so it answers even while the simulator is stopped.
TEST(SimBoard, LineValuesAreReadFromThePageAtOnce) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    int chip = devio::devOpen("/dev/gpiochip1", O_RDWR);
    ASSERT_GE(chip, 0);
    gpiohandle_request input{};
    input.lines = 2;
    input.lineoffsets[0] = 4;
    input.lineoffsets[1] = 9;
    input.flags = GPIOHANDLE_REQUEST_INPUT;
    ASSERT_EQ(devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &input), 0);
    gpioevent_request events{};
    events.lineoffset = 10;
    // Active low inverts what the handle reads: a line level of 1 is reported as 0, and 0 as 1.
    events.handleflags = GPIOHANDLE_REQUEST_INPUT | GPIOHANDLE_REQUEST_ACTIVE_LOW;
    events.eventflags = GPIOEVENT_REQUEST_BOTH_EDGES;
    ASSERT_EQ(devio::devIoctl(chip, GPIO_GET_LINEEVENT_IOCTL, &events), 0);
    gpiohandle_request output{};
    output.lines = 1;
    output.lineoffsets[0] = 11;
    output.flags = GPIOHANDLE_REQUEST_OUTPUT;
    ASSERT_EQ(devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &output), 0);

    // The values are filled with 0xEE first, so a slot the call left untouched would show up as
    // 238 and not as a believable 0. Two slots are printed even for handles with one line; their
    // second digit must be 0.
    auto read = [](int fd) {
        gpiohandle_data data{};
        std::memset(data.values, 0xEE, sizeof data.values);
        int r = devio::devIoctl(fd, GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data);
        return r == 0 ? std::to_string(data.values[0]) + std::to_string(data.values[1]) : "error";
    };
    const struct {
        const char *request; // a board change, or a write of the output
        int fd;
        const char *values; // what the handle reads right after it
    } steps[] = {
        {"gpio set 1 4 1", input.fd, "10"},   {"gpio set 1 9 1", input.fd, "11"}, {"gpio set 1 4 0", input.fd, "01"},
        {"gpio set 1 10 1", events.fd, "00"}, // active low
        {"gpio set 1 10 0", events.fd, "10"}, {"write 1", output.fd, "10"},       {"write 0", output.fd, "00"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.request);
        // rfind with position 0 is a prefix test. In "write 1" the digit is at index 6.
        if (std::string(step.request).rfind("write", 0) == 0) {
            gpiohandle_data data{};
            data.values[0] = step.request[6] == '1';
            ASSERT_EQ(devio::devIoctl(output.fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data), 0);
        } else {
            ASSERT_EQ(sim.control(step.request), "ok");
        }
        EXPECT_EQ(read(step.fd), step.values);
    }

    // Stopped, the simulator answers no socket; the page still does.
    ASSERT_EQ(sim.control("gpio set 1 9 0"), "ok");
    ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
    // kill only sends the signal, so the test waits for the stop to take effect; otherwise the
    // simulator could still be running during the reads.
    ASSERT_TRUE(orvex::testing::waitStopped(sim.pid()));
    // Runs on its own thread so that a read that blocks can be timed out.
    auto stopped = std::async(std::launch::async, [&] { return read(input.fd) + read(events.fd); });
    // The result is kept and asserted only after SIGCONT. The future from std::async waits for its
    // thread when destroyed, so returning early with the simulator still stopped could hang the
    // test.
    const bool answered = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ::kill(sim.pid(), SIGCONT);
    ASSERT_TRUE(answered) << "a line read waited for the simulator";
    EXPECT_EQ(stopped.get(), "0010");

    // The simulator gone, the page says so and reads fail as other requests do.
    sim.stop();
    EXPECT_EQ(read(input.fd), "error");
    for (int fd : {input.fd, events.fd, output.fd, chip})
        devio::devClose(fd);
}

} // namespace
