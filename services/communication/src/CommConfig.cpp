/*
 * Fills CommConfig from the service's JSON. Both read functions fetch their texts through lookup,
 * which starts each path at the top, so they can run in either order. A missing pid path keeps the
 * earlier value, while a serial port is marked configured only once its device and baud rate are
 * both usable.
 */
#include "CommConfig.hpp"

#include <charconv>

#include "config/Config.hpp"

namespace comm {

bool readDecimal(std::string_view text, int &value) {
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Parsing stops at the first non-digit: "9600x" stores 9600 in value, yet end falls short of
    // the text and the result is false.
    return ec == std::errc() && end == text.data() + text.size();
}

std::string lookup(JsonReader &reader, std::initializer_list<std::string_view> keys) {
    reader.m_currentIdx = 0;
    for (auto key : keys)
        reader.find(key);
    // Index 0 is the top-level object itself, never a key: the last key is missing.
    if (reader.m_currentIdx == 0)
        return {};
    return reader.getString();
}

void readCommonConfig(JsonReader &reader, CommConfig &config) {
    config.logLevel = config_levelFromText(lookup(reader, {"common", "debugLogLevel"}));
    std::string pid = lookup(reader, {"common", "paths", "pidOrvexIpc"});
    if (!pid.empty())
        config.pidFile = pid;
}

void readUartConfig(JsonReader &reader, const std::string &deviceId, CommConfig &config) {
    Uart::Settings &rs232 = config.rs232;
    // Resetting first keeps a repeated read from leaving an old device or configured flag behind.
    rs232 = Uart::Settings{};
    rs232.name = "rs232";
    rs232.origin = eClient_rs232;
    rs232.baudrate = 115200;
    Uart::Settings &rs485 = config.rs485;
    rs485 = Uart::Settings{};
    rs485.name = "rs485";
    rs485.origin = eClient_rs485;
    rs485.baudrate = 19200;

    std::string device = lookup(reader, {deviceId, "uart", "rs232", "device"});
    std::string baud = lookup(reader, {deviceId, "uart", "rs232", "default_baudrate"});
    int rate = 0;
    if (!device.empty() && readDecimal(baud, rate)) {
        rs232.device = device;
        rs232.baudrate = rate;
        rs232.configured = true;
    }

    device = lookup(reader, {deviceId, "uart", "rs485", "device"});
    baud = lookup(reader, {deviceId, "uart", "rs485", "default_baudrate"});
    if (!device.empty() && readDecimal(baud, rate)) {
        std::string kind = lookup(reader, {deviceId, "uart", "rs485", "data_enable", "kind"});
        int pin = -1;
        // Stays true for kinds other than "gpio", so such a port is configured with pin -1.
        bool pinOk = true;
        if (kind == "gpio") {
            pinOk = readDecimal(lookup(reader, {deviceId, "uart", "rs485", "data_enable", "pin"}), pin);
            rs485.gpioChip = lookup(reader, {deviceId, "uart", "rs485", "data_enable", "dev"});
        }
        if (pinOk) {
            rs485.device = device;
            rs485.baudrate = rate;
            rs485.pin = pin;
            rs485.configured = true;
        } else {
            // The chip was stored before the pin proved unreadable; drop it with the port.
            rs485.gpioChip.clear();
        }
    }
}

} // namespace comm
