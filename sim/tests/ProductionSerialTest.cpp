// The serial loop of the production fixture: /dev/ttySC1 (RS-232) and
// /dev/ttySC2 (RS-485) set up and used through the device-I/O layer as the
// production program does (termios, modem lines, flush, non-blocking reads),
// the RS-485 direction line (chip 4 line 10) and the fail-safe relay that the
// main-board MCU's boot loader opens.
#include "ProductionFixture.hpp"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

namespace {

using prodtest::BoardLines;
using prodtest::DevFd;

class Tty {
public:
    explicit Tty(const char *node) : m_fd(devio::devOpen(node, O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    int fd() const { return m_fd.get(); }
    // 9600 baud, 8 bits, no parity, no flow control, raw.
    bool setUp() {
        termios t{};
        if (devio::devIoctl(fd(), TCGETS, &t) != 0)
            return false;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        t.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
        return devio::devIoctl(fd(), TCSETS, &t) == 0;
    }
    bool send(const std::string &text) {
        return devio::devWrite(fd(), text.data(), text.size()) == ssize_t(text.size());
    }
    std::string receive() {
        std::string out;
        char buf[256];
        for (;;) {
            ssize_t n = devio::devRead(fd(), buf, sizeof buf);
            if (n <= 0)
                return out;
            out.append(buf, size_t(n));
        }
    }

private:
    DevFd m_fd;
};

struct SerialRig {
    BoardLines lines;
    Tty rs232{"/dev/ttySC1"}, rs485{"/dev/ttySC2"};
    bool open() {
        return lines.output(4, 10, 0) && lines.output(3, 4, 0) && lines.output(3, 6, 0) && rs232.setUp() &&
               rs485.setUp();
    }
    // One round of each direction as the production program runs it.
    std::string fromRs485(const std::string &text) {
        lines.set(4, 10, 1);
        rs485.send(text);
        devio::devIoctl(rs485.fd(), TCFLSH, TCIOFLUSH);
        lines.set(4, 10, 0);
        return rs232.receive();
    }
    std::string fromRs232(const std::string &text) {
        rs232.send(text);
        devio::devIoctl(rs232.fd(), TCFLSH, TCIOFLUSH);
        lines.set(4, 10, 0);
        return rs485.receive();
    }
    bool mcuBootLoader(bool on) { return lines.set(3, 4, on ? 1 : 0) && lines.set(3, 6, 1) && lines.set(3, 6, 0); }
};

TEST(ProductionSerial, PortSetUpRunsThroughTheDeviceLayer) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    Tty port("/dev/ttySC2");
    ASSERT_GE(port.fd(), 0);
    EXPECT_EQ(sim.value("serial 2 termios"), "iflag 500 oflag 5 cflag cbd lflag 803b speed 9600");
    termios t{};
    ASSERT_EQ(devio::devIoctl(port.fd(), TCGETS, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    cfsetospeed(&t, B115200);
    cfsetispeed(&t, B115200);
    t.c_lflag &= ~ICANON;
    ASSERT_EQ(devio::devIoctl(port.fd(), TCSETS, &t), 0);
    EXPECT_EQ(sim.value("serial 2 termios"), "iflag 500 oflag 5 cflag 1cb2 lflag 8039 speed 115200");

    // RTS raised as the RS-485 set-up does: read the bits, set RTS, write them.
    int bits = 0;
    ASSERT_EQ(devio::devIoctl(port.fd(), TIOCMGET, &bits), 0);
    EXPECT_EQ(bits, TIOCM_DTR | TIOCM_CTS | TIOCM_DSR);
    bits |= TIOCM_RTS;
    ASSERT_EQ(devio::devIoctl(port.fd(), TIOCMSET, &bits), 0);
    EXPECT_EQ(sim.value("serial 2 modem"), std::to_string(TIOCM_DTR | TIOCM_CTS | TIOCM_DSR | TIOCM_RTS));

    char c;
    EXPECT_EQ(devio::devRead(port.fd(), &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(sim.control("serial 2 send abc"), "ok");
    int queued = 0;
    ASSERT_EQ(devio::devIoctl(port.fd(), FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 3);
    ASSERT_EQ(devio::devIoctl(port.fd(), TCFLSH, static_cast<unsigned long>(TCIFLUSH)), 0);
    ASSERT_EQ(devio::devIoctl(port.fd(), FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 0);

    EXPECT_EQ(devio::devIoctl(port.fd(), TCFLSH, 7ul), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(devio::devIoctl(port.fd(), TIOCEXCL, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
}

// Each case: knobs, then one round from each side; what arrives.
TEST(ProductionSerial, LoopDirectionLineAndKnobs) {
    const struct {
        const char *what;
        std::vector<std::string> knobs;
        std::string at232; // sent from the RS-485 port
        std::string at485; // sent from the RS-232 port
    } cases[] = {
        {"looped", {}, "Hello RS232", "Hello RS485"},
        {"echo", {"serial echo on"}, "Hello RS232Hello RS232", "Hello RS485Hello RS485"},
        {"no loop", {"serial loop off"}, "", ""},
        {"no relay fitted, MCU running", {"serial relay off"}, "Hello RS232", "Hello RS485"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        simtest::SimProcess sim;
        ASSERT_TRUE(sim.ready());
        SerialRig rig;
        ASSERT_TRUE(rig.open());
        for (const auto &knob : c.knobs)
            ASSERT_EQ(sim.control(knob), "ok");
        EXPECT_EQ(rig.fromRs485("Hello RS232"), c.at232);
        EXPECT_EQ(rig.fromRs232("Hello RS485"), c.at485);
    }

    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    SerialRig rig;
    ASSERT_TRUE(rig.open());
    // The RS-485 transceiver turned the wrong way loses the message.
    ASSERT_TRUE(rig.lines.set(4, 10, 0));
    ASSERT_TRUE(rig.rs485.send("x"));
    ASSERT_TRUE(rig.lines.set(4, 10, 1));
    ASSERT_TRUE(rig.rs232.send("y"));
    EXPECT_EQ(rig.rs232.receive() + rig.rs485.receive(), "");
    // Every other message lost: 3 of 6 rounds.
    ASSERT_EQ(sim.control("serial lose-alternate on"), "ok");
    int rounds = 0;
    for (int i = 0; i < 6; ++i)
        rounds += rig.fromRs485("Hello RS232") == "Hello RS232";
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(sim.value("serial stats"), "delivered 3 lost 5 relay closed");
    ASSERT_EQ(sim.control("serial lose-alternate off"), "ok");
    // A receiver left canonical sees nothing without a line end; one at another
    // speed reads garbage.
    termios t{};
    ASSERT_EQ(devio::devIoctl(rig.rs232.fd(), TCGETS, &t), 0);
    t.c_lflag |= ICANON;
    ASSERT_EQ(devio::devIoctl(rig.rs232.fd(), TCSETS, &t), 0);
    EXPECT_EQ(rig.fromRs485("Hello RS232"), "");
    EXPECT_EQ(rig.fromRs485("\n"), "Hello RS232\n");
    t.c_lflag &= ~ICANON;
    cfsetospeed(&t, B19200);
    cfsetispeed(&t, B19200);
    ASSERT_EQ(devio::devIoctl(rig.rs232.fd(), TCSETS, &t), 0);
    std::string garbled = rig.fromRs485("Hello RS232");
    EXPECT_EQ(garbled.size(), 11u);
    EXPECT_NE(garbled, "Hello RS232");
}

// The fail-safe relay opens while the main-board MCU sits in its boot loader.
TEST(ProductionSerial, TheRelayCutsTheLoopWhileTheMcuIsInItsBootLoader) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    SerialRig rig;
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.mcuBootLoader(true));
    EXPECT_EQ(sim.value("serial stats"), "delivered 0 lost 0 relay open");
    EXPECT_EQ(rig.fromRs232("Hello RS485"), "");
    EXPECT_EQ(rig.fromRs485("Hello RS232"), "");
    ASSERT_TRUE(rig.mcuBootLoader(false));
    EXPECT_EQ(rig.fromRs232("Hello RS485"), "Hello RS485");

    ASSERT_EQ(sim.control("serial relay off"), "ok"); // a fixture without the relay
    ASSERT_TRUE(rig.mcuBootLoader(true));
    EXPECT_EQ(rig.fromRs232("Hello RS485"), "Hello RS485");
}

// Loss patterns: which of 12 rounds of each direction arrive ('1') and which
// are lost ('0'); each direction keeps its own count, from the knob's setting.
TEST(ProductionSerial, LossPatternsPerDirection) {
    const struct {
        const char *knob;
        const char *arrived; // rounds 1-12, the same for either direction
    } cases[] = {
        {"serial lose x.xx.x", "010010010010"},    {"serial lose-count 4 6", "000011000011"},
        {"serial lose-count 0 6", "111111111111"}, {"serial lose-alternate on", "101010101010"},
        {"serial lose ....", "111111111111"},      {"serial lose none", "111111111111"},
    };
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    SerialRig rig;
    ASSERT_TRUE(rig.open());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.knob);
        // A message before the knob does not shift its count.
        EXPECT_EQ(rig.fromRs232("Hello RS485"), "Hello RS485");
        ASSERT_EQ(sim.control(c.knob), "ok");
        std::string to232, to485;
        for (int round = 0; round < 12; ++round) {
            to232 += rig.fromRs485("Hello RS232") == "Hello RS232" ? '1' : '0';
            to485 += rig.fromRs232("Hello RS485") == "Hello RS485" ? '1' : '0';
        }
        EXPECT_EQ(to232, c.arrived);
        EXPECT_EQ(to485, c.arrived);
        ASSERT_EQ(sim.control("serial lose none"), "ok");
    }
    for (const char *refused : {"serial lose x-x", "serial lose", "serial lose-count 7 6", "serial lose-count 1 0",
                                "serial lose-count 1 65", "serial lose-count -1 6", "serial lose-count 1"})
        EXPECT_EQ(sim.control(refused).rfind("error usage: serial lose", 0), 0u) << refused;
    EXPECT_EQ(sim.control("serial lose " + std::string(65, 'x')).rfind("error", 0), 0u);
    // A refused setting leaves the loop carrying everything.
    EXPECT_EQ(rig.fromRs485("Hello RS232"), "Hello RS232");
}

} // namespace
