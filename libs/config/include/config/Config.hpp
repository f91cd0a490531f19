#pragma once
// The configuration shared by the services of a device: "orvexconfig.json"
// in the folder of the program's executable. Every value has a default, so
// a missing section, a broken file or a value of the wrong kind gives
// defaults rather than an error.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utilities/Path.hpp"
#include "json/JsonReader.hpp"

struct SerialPortConfig {
    std::string device;
    uint32_t baudRate = 0;
};

struct Rs485Config {
    std::string device;
    uint32_t baudRate = 0;
    // The driver-enable line.
    std::string kind;
    uint32_t pin = 0;
    std::string dev;
};

struct UartConfig {
    std::string name; // the top-level key (a device kind)
    std::optional<SerialPortConfig> rs232;
    std::optional<Rs485Config> rs485;
};

struct Config {
    int32_t updateMethod = 0; // 1 "rauc", otherwise 0
    // Base URL, then auto URL; present only with update method 0.
    std::optional<std::pair<std::string, std::string>> updateUrls;
    int32_t debugLogLevel = 6;
    // The three paths are device paths, already placed below the root
    // folder (orvex::devicePath).
    Path appsFile;
    Path monitorPidFile;
    Path ipcPidFile;
    std::vector<UartConfig> serialPorts;
};

// The update server used when the file names none (a deployment setting).
inline constexpr const char *kConfigDefaultUpdateUrl = "https://update.orvex.de/vorn";
inline constexpr const char *kConfigFileName = "orvexconfig.json";

// Reads folder/orvexconfig.json into config and returns it. A file that is
// missing throws std::invalid_argument("Config JSON file read failed") with
// config holding the defaults; an empty or malformed file gives the defaults
// and one warning.
Config &config_read(Config &config, const std::string &folder);

// Fills config from a JSON text (the defaults where a value is missing).
Config &config_fromText(Config &config, std::string_view text);

// At the cursor, "device" and "default_baudrate": a port when the baud rate
// has leading digits and the device is not empty. The cursor is restored
// after each look-up.
std::optional<SerialPortConfig> config_readPort(JsonReader &reader);

// Level number of a debugLogLevel text ("sos" 0 ... "debug" 7, "none" 8;
// anything else 6).
int32_t config_levelFromText(std::string_view text);

// The configuration file of this program, kept open for look-ups of keys
// the Config record does not hold.
struct ConfigFile {
    Path path;
    JsonReader reader;
};

// Reads orvexconfig.json from the folder of the running executable; throws
// std::invalid_argument("Config JSON file read failed") when it cannot be read.
ConfigFile config_read();

// The folder of the running executable.
std::string config_executableFolder();
