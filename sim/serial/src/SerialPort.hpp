#pragma once
// One simulated tty node: its terminal settings (the kernel's termios as
// TCGETS/TCSETS carry it), its modem lines and its receive queue. What the
// firmware writes is handed to the port's sink (the fixture's loop).
#include "sim/Board.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace simserial {

class SerialPort final : public sim::CharDevice {
public:
    using Sink = std::function<void(SerialPort &from, const std::vector<uint8_t> &bytes)>;

    explicit SerialPort(std::string device);
    void setSink(Sink sink) { m_sink = std::move(sink); }
    const std::string &device() const { return m_device; }

    sim::DeviceAnswer ioctl(uint64_t request, const std::vector<uint8_t> &arg) override;
    sim::DeviceAnswer read(size_t length) override;
    sim::DeviceAnswer write(const std::vector<uint8_t> &data) override;

    // Bytes arriving on the line.
    void receive(const std::vector<uint8_t> &bytes);
    // The line's format: the speed and character bits of c_cflag (two ports
    // understand each other only when these agree).
    uint32_t lineFormat() const;
    // "iflag <hex> oflag <hex> cflag <hex> lflag <hex> speed <baud>".
    std::string describeTermios() const;
    uint32_t modemBits() const;
    std::vector<uint8_t> pending() const;

private:
    uint32_t flag(size_t index) const; // 0 iflag, 1 oflag, 2 cflag, 3 lflag

    const std::string m_device;
    Sink m_sink;
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_termios;
    uint32_t m_modem;
    std::deque<uint8_t> m_rx;
};

} // namespace simserial
