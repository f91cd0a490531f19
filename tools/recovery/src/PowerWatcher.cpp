/*
 * Watches a GPIO line from its own thread and powers the device off when the controller reports
 * the button. run opens the chip, requests the line as an input, works off a request already
 * pending at start, then polls once a second. A low line is only a hint that there is news;
 * checkButton asks over I2C what it is. While m_busy is set, requests are ignored.
 */
#include "recovery/PowerWatcher.hpp"

#include "recovery/Console.hpp"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <linux/gpio.h>
#include <pthread.h>

namespace recovery {

namespace {
constexpr const char *kChipPath = "/dev/gpiochip1";
constexpr int kLine = 4;
constexpr size_t kLineMax = 99;
// An i2cget that hangs must not stop the watcher for good.
constexpr std::chrono::seconds kI2cLimit{5};
} // namespace

// Accepts 0x and one to four hex digits, after trimming line ends and blanks from the right. For
// example, "0x0040" gives 64, while "0x" and "0x12345" give nothing. Four digits keep the value
// within 16 bits.
std::optional<unsigned> rec_parseI2cWord(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    if (line.size() < 3 || line.size() > 6 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X'))
        return std::nullopt;
    unsigned value = 0;
    for (const char c : line.substr(2)) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    return value;
}

// Call this once per join: assigning to a std::thread that is still joinable ends the program.
void PowerWatcher::start() {
    m_thread = std::thread([this] { run(); });
    pthread_setname_np(m_thread.native_handle(), "Power");
}

void PowerWatcher::join() {
    if (m_thread.joinable())
        m_thread.join();
}

bool PowerWatcher::requestActive() {
    gpiohandle_data data{};
    if (devio::devIoctl(m_line.get(), GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data) < 0) {
        rec_print("Error: Failed to get GPIO line values\n");
        return false;
    }
    // The line is active low, so 0 means a request. A failed read counts as no request and is
    // tried again at the next poll.
    return data.values[0] == 0 && !m_busy.load(std::memory_order_seq_cst);
}

void PowerWatcher::checkButton() {
    Command command{{"i2cget", "-y", "1", "0x62", "0x20", "w"}, {}};
    command.options.timeLimit = kI2cLimit;
    const auto result = m_runner.capture(command);
    if (!result || result->timedOut) {
        rec_print("Error: Failed to execute command\n");
        return;
    }
    std::string_view output = result->output;
    if (output.empty()) {
        rec_print("Error: No output on i2cget\n");
        return;
    }
    // find gives npos when there is no line feed; the minimum then bounds the line at kLineMax.
    const std::string_view line = output.substr(0, std::min(output.find('\n'), kLineMax));
    const auto status = rec_parseI2cWord(line);
    if (!status || !(*status & kButton))
        return;
    // The controller is told the new state before poweroff starts, while I2C commands can still
    // run.
    m_runner.setDeviceStatus(6);
    rec_print("=== Shutting down now! ===\n");
    m_runner.runQuiet({{"poweroff"}, {}});
}

void PowerWatcher::run() {
    m_chip.reset(devio::devOpen(kChipPath, O_RDWR | O_CLOEXEC));
    if (!m_chip.valid()) {
        rec_print("ERROR: open %s ret=%d\n", kChipPath, m_chip.get());
        return;
    }
    gpiohandle_request request{};
    request.lineoffsets[0] = kLine;
    request.lines = 1;
    request.flags = GPIOHANDLE_REQUEST_INPUT;
    std::snprintf(request.consumer_label, sizeof request.consumer_label, "vorn-recovery power");
    if (devio::devIoctl(m_chip.get(), GPIO_GET_LINEHANDLE_IOCTL, &request) < 0) {
        rec_print("Error: Failed to get GPIO line handle\n");
        return;
    }
    m_line.reset(request.fd);
    // News pending at start: read (and so clear) it once a second until the
    // controller releases the line.
    while (!m_stop.stopped() && requestActive()) {
        Command clear{{"i2cget", "-y", "1", "0x62", "0x20"}, {}};
        clear.options.timeLimit = kI2cLimit;
        m_runner.runCommand(clear);
        if (!m_stop.sleepFor(1000))
            return;
    }
    // sleepFor returning false is the signal to stop, which ends the loop and lets join return.
    while (m_stop.sleepFor(1000))
        if (requestActive())
            checkButton();
}

} // namespace recovery
