#pragma once
// The service's keys of orvexconfig.json. Keys are looked up level by level
// from the top of the file; when a level is missing, the next key is looked
// up in the top level again (the reader's cursor falls back to the top).
#include <string>
#include <string_view>

#include "Uart.hpp"
#include "json/JsonReader.hpp"

namespace comm {

struct CommConfig {
    int logLevel = 6;
    std::string pidFile = "/var/run/ipc.pid";
    Uart::Settings rs232;
    Uart::Settings rs485;
};

// Whether text is a decimal integer as a whole.
bool readDecimal(std::string_view text, int &value);

// Log level and the IPC server's pid file.
void readCommonConfig(JsonReader &reader, CommConfig &config);
// The serial ports of the device's block ("vorn-f", "vorn-u", ...).
void readUartConfig(JsonReader &reader, const std::string &deviceId, CommConfig &config);

// The text of a key path, or "" when the last key is missing.
std::string lookup(JsonReader &reader, std::initializer_list<std::string_view> keys);

} // namespace comm
