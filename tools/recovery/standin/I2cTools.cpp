// i2cget -y <bus> <address> <register> [b|w] and i2cset -y <bus> <address>
// <register> <value>: register reads and byte writes on the simulated I2C
// bus through the device-I/O layer, so a read hands the MCU's news over and
// a write shows in `vorn-simctl mcu writes`.
#include "StandinSupport.hpp"

#include "devio/DeviceIo.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

namespace standin {

namespace {

// Base 0 lets the prefix choose the notation: "0x20", "32" and "040" all give 32. Trailing
// characters are refused, and a number too large for strtoul comes back as ULONG_MAX, which
// exceeds the limits used here.
std::optional<unsigned> number(const std::string &text, unsigned max) {
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || value > max)
        return std::nullopt;
    return static_cast<unsigned>(value);
}

// Fills in the address of every message, so callers leave it 0, and runs them all in one I2C_RDWR
// call. Returns 1 if the bus can't be opened and 2 if the transfer fails; both become the
// program's exit status.
int transfer(unsigned bus, unsigned address, i2c_msg *messages, unsigned count) {
    const std::string path = "/dev/i2c-" + std::to_string(bus);
    const int fd = devio::devOpen(path.c_str(), O_RDWR);
    if (fd < 0) {
        std::cerr << "Error: Could not open file `" << path << "'\n";
        return 1;
    }
    for (unsigned i = 0; i < count; ++i)
        messages[i].addr = static_cast<uint16_t>(address);
    i2c_rdwr_ioctl_data data{messages, count};
    const int rc = devio::devIoctl(fd, I2C_RDWR, &data);
    // Closed before the result is looked at, so the failure path doesn't leak the descriptor.
    devio::devClose(fd);
    if (rc < 0) {
        std::cerr << "Error: Read failed\n";
        return 2;
    }
    return 0;
}

} // namespace

int i2cget(const std::vector<std::string> &args) {
    if (args.size() < 4 || args.size() > 5 || args[0] != "-y")
        return 1;
    const auto bus = number(args[1], 255), address = number(args[2], 0x7F), reg = number(args[3], 0xFF);
    const bool word = args.size() == 5 && args[4] == "w";
    // A fifth argument must be "b" or "w"; without one, a single byte is read.
    if (!bus || !address || !reg || (args.size() == 5 && !word && args[4] != "b"))
        return 1;
    uint8_t pointer = static_cast<uint8_t>(*reg);
    uint8_t value[2] = {0, 0};
    // The first message writes the register number and the second reads from it. Sending them
    // together joins them by a repeated start, with no stop in between that would let another
    // master in.
    i2c_msg messages[2] = {{0, 0, 1, &pointer}, {0, I2C_M_RD, static_cast<uint16_t>(word ? 2 : 1), value}};
    if (const int rc = transfer(*bus, *address, messages, 2))
        return rc;
    char text[16];
    // The first byte read is the low one: 0x34 followed by 0x12 prints 0x1234.
    if (word)
        std::snprintf(text, sizeof text, "0x%04x\n", value[0] | (value[1] << 8));
    else
        std::snprintf(text, sizeof text, "0x%02x\n", value[0]);
    std::cout << text;
    return 0;
}

int i2cset(const std::vector<std::string> &args) {
    if (args.size() != 5 || args[0] != "-y")
        return 1;
    const auto bus = number(args[1], 255), address = number(args[2], 0x7F), reg = number(args[3], 0xFF),
               value = number(args[4], 0xFF);
    if (!bus || !address || !reg || !value)
        return 1;
    // Register and value travel in one write message, the register first.
    uint8_t bytes[2] = {static_cast<uint8_t>(*reg), static_cast<uint8_t>(*value)};
    i2c_msg message{0, 0, 2, bytes};
    return transfer(*bus, *address, &message, 1);
}

} // namespace standin
