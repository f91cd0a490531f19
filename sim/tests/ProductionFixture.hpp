#pragma once
// The firmware's side of the production-fixture tests, played through the
// device-I/O layer as a driver plays it: GPIO line handles, I2C transactions
// to the board MCU and I/O-board frames on the board SPI bus.
#include "devio/DeviceIo.hpp"
#include "simtest/SimProcess.hpp"

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace prodtest {

// A descriptor of the device-I/O layer, closed with it.
class DevFd {
public:
    DevFd() = default;
    explicit DevFd(int fd) : m_fd(fd) {}
    DevFd(DevFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    DevFd &operator=(DevFd &&other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~DevFd() {
        if (m_fd >= 0)
            devio::devClose(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// Board lines requested one by one (chip, line).
class BoardLines {
public:
    bool output(int chip, int line, int value) { return request(chip, line, GPIOHANDLE_REQUEST_OUTPUT, value); }
    bool input(int chip, int line) { return request(chip, line, GPIOHANDLE_REQUEST_INPUT, 0); }
    bool set(int chip, int line, int value) {
        auto found = m_handles.find({chip, line});
        if (found == m_handles.end())
            return false;
        gpiohandle_data data{};
        data.values[0] = uint8_t(value);
        return devio::devIoctl(found->second.get(), GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data) == 0;
    }
    int get(int chip, int line) {
        auto found = m_handles.find({chip, line});
        if (found == m_handles.end())
            return -1;
        gpiohandle_data data{};
        return devio::devIoctl(found->second.get(), GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data) == 0 ? data.values[0] : -1;
    }

private:
    bool request(int chip, int line, uint32_t flags, int value) {
        DevFd &chipFd = m_chips[chip];
        if (chipFd.get() < 0)
            chipFd = DevFd(devio::devOpen(("/dev/gpiochip" + std::to_string(chip)).c_str(), O_RDWR));
        gpiohandle_request r{};
        r.lines = 1;
        r.lineoffsets[0] = uint32_t(line);
        r.flags = flags;
        r.default_values[0] = uint8_t(value);
        if (chipFd.get() < 0 || devio::devIoctl(chipFd.get(), GPIO_GET_LINEHANDLE_IOCTL, &r) != 0)
            return false;
        m_handles[{chip, line}] = DevFd(r.fd);
        return true;
    }

    std::map<int, DevFd> m_chips;
    std::map<std::pair<int, int>, DevFd> m_handles;
};

// The board MCU on /dev/i2c-1 at 0x62.
class McuLink {
public:
    bool open() {
        m_fd = DevFd(devio::devOpen("/dev/i2c-1", O_RDWR));
        return m_fd.get() >= 0 && devio::devIoctl(m_fd.get(), I2C_SLAVE, 0x62ul) == 0;
    }
    // A register read: [register, index low, index high, 0], then length bytes;
    // empty when the MCU does not acknowledge.
    std::vector<uint8_t> read(uint8_t reg, uint16_t index, size_t length) {
        return exchange({reg, uint8_t(index), uint8_t(index >> 8), 0}, length);
    }
    // A read behind a bare one-byte register pointer (a system tool's word read).
    std::vector<uint8_t> readPointer(uint8_t reg, size_t length) { return exchange({reg}, length); }
    bool write(std::vector<uint8_t> bytes) {
        i2c_msg msg{0x62, 0, uint16_t(bytes.size()), bytes.data()};
        i2c_rdwr_ioctl_data data{&msg, 1};
        return devio::devIoctl(m_fd.get(), I2C_RDWR, &data) == 1;
    }

private:
    std::vector<uint8_t> exchange(std::vector<uint8_t> header, size_t length) {
        std::vector<uint8_t> rx(length);
        i2c_msg msgs[2] = {{0x62, 0, uint16_t(header.size()), header.data()},
                           {0x62, I2C_M_RD, uint16_t(length), rx.data()}};
        i2c_rdwr_ioctl_data data{msgs, 2};
        if (devio::devIoctl(m_fd.get(), I2C_RDWR, &data) != 2)
            return {};
        return rx;
    }
    DevFd m_fd;
};

// The board SPI bus with its chip-select multiplexer (bits on (2,7), (3,1),
// (2,0), (4,1)), in mode 1 as the board's chips take it.
class BoardSpi {
public:
    bool open(BoardLines &lines) {
        m_lines = &lines;
        for (auto [chip, line] : kMux)
            if (!lines.output(chip, line, 0))
                return false;
        m_fd = DevFd(devio::devOpen("/dev/spidev0.66", O_RDWR));
        uint8_t mode = SPI_MODE_1;
        return m_fd.get() >= 0 && devio::devIoctl(m_fd.get(), SPI_IOC_WR_MODE, &mode) == 0;
    }
    void select(int code) {
        for (int bit = 0; bit < 4; ++bit)
            m_lines->set(kMux[bit].first, kMux[bit].second, (code >> bit) & 1);
    }
    // One message of two transfers: the prologue, then length bytes (tx sent,
    // the answer returned). Empty optional-like: ok false when refused.
    bool message(int code, std::vector<uint8_t> prologue, std::vector<uint8_t> &data) {
        select(code);
        spi_ioc_transfer t[2]{};
        t[0].tx_buf = reinterpret_cast<uintptr_t>(prologue.data());
        t[0].len = uint32_t(prologue.size());
        t[0].speed_hz = 200000;
        t[0].bits_per_word = 8;
        std::vector<uint8_t> rx(data.size());
        t[1].tx_buf = reinterpret_cast<uintptr_t>(data.data());
        t[1].rx_buf = reinterpret_cast<uintptr_t>(rx.data());
        t[1].len = uint32_t(data.size());
        t[1].speed_hz = 200000;
        t[1].bits_per_word = 8;
        t[1].cs_change = 1;
        const bool ok = devio::devIoctl(m_fd.get(), SPI_IOC_MESSAGE(2), t) >= 0;
        select(7);
        data = rx;
        return ok;
    }
    // I/O-board frames: a write [command, length + 2] and the data; a read
    // [command, length + 5, 0, 0, 0] and the answer.
    bool ioWrite(uint8_t cmd, std::vector<uint8_t> payload, uint8_t second = 0) {
        uint8_t len = second ? second : uint8_t(payload.size() + 2);
        return message(0, {cmd, len}, payload);
    }
    std::vector<uint8_t> ioRead(uint8_t cmd, size_t length, int channel = -1) {
        std::vector<uint8_t> data(length);
        uint8_t second = channel >= 0 ? uint8_t(channel) : uint8_t(length + 5);
        if (!message(0, {cmd, second, 0, 0, 0}, data))
            return {};
        return data;
    }

private:
    static constexpr std::pair<int, int> kMux[4] = {{2, 7}, {3, 1}, {2, 0}, {4, 1}};
    BoardLines *m_lines = nullptr;
    DevFd m_fd;
};

} // namespace prodtest
