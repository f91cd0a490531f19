#pragma once
// An SPI device of the front panel: 8 bits per word, no delay, chip select
// changed after every transfer; the SPI mode is left as the system set it.
#include "recovery/DevFd.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace recovery {

class SpiDevice {
public:
    explicit SpiDevice(std::string name) : m_name(name.substr(0, 32)) {}

    int open(const std::string &path);
    int setSpeed(uint32_t hz);
    // One transmit-only transfer.
    int write(const uint8_t *data, size_t length);
    // One full-duplex transfer: sends the buffer and receives into it.
    int transfer(uint8_t *buffer, size_t length);
    bool isOpen() const { return m_fd.valid(); }
    const std::string &name() const { return m_name; }

private:
    int message(const uint8_t *tx, uint8_t *rx, size_t length, const char *what);

    std::string m_name;
    DevFd m_fd;
    uint32_t m_speed = 1000000;
};

} // namespace recovery
