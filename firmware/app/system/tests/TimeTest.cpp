// Time and NTP: chrony's configuration against golden copies, the daemon's
// restart as recorded commands and signals, the time zone link, the probe
// against a loopback responder, and TIME announcements.
#include "Golden.hpp"
#include "SystemTestSupport.hpp"

#include "app/app_context.hpp"
#include "app/system_ops.hpp"
#include "app/time.hpp"

#include <log/testing/LogCapture.hpp>
#include <utilities/CommandRunner.hpp>
#include <utilities/UniqueFd.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using orvex::CommandResult;

using systest::golden;

// Clears the whole field, then copies at most one byte less than its size, so the last byte stays
// zero and an overlong name is cut. The lock ends on return, so the probe a test calls next runs
// without it.
void setServer(const char *server) {
    SettingsLock lock;
    std::memset(properties_settingsStore.device.timeserver.server, 0,
                sizeof properties_settingsStore.device.timeserver.server);
    std::strncpy(properties_settingsStore.device.timeserver.server, server,
                 sizeof properties_settingsStore.device.timeserver.server - 1);
}

// A UDP responder on a loopback port: answers every request with 48 bytes
// (or stays silent) and counts what it got.
class NtpResponder {
public:
    // The port is left zero, so the kernel picks a free one and getsockname reads it back for
    // port(). The thread starts last, once the socket, port and timeout are set.
    explicit NtpResponder(bool answer) : m_answer(answer) {
        m_fd = orvex::UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd.get(), reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        // 100 ms receive timeout: recvfrom returns regularly even without traffic, so serve() gets
        // to look at m_stop. Without it the join in the destructor could wait forever.
        timeval tv{0, 100000};
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_thread = std::thread([this] { serve(); });
    }
    // The join comes before the members are destroyed, so the socket is still open while serve()
    // uses it. With no traffic this takes up to about 100 ms.
    ~NtpResponder() {
        m_stop = true;
        m_thread.join();
    }
    uint16_t port() const { return m_port; }
    int requests() const { return m_requests; }
    uint8_t firstByte() const { return m_firstByte; }

private:
    void serve() {
        while (!m_stop) {
            uint8_t buf[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            // Covers both a timeout (-1) and an empty datagram (0); neither counts as a request.
            if (n <= 0)
                continue;
            // Stored before the counter and before the reply, so a test whose probe got its answer
            // already sees this request's byte and count.
            m_firstByte = buf[0];
            ++m_requests;
            // A silent responder still counts the request, which lets a test tell "asked but not
            // answered" from "never asked".
            if (m_answer && n == 48) {
                // The other 47 bytes are zero, so the reply carries no time. The probe is expected
                // to return 0 for it all the same.
                uint8_t reply[48] = {0x1C};
                ::sendto(m_fd.get(), reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&from), len);
            }
        }
    }
    bool m_answer;
    orvex::UniqueFd m_fd;
    uint16_t m_port = 0;
    // The atomics are shared between the test's thread and serve(). The fields above are set
    // before the thread starts and not changed afterwards, so they need no guard.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<uint8_t> m_firstByte{0};
    std::thread m_thread;
};

// Each test gets a new fixture with default settings, a private root folder and stubs that record
// commands and signals instead of carrying them out.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        settings_stateInit();
        orvex::setCommandRunner(&m_runner);
        app::setSystemOps(&m_ops);
        fs::create_directories(m_root / "/etc");
        fs::create_directories(m_root / "/var/volatile");
    }
    // The runner and the seam are installed as pointers to members of this fixture, so they are
    // taken out before those members are destroyed. The probe target is reset as well, or the next
    // test would inherit the port of a responder that is gone.
    void TearDown() override {
        orvex::setCommandRunner(nullptr);
        app::setSystemOps(nullptr);
        time_setProbeTarget(123, 5000);
    }
    // One text per recorded command, in call order, so a comparison also catches an extra, missing
    // or swapped call.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto &c : m_runner.calls())
            out.push_back(orvex::commandText(c));
        return out;
    }

    systest::TempRoot m_root;
    orvex::log::testing::LogCapture m_log;
    orvex::CommandRunnerStub m_runner;
    app::SystemOpsStub m_ops;
};

TEST_F(TimeTest, NewChronyConfigurationMatchesGoldenCopies) {
    ASSERT_EQ(time_writeChronyConf("192.168.1.1"), 0u);
    EXPECT_EQ(m_root.read("/etc/chrony.conf"), golden("chrony-server.conf"));
    // Without the removal the second call would edit the file just written instead of creating a
    // new one.
    fs::remove(m_root / "/etc/chrony.conf");
    ASSERT_EQ(time_writeChronyConf("ntp.example.org"), 0u);
    EXPECT_EQ(m_root.read("/etc/chrony.conf"), golden("chrony-pool.conf"));
}

TEST_F(TimeTest, ExistingChronyConfigurationIsEdited) {
    struct Case {
        const char *server;
        const char *expected;
    } cases[] = {{"192.168.1.1", "chrony-existing-server.conf"}, {"ntp.example.org", "chrony-existing-pool.conf"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        // The call changes the file in place, so each case starts again from the same existing
        // copy.
        m_root.write("/etc/chrony.conf", golden("chrony-existing.conf"));
        ASSERT_EQ(time_writeChronyConf(c.server), 0u);
        EXPECT_EQ(m_root.read("/etc/chrony.conf"), golden(c.expected));
    }
    // Without a line of the kind the server line is appended.
    m_root.write("/etc/chrony.conf", "keyfile /etc/chrony.keys\n");
    ASSERT_EQ(time_writeChronyConf("10.1.1.1"), 0u);
    EXPECT_EQ(m_root.read("/etc/chrony.conf"),
              "keyfile /etc/chrony.keys\n\n# use server as timeserver\nserver 10.1.1.1 iburst minpoll 2 prefer\n");
    // Lines longer than 1024 bytes stay whole lines.
    const std::string longComment = "# " + std::string(3000, 'c');
    // Here a server line exists, so it is replaced where it stands: no blank line and no comment
    // are added, unlike the appended case above.
    m_root.write("/etc/chrony.conf", longComment + "\nserver 1.1.1.1\n");
    ASSERT_EQ(time_writeChronyConf("10.1.1.1"), 0u);
    EXPECT_EQ(m_root.read("/etc/chrony.conf"), longComment + "\nserver 10.1.1.1 iburst minpoll 2 prefer\n");
}

TEST_F(TimeTest, ChronydIsRestartedWithoutAShell) {
    // The scripted pidof answer mixes two usable process numbers with 1 and with shell text. Only
    // 4242 and 4343 may be signalled; the rest must be skipped, not passed on or run.
    m_runner.setHandler([](const std::vector<std::string> &argv) {
        if (argv[0] == "pidof")
            return CommandResult{0, "4242 4343 1 x; $(y)\n", ""};
        return CommandResult{0, "", ""};
    });
    ASSERT_EQ(time_writeChronyConf("192.168.1.1"), 0u);
    EXPECT_EQ(commands(), (std::vector<std::string>{"pidof chronyd", "chronyd"}));
    const std::string term = std::to_string(SIGTERM);
    EXPECT_EQ(m_ops.calls(), (std::vector<std::string>{"kill -" + term + " 4242", "kill -" + term + " 4343"}));
    // A missing folder for the temporary copy fails the edit.
    fs::remove_all(m_root / "/var/volatile");
    // The file from the first call still exists, so this call takes the editing path, which needs
    // the temporary copy. Creating a new file would not show the failure.
    EXPECT_EQ(time_writeChronyConf("192.168.1.1"), 1024u);
    EXPECT_TRUE(m_log.contains("open " + m_root.path() + "/var/volatile/chronyTmp.conf failed"));
}

TEST_F(TimeTest, TimeZoneLink) {
    m_root.write("/usr/share/zoneinfo/Europe/Berlin", "TZif");
    ASSERT_EQ(time_setTimezone("Europe/Berlin"), 0u);
    EXPECT_EQ(fs::read_symlink(m_root / "/etc/localtime").string(), m_root / "/usr/share/zoneinfo/Europe/Berlin");
    // An unknown zone, an empty name, a way out of the zone folder, a folder instead of a file,
    // and an absolute path. The last entry would lead to the existing Berlin file and is still
    // refused because of its ".." part.
    for (const char *zone :
         {"Mars/Olympus", "", "../../etc/passwd", "Europe", "/etc/passwd", "Europe/../Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        EXPECT_EQ(time_setTimezone(zone), 1024u);
    }
    EXPECT_TRUE(m_log.contains("set timezone " + m_root.path() + "/usr/share/zoneinfo/Mars/Olympus failed"));
    // The refused names must leave the earlier link in place.
    EXPECT_EQ(fs::read_symlink(m_root / "/etc/localtime").string(), m_root / "/usr/share/zoneinfo/Europe/Berlin");
}

TEST_F(TimeTest, ProbeAgainstLoopbackResponder) {
    {
        NtpResponder responder(true);
        time_setProbeTarget(responder.port(), 3000);
        setServer("127.0.0.1");
        EXPECT_EQ(time_probeServer(), 0u);
        EXPECT_EQ(responder.firstByte(), 0x1B);
        setServer("localhost"); // a host name is resolved
        EXPECT_EQ(time_probeServer(), 0u);
        // Two probes, two datagrams: an answered probe sends its request once.
        EXPECT_EQ(responder.requests(), 2);
    }
    {
        NtpResponder silent(false);
        time_setProbeTarget(silent.port(), 300);
        setServer("127.0.0.1");
        EXPECT_EQ(time_probeServer(), 1024u);
        EXPECT_EQ(silent.requests(), 1);
    }
    setServer("");
    EXPECT_EQ(time_probeServer(), 1024u);
    // The top-level name "invalid" is reserved and never resolves, so this fails at the name
    // lookup on any network.
    setServer("no-such-host.invalid");
    EXPECT_EQ(time_probeServer(), 1024u);
}

TEST_F(TimeTest, StatusIsStoredAndAnnounced) {
    systest::RecordingLink link;
    prop::setHostLink(&link);
    App_Hdlr.app_running = true;
    {
        // The lock covers only the call and is released at the end of the block, before time_get
        // reads the values back.
        SettingsLock lock;
        EXPECT_EQ(time_setStatus(1, 0), 0u);
    }
    App_Hdlr.app_running = false;
    prop::setHostLink(nullptr);
    prop_time_t t{};
    time_get(&t);
    EXPECT_EQ(t.serverReachable, 1);
    EXPECT_EQ(t.synchronised, 0);
    // The stored time and the one compared with it are read at different moments, hence the
    // tolerance of 5 seconds.
    EXPECT_NEAR(double(t.localTime), double(time_localNow()), 5.0);
    const auto sent = link.sentFor(eCmd_code_TIME);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, 0u);
}

// The thread: an answering server is reported reachable; a change of
// server forces a probe at once, and a silent one is reported unreachable.
TEST_F(TimeTest, ThreadReportsReachabilityAndReactsToAChange) {
    systest::RecordingLink link;
    prop::setHostLink(&link);
    // Clock state 0 stands for a synchronised clock, so both flags waitReachable looks at can
    // become 1.
    time_setClockStateSource([] { return 0; });
    NtpResponder responder(true);
    NtpResponder silent(false);
    time_setProbeTarget(responder.port(), 2000);
    setServer("127.0.0.1");
    App_Hdlr.app_running = true;
    ASSERT_EQ(time_startThread(), 0);
    // Polls up to 500 times, 20 ms apart, so about 10 s before giving up. Both flags must match.
    // Waiting for 0 proves something only after 1 was seen, since a thread that did nothing could
    // also leave zeros.
    auto waitReachable = [](uint8_t wanted) {
        for (int i = 0; i < 500; ++i) {
            prop_time_t t{};
            time_get(&t);
            if (t.serverReachable == wanted && t.synchronised == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    EXPECT_TRUE(waitReachable(1));
    // The thread stores the status just before it logs the start of its loop.
    bool looping = false;
    for (int i = 0; i < 250 && !looping; ++i) {
        looping = m_log.contains("start loop checking ntp server");
        if (!looping)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(looping);

    // The new target and clock state are in place before the change is marked; otherwise the
    // forced probe could still reach the answering server.
    time_setProbeTarget(silent.port(), 200);
    time_setClockStateSource([] { return 5; }); // TIME_ERROR: not synchronised
    time_markServerChanged();
    EXPECT_TRUE(waitReachable(0));
    // The thread is stopped before the link and the clock source are taken away, because it may
    // use both until then and the link is local to this test.
    time_stopThread();
    App_Hdlr.app_running = false;
    prop::setHostLink(nullptr);
    time_setClockStateSource(nullptr);
    // Lower bounds, since the thread may probe and announce more often than the test needs. The
    // two announcements are one for each state.
    EXPECT_GE(silent.requests(), 1);
    EXPECT_GE(link.sentFor(eCmd_code_TIME).size(), 2u);
}

// Taking the flag also clears it, so one mark yields a single true. The first check also fails if
// a mark is left over from before.
TEST_F(TimeTest, ServerChangedFlagIsTakenOnce) {
    EXPECT_FALSE(time_takeServerChanged());
    time_markServerChanged();
    EXPECT_TRUE(time_takeServerChanged());
    EXPECT_FALSE(time_takeServerChanged());
}

// The TIME value's local seconds past the last second a signed 32-bit count
// holds (2038-01-19 03:14:07 UTC) are the time itself, not a wrapped one:
// time is 64 bits on the device as well. The zones are POSIX rules, so no
// zoneinfo file is needed; the numbers are worked out apart from the code.
TEST_F(TimeTest, LocalSecondsAfterJanuary2038AreNotWrapped) {
    // POSIX rules count west of UTC as positive, so CET-1 is one hour ahead. Summer time runs from
    // the last Sunday in March to the last Sunday in October, ending at 03:00.
    const char *const berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    const struct {
        const char *zone;
        int64_t utc;
        // Unsigned 32 bits reach 4294967295, so the last case, 4291747199, still fits. The Berlin
        // rows differ from UTC by 3600 in winter and 7200 in summer.
        uint32_t local;
    } cases[] = {
        {"UTC0", 2147483647, 2147483647u}, // 2038-01-19 03:14:07
        {"UTC0", 2147483648, 2147483648u}, // a second later
        {berlin, 2214129600, 2214133200u}, // 2040-02-29 12:00 UTC, 13:00 CET
        {berlin, 2224756800, 2224764000u}, // 2040-07-01 12:00 UTC, 14:00 CEST
        {"UTC0", 4291747199, 4291747199u}, // 2105-12-31 23:59:59
    };
    const char *saved = std::getenv("TZ");
    // Copied before the loop, because setenv may invalidate the pointer getenv returned.
    // Afterwards that pointer is only compared with null.
    const std::string before = saved != nullptr ? saved : "";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(time_localSeconds(std::time_t(c.utc)), c.local);
    }
    // A variable that was unset is removed again rather than set to an empty text, which would be
    // a different state for later tests.
    if (saved != nullptr)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
