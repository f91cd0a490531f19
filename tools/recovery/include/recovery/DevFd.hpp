#pragma once
// Owner of a descriptor opened through the device-I/O layer: closed with
// devio::devClose, which also forgets what the layer kept for it.
#include "devio/DeviceIo.hpp"

#include <utility>

namespace recovery {

class DevFd {
public:
    DevFd() = default;
    explicit DevFd(int fd) : m_fd(fd) {}
    ~DevFd() { reset(); }
    DevFd(DevFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    DevFd &operator=(DevFd &&other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    DevFd(const DevFd &) = delete;
    DevFd &operator=(const DevFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            devio::devClose(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

} // namespace recovery
