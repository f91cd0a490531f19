/*
 * Keeps process-wide tables of chip, line and event descriptors in which 0 means unused, so the
 * zero-initialised arrays start out empty. Requesting a line opens its chip on first use, releases
 * the line's earlier request and stores the new descriptor. Setting and reading then work on that
 * stored descriptor and fail while there is none. The register window is separate from the tables
 * and stays mapped when the lines and chips are closed.
 */
#include "hal/gpio.hpp"

#include "devio/DeviceIo.hpp"
#include "log/Log.hpp"

#include <fcntl.h>
#include <linux/gpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// 0 = not opened / not requested; the kernel never hands out descriptor 0 to
// a process that keeps its standard streams open.
int g_chipFd[GPIO_MAX_CHIPS];
int g_lineFd[GPIO_MAX_CHIPS * GPIO_LINES_PER_CHIP];
// Holds a copy of the descriptor in g_lineFd for event lines, not a second one to close.
int g_eventFd[GPIO_MAX_CHIPS * GPIO_LINES_PER_CHIP];

constexpr uint64_t kRegisterWindow = 0x31004000;
constexpr size_t kRegisterWindowSize = 8192;
volatile uint8_t *g_registers = nullptr;

bool inTable(int chip, int line) {
    return chip >= 0 && chip < GPIO_MAX_CHIPS && line >= 0 && line < GPIO_LINES_PER_CHIP;
}

int slot(int chip, int line) {
    return chip * GPIO_LINES_PER_CHIP + line;
}

// Opens the chip once; false after logging when it does not open.
bool openChip(int chip) {
    if (g_chipFd[chip] != 0)
        return true;
    char path[32];
    std::snprintf(path, sizeof path, "/dev/gpiochip%d", chip);
    int fd = hal::devOpen(path, O_RDWR);
    if (fd < 0) {
        // Taken before the first log call, which could change errno.
        const char *text = std::strerror(errno);
        log_error(" %s: open %s ", text, path);
        log_error(" %s", text);
        return false;
    }
    // The chip stays open for later requests of its other lines, until gpio_closeAll().
    g_chipFd[chip] = fd;
    return true;
}

// An event line has the same descriptor in both tables, so it is closed once and merely cleared in
// the second. An unused slot is left as it is.
void releaseLine(int index) {
    if (g_lineFd[index] != 0) {
        hal::devClose(g_lineFd[index]);
        g_lineFd[index] = 0;
    }
    g_eventFd[index] = 0;
}

} // namespace

int gpio_initPin(int chip, int line, uint32_t flags) {
    if (!LIB_ASSERT(inTable(chip, line)))
        return -1;
    if (!openChip(chip))
        return -1;
    int index = slot(chip, line);
    // The kernel refuses a line that is still held, even by this process. If the new request then
    // fails, the line is left unrequested.
    releaseLine(index);

    gpiohandle_request request{};
    request.lineoffsets[0] = static_cast<uint32_t>(line);
    request.lines = 1;
    request.flags = flags;
    request.default_values[0] = 0;
    if (hal::devIoctl(g_chipFd[chip], GPIO_GET_LINEHANDLE_IOCTL, &request) < 0) {
        log_error(" %s", std::strerror(errno));
        return -1;
    }
    // A stored 0 would read as "not requested" in the tables, so it counts as a failure.
    if (request.fd == 0) {
        log_error(" pin_fd = 0");
        return -1;
    }
    g_lineFd[index] = request.fd;
    return 0;
}

int gpio_initPinEvent(int chip, int line, uint32_t eventFlags) {
    if (!LIB_ASSERT(inTable(chip, line)))
        return -1;
    if (!openChip(chip))
        return -1;
    int index = slot(chip, line);
    releaseLine(index);

    gpioevent_request request{};
    request.lineoffset = static_cast<uint32_t>(line);
    request.handleflags = GPIOHANDLE_REQUEST_INPUT;
    request.eventflags = eventFlags;
    if (hal::devIoctl(g_chipFd[chip], GPIO_GET_LINEEVENT_IOCTL, &request) < 0) {
        log_error(" gpio_init_event %s", std::strerror(errno));
        return -1;
    }
    // The entry in g_lineFd lets gpio_getPin() read the line and releaseLine() close it; the one
    // in g_eventFd makes gpio_eventFd() find it.
    g_lineFd[index] = request.fd;
    g_eventFd[index] = request.fd;
    return request.fd;
}

int gpio_initPinEvent(int line, uint32_t eventFlags) {
    return gpio_initPinEvent(1, line, eventFlags);
}

int gpio_setPin(int chip, int line, int value) {
    if (!LIB_ASSERT(inTable(chip, line)))
        return -1;
    int index = slot(chip, line);
    if (g_chipFd[chip] == 0 || g_lineFd[index] == 0) {
        log_error(" could not set chip %d pin %d: fd = 0", chip, line);
        return -1;
    }
    gpiohandle_data data{};
    // Any non-zero value drives 1, so 5 and 1 have the same effect; the error message shows the
    // value as passed.
    data.values[0] = value ? 1 : 0;
    if (hal::devIoctl(g_lineFd[index], GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data) < 0) {
        log_error(" %s: SetPin %d %d %d", std::strerror(errno), chip, line, value);
        return -1;
    }
    return 0;
}

int gpio_setPinLow(int chip, int line) {
    return gpio_setPin(chip, line, 0);
}

int gpio_setPinHigh(int chip, int line) {
    return gpio_setPin(chip, line, 1);
}

int gpio_getPin(int chip, int line) {
    if (!LIB_ASSERT(inTable(chip, line)))
        return -1;
    int index = slot(chip, line);
    if (g_chipFd[chip] == 0 || g_lineFd[index] == 0) {
        log_error(" could not get chip %d pin %d: fd = 0", chip, line);
        return -1;
    }
    gpiohandle_data data{};
    if (hal::devIoctl(g_lineFd[index], GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data) < 0) {
        log_error(" %s: GetPin %d %d", std::strerror(errno), chip, line);
        return -1;
    }
    return data.values[0] ? 1 : 0;
}

// A query outside the table answers -1 without an assertion report, unlike the calls that request,
// set or read a line.
int gpio_eventFd(int chip, int line) {
    if (!inTable(chip, line))
        return -1;
    int fd = g_eventFd[slot(chip, line)];
    return fd == 0 ? -1 : fd;
}

bool gpio_isRequested(int chip, int line) {
    return inTable(chip, line) && g_lineFd[slot(chip, line)] != 0;
}

// Line handles are descriptors of their own, so closing the chips alone would leave the lines
// held. Clearing the entries lets later requests open everything afresh.
void gpio_closeAll() {
    for (int i = 0; i < GPIO_MAX_CHIPS * GPIO_LINES_PER_CHIP; ++i)
        releaseLine(i);
    for (int &fd : g_chipFd) {
        if (fd != 0)
            hal::devClose(fd);
        fd = 0;
    }
}

void gpio_releasePin(int chip, int line) {
    if (inTable(chip, line))
        releaseLine(slot(chip, line));
}

// Safe to repeat as far as the mapping goes: an existing window is kept and 0 returned, while all
// lines must be requested again.
int gpio_init() {
    gpio_closeAll();
    return gpio_mapRegisters();
}

int gpio_mapRegisters() {
    if (g_registers)
        return 0;
    void *window = hal::mapPhysical(kRegisterWindow, kRegisterWindowSize);
    if (!window) {
        log_error(" %s: mmap /dev/mem", std::strerror(errno));
        return -1;
    }
    // Stored only after a successful mapping, so a null pointer still means that the next call
    // tries again.
    g_registers = static_cast<volatile uint8_t *>(window);
    return 0;
}

volatile uint8_t *gpio_registers() {
    return g_registers;
}
