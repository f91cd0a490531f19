// The GPIO calls of the production program that the device's driver lacks,
// over its line table.
#include "prodlayers/board.hpp"

#include "devio/DeviceIo.hpp"
#include "hal/gpio.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/gpio.h>
#include <mutex>
#include <poll.h>

// Waits for one edge on a GPIO line and prepares direct register access. The poll returns 1 for
// rising, 2 for falling, 0 on timeout and -1 on failure; the timestamp is written just when an
// event was read.
int gpio_pollPinEvent(int chip, int line, int timeoutMs, uint64_t *timestamp) {
    const int fd = gpio_eventFd(chip, line);
    if (fd < 0)
        return -1;
    pollfd p{fd, POLLIN | POLLPRI, 0};
    const int ready = hal::devPoll(&p, 1, timeoutMs);
    if (ready == 0)
        return 0;
    if (ready < 0)
        return -1;
    gpioevent_data event{};
    if (hal::devRead(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
        return -1;
    if (timestamp != nullptr)
        *timestamp = event.timestamp;
    if (event.id == GPIOEVENT_EVENT_RISING_EDGE)
        return 1;
    if (event.id == GPIOEVENT_EVENT_FALLING_EDGE)
        return 2;
    return -1;
}

void gpio_cleanup(int chip, int line) {
    gpio_releasePin(chip, line);
}

void gpio_directInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Opened merely to test access, then closed again; without it the program exits.
        const int fd = hal::devOpen("/dev/mem", O_RDWR | O_SYNC);
        if (fd < 0) {
            std::fprintf(stderr, "Cannot open /dev/mem\n");
            std::exit(1);
        }
        hal::devClose(fd);
        // A failed mapping is printed and not retried, because call_once counts this run as done.
        if (gpio_mapRegisters() != 0)
            std::printf("Memory map failed. error %d\n", errno);
    });
}
