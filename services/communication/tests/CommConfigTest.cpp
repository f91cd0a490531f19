/*
 * Runs JSON text through the two config readers and checks the CommConfig that comes out. The
 * read() helper applies the common part first and the serial port part second to one fresh object,
 * for one named device. One test reads a complete document, the other a table of incomplete or
 * broken ones that must end in the default values.
 */
#include "CommConfig.hpp"

#include <gtest/gtest.h>

namespace {

comm::CommConfig read(const std::string &text, const std::string &device) {
    JsonReader reader(text);
    comm::CommConfig c;
    comm::readCommonConfig(reader, c);
    comm::readUartConfig(reader, device, c);
    return c;
}

TEST(CommConfig, PortsAndLevels) {
    auto c = read(R"({"common":{"debugLogLevel":"debug","paths":{"pidOrvexIpc":"/run/x.pid"}},
        "vorn-f":{"uart":{"rs232":{"device":"/dev/ttyS1","default_baudrate":"9600"},
        "rs485":{"device":"/dev/ttyS2","default_baudrate":"19200",
                 "data_enable":{"kind":"gpio","pin":"12","dev":"/dev/gpiochip2"}}}}})",
                  "vorn-f");
    // The level name "debug" becomes the number 7, and rates and pins given as JSON strings become
    // integers.
    EXPECT_EQ(c.logLevel, 7);
    EXPECT_EQ(c.pidFile, "/run/x.pid");
    EXPECT_TRUE(c.rs232.configured);
    EXPECT_EQ(c.rs232.device, "/dev/ttyS1");
    EXPECT_EQ(c.rs232.baudrate, 9600);
    EXPECT_TRUE(c.rs485.configured);
    EXPECT_EQ(c.rs485.pin, 12);
    EXPECT_EQ(c.rs485.gpioChip, "/dev/gpiochip2");
}

TEST(CommConfig, MissingOrBrokenPortsAreNotConfigured) {
    struct Case {
        const char *name;
        std::string text;
        bool rs232;
    };
    // Each text is read as vorn-f, so a block for vorn-u alone must not count. "96x" has to be
    // refused as a whole, not read as 96.
    std::vector<Case> cases = {
        {"no device block and no top-level uart",
         R"({"vorn-u":{"uart":{"rs232":{"device":"/dev/ttyS1","default_baudrate":"9600"}}}})", false},
        {"rate not a number", R"({"vorn-f":{"uart":{"rs232":{"device":"/dev/ttyS1","default_baudrate":"fast"}}}})",
         false},
        {"rate with trailing text", R"({"vorn-f":{"uart":{"rs232":{"device":"/dev/ttyS1","default_baudrate":"96x"}}}})",
         false},
        {"empty device", R"({"vorn-f":{"uart":{"rs232":{"device":"","default_baudrate":"9600"}}}})", false},
        {"missing device block falls back to a top-level uart",
         R"({"uart":{"rs232":{"device":"/dev/ttyS1","default_baudrate":"9600"}}})", true},
        {"not JSON", "{", false},
    };
    for (const auto &tc : cases) {
        auto c = read(tc.text, "vorn-f");
        EXPECT_EQ(c.rs232.configured, tc.rs232) << tc.name;
        EXPECT_FALSE(c.rs485.configured) << tc.name;
        // The fallback row really reads 9600, so the default rate of 115200 is checked only where
        // RS232 stays unconfigured.
        if (!tc.rs232) {
            EXPECT_EQ(c.rs232.baudrate, 115200) << tc.name;
        }
        EXPECT_EQ(c.rs485.baudrate, 19200) << tc.name;
        EXPECT_EQ(c.logLevel, 6) << tc.name;
        EXPECT_EQ(c.pidFile, "/var/run/ipc.pid") << tc.name;
    }
}

} // namespace
