/*
 * Drives GPIO lines through the Linux character devices, keeping one open descriptor per chip and
 * one handle per requested line. A line has to be requested, as a plain line or for events, before
 * set, get or waitEvent accept it; until then they return -1. The mutex guards the tables of
 * handles and is not held while waitEvent sleeps.
 */
#include "recovery/Gpio.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <unistd.h>

namespace recovery {

// Opens the chip on first use and keeps it open. The caller holds m_mutex.
int Gpio::chipFd(int chip) {
    if (!m_chips[chip].valid()) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/gpiochip%d", chip);
        m_chips[chip].reset(devio::devOpen(path, O_RDWR | O_CLOEXEC));
    }
    return m_chips[chip].get();
}

int Gpio::requestLine(int chip, int line, int flags) {
    if (!valid(chip, line))
        return -1;
    std::lock_guard lock(m_mutex);
    // The old handle goes first, because the kernel refuses a line that is still held, even by
    // this process. If the request then fails, the line is left without a handle.
    m_handles[chip][line].reset();
    const int fd = chipFd(chip);
    if (fd < 0)
        return -1;
    gpiohandle_request request{};
    request.lineoffsets[0] = static_cast<uint32_t>(line);
    request.lines = 1;
    // The request is zeroed, so an output starts at 0.
    request.flags = (flags & output) ? GPIOHANDLE_REQUEST_OUTPUT : GPIOHANDLE_REQUEST_INPUT;
    std::snprintf(request.consumer_label, sizeof request.consumer_label, "vorn-recovery");
    if (devio::devIoctl(fd, GPIO_GET_LINEHANDLE_IOCTL, &request) < 0)
        return -1;
    m_handles[chip][line].reset(request.fd);
    m_isEvent[chip][line] = false;
    return 0;
}

int Gpio::requestEvents(int chip, int line, int edges) {
    if (!valid(chip, line))
        return -1;
    std::lock_guard lock(m_mutex);
    m_handles[chip][line].reset();
    const int fd = chipFd(chip);
    if (fd < 0)
        return -1;
    gpioevent_request request{};
    request.lineoffset = static_cast<uint32_t>(line);
    request.handleflags = GPIOHANDLE_REQUEST_INPUT;
    request.eventflags = ((edges & rising) ? GPIOEVENT_REQUEST_RISING_EDGE : 0) |
                         ((edges & falling) ? GPIOEVENT_REQUEST_FALLING_EDGE : 0);
    std::snprintf(request.consumer_label, sizeof request.consumer_label, "vorn-recovery");
    if (devio::devIoctl(fd, GPIO_GET_LINEEVENT_IOCTL, &request) < 0)
        return -1;
    m_handles[chip][line].reset(request.fd);
    m_isEvent[chip][line] = true;
    // The descriptor stays owned by m_handles; the caller must not close it.
    return request.fd;
}

int Gpio::set(int chip, int line, int value) {
    if (!valid(chip, line))
        return -1;
    std::lock_guard lock(m_mutex);
    if (!m_handles[chip][line].valid())
        return -1;
    gpiohandle_data data{};
    data.values[0] = value ? 1 : 0;
    return devio::devIoctl(m_handles[chip][line].get(), GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data) < 0 ? -1 : 0;
}

int Gpio::get(int chip, int line) {
    if (!valid(chip, line))
        return -1;
    std::lock_guard lock(m_mutex);
    if (!m_handles[chip][line].valid())
        return -1;
    gpiohandle_data data{};
    if (devio::devIoctl(m_handles[chip][line].get(), GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data) < 0)
        return -1;
    return data.values[0] ? 1 : 0;
}

int Gpio::waitEvent(int chip, int line, int timeoutMs, uint64_t *timestamp, int stopFd) {
    if (!valid(chip, line))
        return -1;
    int fd;
    {
        // Only the lookup is locked: the wait may have no time limit, and set on other lines needs
        // the mutex meanwhile. The line must not be requested again during a wait, as that closes
        // the descriptor being polled.
        std::lock_guard lock(m_mutex);
        if (!m_isEvent[chip][line] || !m_handles[chip][line].valid())
            return -1;
        fd = m_handles[chip][line].get();
    }
    // Without a stop descriptor only the first entry is polled.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready;
    while ((ready = devio::devPoll(fds, stopFd >= 0 ? 2 : 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready < 0)
        return -1;
    // A timeout and a stop both give 0. When the line and the stop are readable together the event
    // is returned first, and the stop ends the next wait.
    if (ready == 0 || (fds[0].revents & POLLIN) == 0)
        return (fds[0].revents & (POLLERR | POLLHUP)) ? -1 : 0;
    gpioevent_data event{};
    if (devio::devRead(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
        return -1;
    if (timestamp)
        *timestamp = event.timestamp;
    // 1 is a rising and 2 a falling edge; the dial thread acts on 2 only.
    if (event.id == GPIOEVENT_EVENT_RISING_EDGE)
        return 1;
    if (event.id == GPIOEVENT_EVENT_FALLING_EDGE)
        return 2;
    return -1;
}

int Gpio::init() {
    {
        // The block ends this lock before requestLine, which takes the same mutex.
        std::lock_guard lock(m_mutex);
        for (auto &chip : m_handles)
            for (auto &handle : chip)
                handle.reset();
    }
    requestLine(3, 0, input);
    requestLine(3, 9, output);
    requestEvents(1, 8, falling);
    requestLine(4, 10, output);
    set(4, 10, 0);
    return 0;
}

} // namespace recovery
