// Vorn_prod_tests end to end against vorn-sim with the production fixture:
// the program on a terminal in its own PID namespace under the simulator's
// root, the service scripts and system programs as stand-ins.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "prod_run.hpp"
#include "simtest/SimProcess.hpp"

using prode2e::ProdRun;
using prode2e::slurp;
using prode2e::spit;

namespace {

const char *const kProgram = "Vorn_prod_tests";
// The tests count this line to know how many times the menu has been drawn since the program
// started, so every return to the menu raises the expected count by one.
const char *const kMenu = "** Select option           **\n";
// The spaces are part of the match: the prompt after [a] is spaced differently, so it does not add
// to the counts of this one.
const char *const kPressQ = "\n***   Press Q              **\n";
// Colour sequences that stand directly before a menu entry; the tests compare them together with
// the entry's text, so a result is checked on its own line.
const std::string kRed = "\033[97;101m", kGreen = "\033[42;30m";

// lstat does not follow a link, so the lock file's own name is what counts, not something it might
// point to.
bool exists(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The simulator with the production fixture and the program's run in its root.
struct Bench {
    // Must stay declared before run: run's initialiser takes sim.root(), and destruction in
    // reverse order ends the program before the simulator that owns its folder.
    simtest::SimProcess sim;
    ProdRun run;

    explicit Bench(const std::string &name, std::vector<std::string> simArguments = {})
        : sim(withFixture(std::move(simArguments))), run(name, kProgram, sim.root()) {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and gtest does not
        // allow that in a constructor. A simulator that is not ready is recorded and the set-up
        // goes on.
        EXPECT_TRUE(sim.ready());
        sim.control("io fixture loop");
        // The Ethernet test pings this machine's loopback.
        spit(run.path("/prog/orvexconfig.json"),
             "{\"common\":{\"update\":{\"baseUrl\":\"http://127.0.0.1/vorn\"}},"
             "\"productionEthernetTargets\":[\"127.0.0.2\",\"localhost\",\"127.0.0.3\"]}");
        // One stick for each port: sda1 lands on the rear HS port and sdb1 on the front OTG one,
        // so both USB tests of the MPU group find a medium.
        run.addUsbSticks({"sda1", "sdb1"});
        // The DSP download images beside the program.
        for (const auto &entry : std::filesystem::directory_iterator(prode2e::env("ORVEX_BIN_DIR")))
            if (entry.path().filename().string().rfind("adauProd_", 0) == 0)
                std::filesystem::copy_file(entry.path(), run.path("/prog/") + entry.path().filename().string());
    }

    // A MAC as the production line programs it (first byte neither 00 nor FF).
    static std::vector<std::string> withFixture(std::vector<std::string> arguments) {
        // The fixture's arguments go in front, so those of a test case follow them on the command
        // line.
        arguments.insert(arguments.begin(), {"--fixture", "production", "--mac", "0a:1b:5e:00:00:01"});
        return arguments;
    }

    // Runs a group from the menu to its Press Q; the group's output.
    std::string group(char key, int menus) {
        // Taken before the key is sent, so the returned text starts with what the group prints and
        // earlier groups cannot satisfy a check.
        const size_t from = run.output().size();
        run.send(std::string(1, key));
        // The target is one more than the prompts received so far, which keeps a prompt of an
        // earlier group from ending the wait.
        EXPECT_TRUE(run.waitForCount(kPressQ, countOf(kPressQ) + 1, 60000));
        // Cut out before q is sent, so the menu drawn afterwards is not part of the group's
        // output.
        const std::string out = run.output().substr(from);
        run.send("q");
        // menus is the total since the program started, not an increment: the first menu is 1, so
        // the first group run passes 2.
        EXPECT_TRUE(run.waitForCount(kMenu, menus));
        return out;
    }

    // Looks at the text received so far and does not wait. The search moves on by one character,
    // so two prompts that share a newline both count.
    int countOf(const std::string &text) const {
        const std::string out = run.output();
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }

    // Text from the last menu heading to the end, where the present colours of the entries stand.
    // A menu must have been received first: without a heading, rfind gives npos and substr throws.
    std::string lastMenu() const {
        const std::string out = run.output();
        return out.substr(out.rfind("**       MENU"));
    }
};

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// One program instance lives through the whole test, so the counts of menus and prompts build on
// each other and the steps cannot be reordered freely.
TEST(ProdTests, ShellLockVersionGateAndCtrlC) {
    Bench bench("shell");
    ASSERT_TRUE(bench.run.start());
    ASSERT_TRUE(bench.run.waitFor(kMenu));
    EXPECT_TRUE(exists(bench.run.path("/var/lock/Vorn_prod_tests.lock")));

    // Read while the first instance waits at its menu. Equal figures later show that the two extra
    // runs caused no bus traffic, which also relies on the waiting instance causing none.
    const std::string spi = bench.sim.control("spi stats"), i2c = bench.sim.control("i2c stats");
    std::string second;
    EXPECT_EQ(bench.run.runSecond({}, second), 1);
    // 58 is the width of the message line, so the three lines form an even box.
    const std::string stars(58, '*');
    EXPECT_EQ(second, stars + "\n*** Another instance of the program is already running ***\n" + stars + "\n");
    std::string version;
    // The version is answered with status 0 although the first instance still holds the lock.
    EXPECT_EQ(bench.run.runSecond({"--version"}, version), 0);
    // Compares the start only; what follows the underscore may differ from build to build.
    EXPECT_EQ(version.rfind("1.1.3.145_", 0), 0u) << version;
    EXPECT_TRUE(has(version, "\nVorn_prod_tests (ORVEX)\n")) << version;
    // Neither touched the board.
    EXPECT_EQ(bench.sim.control("spi stats"), spi);
    EXPECT_EQ(bench.sim.control("i2c stats"), i2c);

    // [f] before [e]: refused, red.
    bench.run.send("F");
    ASSERT_TRUE(bench.run.waitFor("You cannot program the serial number\nCarry out the full assembly test first\n"));
    bench.run.send("q");
    ASSERT_TRUE(bench.run.waitForCount(kMenu, 2));
    EXPECT_TRUE(has(bench.lastMenu(), kRed + "** [f] Prog. serial nbr.   **\033[0m\n"));

    // The I/O group leaves the feed on until Q; Ctrl-C at its prompt switches it off.
    bench.run.send("c");
    // Sent by hand instead of through group(), which would answer the prompt with q. The count is
    // 2 because the refusal of [f] already showed the first prompt.
    ASSERT_TRUE(bench.run.waitForCount(kPressQ, 2, 30000));
    EXPECT_EQ(bench.sim.value("gpio get 4 4"), "1 out");
    // The byte that Ctrl-C types on a terminal. The program must still leave with status 0 and
    // remove its lock file.
    bench.run.send("\x03");
    EXPECT_EQ(bench.run.wait(), 0);
    EXPECT_TRUE(has(bench.run.output(), "\nexit application\n"));
    EXPECT_FALSE(exists(bench.run.path("/var/lock/Vorn_prod_tests.lock")));
    // The line is released at exit; its level stays where the exit steps put it.
    EXPECT_EQ(bench.sim.value("gpio get 4 4").substr(0, 2), "0 ");
}

// Each case runs [e] first, since [f] is refused without it, then [f], and where storedAfter is
// set reads the number back through [a].
TEST(ProdTests, SerialNumberAfterTheAssembledTests) {
    struct Case {
        // Also compared in the loop to choose extra message checks for "zero refused" and
        // "read-back mismatch", so renaming those cases drops the checks.
        const char *name;
        std::vector<std::string> simArguments;
        std::vector<std::string> programArguments;
        const char *simSetup;
        // A null pointer means that the program must not ask, and nothing is typed.
        const char *answer; // typed after "enter new SN: "
        const char *text;
        bool green;
        // The number [a] must show afterwards; a null pointer skips that step.
        const char *storedAfter;
    };
    // For example "777\ny" enters 777 and confirms it, so [a] shows 777, while "777\nn" declines
    // and leaves 123456 in place, with the entry green all the same. Zero is turned down before
    // any confirmation.
    const Case cases[] = {
        {"programmed",
         {"--serial", "123456"},
         {},
         "",
         nullptr,
         "the serial number is already programmed SN: 123456\n",
         true,
         "123456"},
        {"programmed --serial n",
         {"--serial", "123456"},
         {"--serial"},
         "",
         "777\nn",
         "confirm with Y or y",
         true,
         "123456"},
        {"blank programmed",
         {"--serial", "0"},
         {},
         "",
         "777\ny",
         "\nThe new serial number is correct programmed\n",
         true,
         "777"},
        {"read-back mismatch", {"--serial", "0"}, {}, "mcu serial-writes corrupt", "778\ny", "", false, nullptr},
        {"zero refused", {"--serial", "0"}, {}, "", "0\n", "enter new SN: ", false, "0"},
    };
    // A new simulator and program for each case, so a number stored by one case is not seen by the
    // next.
    for (const Case &c : cases) {
        Bench bench(std::string("serial-") + c.name, c.simArguments);
        if (*c.simSetup)
            bench.sim.control(c.simSetup);
        ASSERT_TRUE(bench.run.start(c.programArguments)) << c.name;
        ASSERT_TRUE(bench.run.waitFor(kMenu)) << c.name;
        const std::string assembled = bench.group('e', 2);
        ASSERT_TRUE(has(bench.lastMenu(), kGreen + "** [e] Assembled tests     **\033[0m\n")) << c.name << assembled;
        bench.run.send("f");
        if (c.answer) {
            ASSERT_TRUE(bench.run.waitFor("\nenter new SN: ")) << c.name;
            bench.run.send(c.answer);
        }
        // The first prompt belonged to [e], the second ends [f].
        ASSERT_TRUE(bench.run.waitForCount(kPressQ, 2)) << c.name;
        EXPECT_TRUE(has(bench.run.output(), c.text)) << c.name;
        bench.run.send("q");
        ASSERT_TRUE(bench.run.waitForCount(kMenu, 3)) << c.name;
        EXPECT_TRUE(has(bench.lastMenu(), (c.green ? kGreen : kRed) + "** [f] Prog. serial nbr.   **\033[0m\n"))
            << c.name;
        if (c.storedAfter) {
            bench.run.send("a");
            ASSERT_TRUE(bench.run.waitFor("\n***   Press Q   ***\n")) << c.name;
            EXPECT_TRUE(has(bench.run.output(), std::string("*** SN         : ") + c.storedAfter + "\t\t***\n"))
                << c.name;
            bench.run.send("q");
            ASSERT_TRUE(bench.run.waitForCount(kMenu, 4)) << c.name;
        }
        if (std::string(c.name) == "zero refused") {
            EXPECT_TRUE(has(bench.run.output(), "!!! Invalid serial number !!!")) << c.name;
        }
        if (std::string(c.name) == "read-back mismatch") {
            EXPECT_TRUE(has(bench.run.output(), "\n!!! Incorrect serial number programmed !!!\n")) << c.name;
        }
        bench.run.send("x");
        EXPECT_EQ(bench.run.wait(), 0) << c.name;
    }
}

// Puts a fault on the simulated board before the program starts, runs the I/O group once and
// checks its lines and the colour of its menu entry.
TEST(ProdTests, IoBoardFaults) {
    struct Case {
        const char *name;
        std::vector<std::string> simArguments;
        std::vector<std::string> setup;
        std::vector<std::string> lines;
        bool passes;
        // -1 leaves the latch check out.
        int restoredPad = -1; // a pad expander (address on select 6) whose latch the check must put back
    };
    // Requests count from 0 and the program's lines from 1: "adc 1" is reported as ADC 2. The wire
    // between 3 and 15 is tested both ways, so breaking it gives two failures. The rail case has
    // the right magnitude with the wrong sign: +7.5 V lies outside -7.125 to -7.875.
    const Case cases[] = {
        {"fixture as fitted", {}, {}, {"PASS\033[0m: GPIO input 3 or GPIO output 15 \n"}, true},
        {"stuck pad bit",
         {},
         {"exp 6 stuck 1 5 0"},
         {"PASS\033[0m: -6dB I/O expander 1 \n", "FAIL\033[0m: -6dB I/O expander 2 : 0x00000000 != 0x00000001\n"},
         false,
         1},
        {"broken wire 3-15 on F",
         {},
         {"io broken 3 15"},
         {"FAIL\033[0m: GPIO input 3 or GPIO output 15 : 0x00000001 != 0x00000000\n",
          "FAIL\033[0m: GPIO input 15 or GPIO output 3 : 0x00000001 != 0x00000000\n"},
         false},
        {"broken wire 3-15 on U",
         {"--io-board-type", "2"},
         {"io broken 3 15"},
         {"FAIL\033[0m: GPIO input 3 or GPIO output 15 : 0x00000001 != 0x00000000\n", "ADC 3 - present"},
         false},
        {"frame errors 3",
         {},
         {"io set comm-errors 0 0 0 3 0 0"},
         {"FAIL\033[0m: Check MCU spi frame error counter : 0x00000003 != 0x00000000\n"},
         false},
        {"+7500 mV on the -7.5 V rail",
         {},
         {"io set voltage 2 7500"},
         {"FAIL\033[0m: Check internal -7.5V PS : 7.500V (min. -7.125 - max. -7.875)\n"},
         false},
        {"ADC answering 0x17", {}, {"adc 1 answer 0x17"}, {"PASS\033[0m: ADC 2 - present \n"}, true},
        {"U board expanders",
         {"--io-board-type", "2", "--board-type", "U"},
         {},
         {"PASS\033[0m: Mic. - phantom I/O expanders \n", "PASS\033[0m: DAC 5 - GPIO",
          "PASS\033[0m: ADC 3 - present \n"},
         true},
        {"ADC answering 0x00",
         {},
         {"adc 1 answer 0x00"},
         {"FAIL\033[0m: ADC 2 - present : 0x00000000 != 0x00000001\n"},
         false},
    };
    for (const Case &c : cases) {
        Bench bench(std::string("io-") + c.name, c.simArguments);
        // A request not answered with ok would leave the board without its fault, and the case
        // would then test something else.
        for (const std::string &request : c.setup)
            EXPECT_EQ(bench.sim.control(request).rfind("ok", 0), 0u) << c.name << ": " << request;
        ASSERT_TRUE(bench.run.start()) << c.name;
        ASSERT_TRUE(bench.run.waitFor(kMenu)) << c.name;
        const std::string out = bench.group('c', 2);
        for (const std::string &line : c.lines)
            EXPECT_TRUE(has(out, line)) << c.name << ": " << line << "\n" << out;
        EXPECT_TRUE(has(bench.lastMenu(), (c.passes ? kGreen : kRed) + "** [c] I/O board tests     **\033[0m\n"))
            << c.name << out;
        if (c.restoredPad >= 0) {
            // The walk through the latch, then the value it held before written back.
            const std::string latch = std::to_string(c.restoredPad) + ":10=";
            // One bit at a time, eight writes in the log's own format. With pad 1 this gives
            // "1:10=01; 1:10=02; " and so on to "1:10=80; ", 72 characters in all.
            std::string walk;
            for (const char *bit : {"01", "02", "04", "08", "10", "20", "40", "80"})
                walk += latch + bit + "; ";
            const std::string writes = bench.sim.value("exp 6 writes");
            // The latch text after the walk makes the match require one more write to the same
            // latch, the one that restores it.
            const size_t at = writes.rfind(walk + latch);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << writes;
            // Starting at - 1 keeps the walk's own first write out, so this finds the last value
            // written before the check began.
            const size_t before = writes.rfind(latch, at - 1);
            ASSERT_NE(before, std::string::npos) << c.name << ": " << writes;
            const std::string kept = writes.substr(before + latch.size(), 2);
            // The two hex digits right after the walk must equal those before it. With 3f as the
            // earlier value the log reads "1:10=3f; 1:10=01; ... 1:10=80; 1:10=3f".
            EXPECT_EQ(writes.substr(at + walk.size() + latch.size(), 2), kept) << c.name << ": " << writes;
            // The register's present value as well, so a later write that changed it would show.
            // The simulator answers in decimal, hence the conversion: 3f becomes 63.
            EXPECT_EQ(bench.sim.value("exp 6 reg " + std::to_string(c.restoredPad) + " 10"),
                      std::to_string(std::stoi(kept, nullptr, 16)))
                << c.name;
        }
        bench.run.send("x");
        EXPECT_EQ(bench.run.wait(), 0) << c.name;
    }
}

TEST(ProdTests, MpuBoardGroup) {
    struct Case {
        const char *name;
        std::vector<std::string> simArguments;
        std::vector<std::string> setup;
        std::vector<std::string> lines;
        // Text that must not appear in the group's output, which catches a test that ran or passed
        // when it should not have.
        const char *absent;
        bool passes;
    };
    // The lost bytes fail both directions, yet the relay line must still come, so the group goes
    // on after a failure. On the U board 150 mA is just under the 156 mA minimum, and the DSP
    // heading must be missing.
    const Case cases[] = {
        {"F board on the fixture",
         {},
         {},
         {"PASS\033[0m: check ADAU DSP IC3A\n", "PASS\033[0m: check HW reset ADAU DSP IC3B\n",
          "PASS\033[0m: USB HS test\n", "PASS\033[0m: USB OTG test\n", "PASS\033[0m: Ethernet connection\n",
          "PASS\033[0m: external fail safe relay \n", "PASS\033[0m: check MCU events\n"},
         "FAIL\033[0m",
         true},
        {"serial loop carrying 2 of 6",
         {},
         {"serial lose x.xx.x"},
         {"FAIL\033[0m: communication from RS485 to RS232 : 0x00000000 != 0x00000001\n",
          "FAIL\033[0m: communication from RS232 to RS485 : 0x00000000 != 0x00000001\n",
          "PASS\033[0m: external fail safe relay \n"},
         "PASS\033[0m: communication",
         false},
        {"U board at 150 mA",
         {"--board-type", "U", "--io-board-type", "2"},
         {"mcu supply 1 150"},
         {"FAIL\033[0m: External 24V PS current (U) : 0.150A (min. 0.156 - max. 0.234)\n"},
         "*** ADAU DSP ***",
         false},
    };
    for (const Case &c : cases) {
        Bench bench(std::string("mpu-") + c.name, c.simArguments);
        for (const std::string &request : c.setup) {
            EXPECT_EQ(bench.sim.control(request).rfind("ok", 0), 0u) << c.name << ": " << request;
        }
        ASSERT_TRUE(bench.run.start()) << c.name;
        ASSERT_TRUE(bench.run.waitFor(kMenu)) << c.name;
        // Second menu in total: the one at the start, then the one after this group.
        const std::string out = bench.group('b', 2);
        for (const std::string &line : c.lines) {
            EXPECT_TRUE(has(out, line)) << c.name << ": " << line << "\n" << out;
        }
        EXPECT_FALSE(has(out, c.absent)) << c.name << out;
        EXPECT_TRUE(has(bench.lastMenu(), (c.passes ? kGreen : kRed) + "** [b] MPU board tests     **\033[0m\n"))
            << c.name;
        // x leaves the program from the menu, so it has to follow the wait for the menu inside
        // group().
        bench.run.send("x");
        EXPECT_EQ(bench.run.wait(), 0) << c.name;
    }
}
