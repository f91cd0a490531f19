/*
 * Checks which values a Config takes from a JSON text and where it falls back to its defaults.
 * Tests of single values pass a text straight to config_fromText, while the file tests write
 * orvexconfig.json into a temporary folder made for each test and go through config_read. The last
 * test uses the folder of the test executable itself, because config_read without arguments looks
 * there. expectDefaults is the common yardstick for empty, broken and missing input.
 */
#include "log/testing/LogCapture.hpp"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/Config.hpp"
#include "log/Log.hpp"

namespace {

using Lines = orvex::log::testing::LogCapture;

Config fromText(const std::string &text) {
    Config config;
    config_fromText(config, text);
    return config;
}

// The ASSERT keeps the empty optional from being dereferenced, but it leaves only this helper; the
// calling test goes on.
void expectDefaults(const Config &c) {
    EXPECT_EQ(c.updateMethod, 0);
    ASSERT_TRUE(c.updateUrls.has_value());
    EXPECT_EQ(c.updateUrls->first, kConfigDefaultUpdateUrl);
    EXPECT_EQ(c.updateUrls->second, "");
    EXPECT_EQ(c.debugLogLevel, 6);
    EXPECT_EQ(c.appsFile.str(), "/opt/orvexapps.json");
    EXPECT_EQ(c.appsFile.type(), Path::type_e::file);
    EXPECT_EQ(c.monitorPidFile.str(), "/var/run/orvexmonitor");
    EXPECT_EQ(c.ipcPidFile.str(), "/var/run/ipc.pid");
    EXPECT_TRUE(c.serialPorts.empty());
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A root folder inherited from the environment would be put in front of the paths that the
        // tests compare.
        unsetenv("ORVEX_ROOT");
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/orvex-config-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before a test reads it.
    void writeFile(const std::string &content) { std::ofstream(folder + "/orvexconfig.json") << content; }
    std::string folder;
};

} // namespace

TEST_F(ConfigTest, FullExample) {
    const Config c = fromText(R"({
      "common": {"update": {"method": "rauc", "baseUrl": "https://x"}, "debugLogLevel": "debug",
                 "paths": {"appsJson": "/opt/apps.json", "pidOrvexIpc": "/run/ipc.pid"}},
      "vorn-f": {"uart": {"rs232": {"device": "/dev/ttyS1", "default_baudrate": 115200}}},
      "vorn-u": {"uart": {"rs485": {"device": "/dev/ttyS2", "default_baudrate": "9600baud",
                                    "data_enable": {"kind": "gpio", "pin": 17, "dev": "/dev/gpiochip0"}}}},
      "bare": 1
    })");
    EXPECT_EQ(c.updateMethod, 1);
    // The text does name a baseUrl, but with "rauc" it is not used.
    EXPECT_FALSE(c.updateUrls.has_value());
    EXPECT_EQ(c.debugLogLevel, 7);
    EXPECT_EQ(c.appsFile.str(), "/opt/apps.json");
    EXPECT_EQ(c.monitorPidFile.str(), "/var/run/orvexmonitor");
    EXPECT_EQ(c.ipcPidFile.str(), "/run/ipc.pid");
    // "common" is no device, so three of the four top-level keys are listed, in file order.
    ASSERT_EQ(c.serialPorts.size(), 3u);

    EXPECT_EQ(c.serialPorts[0].name, "vorn-f");
    ASSERT_TRUE(c.serialPorts[0].rs232.has_value());
    EXPECT_EQ(c.serialPorts[0].rs232->device, "/dev/ttyS1");
    EXPECT_EQ(c.serialPorts[0].rs232->baudRate, 115200u);
    EXPECT_FALSE(c.serialPorts[0].rs485.has_value());

    EXPECT_EQ(c.serialPorts[1].name, "vorn-u");
    EXPECT_FALSE(c.serialPorts[1].rs232.has_value());
    ASSERT_TRUE(c.serialPorts[1].rs485.has_value());
    EXPECT_EQ(c.serialPorts[1].rs485->device, "/dev/ttyS2");
    // The text value "9600baud" counts by its leading digits.
    EXPECT_EQ(c.serialPorts[1].rs485->baudRate, 9600u);
    EXPECT_EQ(c.serialPorts[1].rs485->kind, "gpio");
    EXPECT_EQ(c.serialPorts[1].rs485->pin, 17u);
    EXPECT_EQ(c.serialPorts[1].rs485->dev, "/dev/gpiochip0");

    EXPECT_EQ(c.serialPorts[2].name, "bare"); // no usable ports, still listed
    EXPECT_FALSE(c.serialPorts[2].rs232 || c.serialPorts[2].rs485);
}

TEST_F(ConfigTest, DefaultsForEmptyObjectAndBrokenTexts) {
    // The third text lacks its last brace. Its level "debug" would give 7, but 6 is expected, so
    // nothing is taken from a malformed document. "[]" is well-formed but has no members to look
    // up.
    for (const char *text : {"{}", "", R"({"common":{"debugLogLevel":"debug"})", "garbage \x01\x02", "[]"}) {
        SCOPED_TRACE(text);
        expectDefaults(fromText(text));
    }
}

TEST_F(ConfigTest, UpdateAddressesWithMethodOtherThanRauc) {
    const Config c = fromText(R"({"common":{"update":{"method":"http","baseUrl":"https://b","autoUrl":"https://a"}}})");
    EXPECT_EQ(c.updateMethod, 0);
    ASSERT_TRUE(c.updateUrls.has_value());
    EXPECT_EQ(c.updateUrls->first, "https://b");
    EXPECT_EQ(c.updateUrls->second, "https://a");
}

TEST_F(ConfigTest, LogLevelNames) {
    // The values are raw JSON with their own quotes, so that a number and an object fit in the
    // table too. The number 3 gives 6, not the level of "error", because only names count.
    const struct {
        const char *value;
        int32_t level;
    } cases[] = {{R"("sos")", 0},     {R"("alert")", 1},  {R"("critical")", 2}, {R"("error")", 3},
                 {R"("warning")", 4}, {R"("notice")", 5}, {R"("debug")", 7},    {R"("none")", 8},
                 {R"("info")", 6},    {"3", 6},           {R"({"x":1})", 6},    {R"("DEBUG")", 6}};
    for (const auto &c : cases) {
        const std::string text = std::string(R"({"common":{"debugLogLevel":)") + c.value + "}}";
        EXPECT_EQ(fromText(text).debugLogLevel, c.level) << c.value;
    }
    // Without a "common" object the chained look-up finds a top-level key.
    EXPECT_EQ(fromText(R"({"debugLogLevel":"debug"})").debugLogLevel, 7);
}

TEST_F(ConfigTest, PortsNeedDeviceAndLeadingDigits) {
    // Each entry fails for one reason: no data_enable, no digits in the baud rate, no device, a
    // device that is an object, and a pin without digits. All five are still listed, just without
    // ports.
    const Config c = fromText(R"({
      "noEnable": {"uart": {"rs485": {"device": "/dev/ttyS2", "default_baudrate": 9600}}},
      "badBaud": {"uart": {"rs232": {"device": "/dev/ttyS1", "default_baudrate": "fast"}}},
      "noDevice": {"uart": {"rs232": {"default_baudrate": 9600}}},
      "objDevice": {"uart": {"rs232": {"device": {}, "default_baudrate": 9600}}},
      "badPin": {"uart": {"rs485": {"device": "/dev/ttyS2", "default_baudrate": 9600,
                                    "data_enable": {"kind": "gpio", "pin": "x", "dev": "/dev/gpiochip0"}}}}
    })");
    ASSERT_EQ(c.serialPorts.size(), 5u);
    for (const UartConfig &uart : c.serialPorts) {
        EXPECT_FALSE(uart.rs232.has_value()) << uart.name;
        EXPECT_FALSE(uart.rs485.has_value()) << uart.name;
    }
}

TEST_F(ConfigTest, ReadsTheFileAndPlacesPathsBelowTheRoot) {
    writeFile(R"({"common":{"debugLogLevel":"error","paths":{"pidOrvexIpc":"/var/run/hub.pid"}}})");
    setenv("ORVEX_ROOT", "/tmp/root", 1);
    Config c;
    EXPECT_EQ(&config_read(c, folder), &c);
    // Cleared before the checks, so the later tests in this process do not inherit the root.
    unsetenv("ORVEX_ROOT");
    EXPECT_EQ(c.debugLogLevel, 3);
    EXPECT_EQ(c.ipcPidFile.str(), "/tmp/root/var/run/hub.pid");
    EXPECT_EQ(c.appsFile.str(), "/tmp/root/opt/orvexapps.json");
}

TEST_F(ConfigTest, MissingFileThrowsWithDefaults) {
    Config c;
    // A value other than the default 6 shows that the record is overwritten before the exception
    // leaves config_read.
    c.debugLogLevel = 2;
    try {
        config_read(c, folder);
        FAIL() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Config JSON file read failed");
    }
    expectDefaults(c);
}

TEST_F(ConfigTest, MalformedOrHugeFileGivesDefaultsAndOneLogLine) {
    // The large texts are 2097152 opening brackets, which nest without ever closing, and 3145728
    // letters with a control byte behind them.
    const std::vector<std::string> texts = {"", R"({"common":{"debugLogLevel":"debug")", std::string(2 << 20, '['),
                                            std::string(3 << 20, 'x') + "\x7f"};
    for (const std::string &text : texts) {
        // Created anew for each text, so the count of 1 below covers this read alone.
        Lines log;
        writeFile(text);
        Config c;
        config_read(c, folder);
        expectDefaults(c);
        EXPECT_EQ(log.size(), 1u);
    }
}

TEST_F(ConfigTest, ExecutableFolderFile) {
    EXPECT_EQ(config_executableFolder(), std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    const std::string file = config_executableFolder() + "/orvexconfig.json";
    // A file left by an earlier run would keep the first call from throwing.
    std::filesystem::remove(file);
    EXPECT_THROW(config_read(), std::invalid_argument);
    std::ofstream(file) << R"({"common":{"custom":"value"}})";
    ConfigFile cf = config_read();
    // With the file gone, the look-up below has to be answered from the text the reader already
    // holds.
    std::filesystem::remove(file);
    EXPECT_EQ(cf.path.str(), file);
    EXPECT_EQ(cf.reader.valueOr({"common", "custom"}, ""), "value");
}
