/*
 * Sends short texts between the RS232 and RS485 ports in both directions, then repeats one
 * direction with the MCU in boot mode to test the relay. Both ports live in the shared
 * TESTEXTSER_Hdlr, which the loop tests check before use, so they must run between openPort and
 * closePort. A GPIO call switches RS485 between sending and receiving. The relay check comes last
 * and reads its loop the other way round: there, a loop that fails is the PASS.
 */
#include "test_ext_serial.hpp"

// The kernel's terminal structure and requests (what TCGETS and TCSETS
// carry), not the C library's.
#include <asm-generic/termios.h>
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "devio/DeviceIo.hpp"
#include "prodcommon/Clock.hpp"
#include "prodlayers/board.hpp"
#include "prodlayers/daibrd.hpp"
#include "test_lines.hpp"

namespace {

const char *const kRs232 = "/dev/ttySC1";
const char *const kRs485 = "/dev/ttySC2";
const char *const TEST_ext_msg_rs485 = "Hello RS485"; // RS232 to RS485
const char *const TEST_ext_msg_rs232 = "Hello RS232"; // RS485 to RS232
constexpr int kRounds = 6, kRoundsNeeded = 3, kReads = 20;
constexpr size_t kKeep = 255;

struct Port {
    int fd = -1;
    bool open = false;
};

struct TESTEXTSER_Hdlr_t {
    Port rs232, rs485;
} TESTEXTSER_Hdlr;

bool openPort(Port &port, const char *path) {
    // Non-blocking, so that collect can poll and an idle line does not hold up a read; O_NOCTTY
    // keeps the port from becoming the controlling terminal.
    port.fd = devio::devOpen(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port.fd < 0)
        return false;
    struct termios settings {};
    if (devio::devIoctl(port.fd, TCGETS, &settings) != 0) {
        devio::devClose(port.fd);
        port.fd = -1;
        return false;
    }
    // 9600 baud, 8 data bits, no parity. Line mode, echo and software flow control go off below,
    // so bytes are delivered without waiting for a line end and none are taken as flow control.
    settings.c_cflag = (settings.c_cflag & ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB)) | B9600 | CS8;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG);
    if (devio::devIoctl(port.fd, TCSETS, &settings) != 0) {
        devio::devClose(port.fd);
        port.fd = -1;
        return false;
    }
    // Set last: a port that fails on the way is not marked open, and closePort then has nothing to
    // close.
    port.open = true;
    return true;
}

void closePort(Port &port) {
    if (port.open)
        devio::devClose(port.fd);
    port = Port{};
}

bool flush(const Port &port) {
    return devio::devIoctl(port.fd, TCFLSH, static_cast<unsigned long>(TCIOFLUSH)) == 0;
}

// 20 reads 1 ms apart, appended; at most 255 characters kept.
std::string collect(const Port &port) {
    std::string text;
    for (int i = 0; i < kReads; ++i) {
        char buffer[256];
        const ssize_t got = devio::devRead(port.fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        prod_sleepMs(1);
    }
    if (text.size() > kKeep)
        text.resize(kKeep);
    return text;
}

bool send(const Port &port, const char *message) {
    return devio::devWrite(port.fd, message, std::strlen(message)) == static_cast<ssize_t>(std::strlen(message));
}

} // namespace

bool TEST_ext_rs485_to_rs232() {
    if (!TESTEXTSER_Hdlr.rs232.open || !TESTEXTSER_Hdlr.rs485.open)
        return false;
    int counted = 0;
    for (int round = 0; round < kRounds; ++round) {
        // 1 lets the RS485 side drive the line, 0 turns it back to receiving.
        BSPGPIO_MAIN_set_rxtx_rs485(1);
        send(TESTEXTSER_Hdlr.rs485, TEST_ext_msg_rs232);
        if (flush(TESTEXTSER_Hdlr.rs485)) {
            // Eleven characters of 10 bits each, with one start and one stop bit, take about 11.5
            // ms at 9600 baud, which fits in the 15 ms.
            prod_sleepMs(15);
            BSPGPIO_MAIN_set_rxtx_rs485(0);
        }
        // The whole text must match, so one lost or extra character costs the round; three good
        // rounds of six are enough.
        if (collect(TESTEXTSER_Hdlr.rs232) == TEST_ext_msg_rs232)
            ++counted;
        prod_sleepMs(100);
    }
    return counted >= kRoundsNeeded;
}

bool TEST_ext_rs232_to_rs485() {
    if (!TESTEXTSER_Hdlr.rs232.open || !TESTEXTSER_Hdlr.rs485.open)
        return false;
    int counted = 0;
    for (int round = 0; round < kRounds; ++round) {
        send(TESTEXTSER_Hdlr.rs232, TEST_ext_msg_rs485);
        flush(TESTEXTSER_Hdlr.rs232);
        BSPGPIO_MAIN_set_rxtx_rs485(0);
        prod_sleepMs(15);
        if (collect(TESTEXTSER_Hdlr.rs485) == TEST_ext_msg_rs485)
            ++counted;
        prod_sleepMs(100);
    }
    return counted >= kRoundsNeeded;
}

namespace {

bool direction(const char *label, bool (*loop)()) {
    if (loop()) {
        std::printf("\033[42;30mPASS\033[0m: %s \n", label);
        return true;
    }
    // The repeat only supplies the number in the message; the result stays a failure even if it
    // passes.
    const bool second = loop();
    std::fprintf(stderr, "\033[97;101mFAIL\033[0m: %s : 0x%08X != 0x%08X\n", label, second ? 1u : 0u, 1u);
    return false;
}

bool relay() {
    const char *label = "external fail safe relay";
    BSPGPIO_MAIN_mcu_boot_mode();
    prod_sleepMs(5000);
    // In boot mode the text must not get through, so fewer than three good rounds is the PASS.
    if (!TEST_ext_rs232_to_rs485()) {
        BSPGPIO_MAIN_mcu_reset();
        prod_sleepMs(500);
        std::printf("\033[42;30mPASS\033[0m: %s \n", label);
        return true;
    }
    // This second pass through boot mode only fills in the number in the message. Both paths end
    // with a reset, so the MCU is not left in boot mode.
    BSPGPIO_MAIN_mcu_reset();
    prod_sleepMs(500);
    BSPGPIO_MAIN_mcu_boot_mode();
    prod_sleepMs(5000);
    const bool stillPasses = TEST_ext_rs232_to_rs485();
    BSPGPIO_MAIN_mcu_reset();
    prod_sleepMs(500);
    std::fprintf(stderr, "\033[97;101mFAIL\033[0m: %s : 0x%08X != 0x%08X\n", label, stillPasses ? 0u : 1u, 1u);
    return false;
}

} // namespace

bool TEST_ext_serial_execute() {
    std::fputs("      *** SERIAL PORTS ***\n", stdout);
    DAIBRD_power_enable();
    prod_sleepMs(500);
    bool ok = true;
    if (!openPort(TESTEXTSER_Hdlr.rs232, kRs232)) {
        std::perror("cannot open the rs232 serial port");
        std::fputs("\033[97;101mFAIL\033[0m: cannot open the serial rs323 port\n", stderr);
        ok = false;
    }
    bool rs485 = openPort(TESTEXTSER_Hdlr.rs485, kRs485);
    if (!rs485) {
        std::fputs("cannot open the rs485 serial port\n", stderr);
    } else {
        // RTS raised for the RS485 driver; a failed read still goes on to the write.
        int bits = 0;
        const int readStatus = devio::devIoctl(TESTEXTSER_Hdlr.rs485.fd, TIOCMGET, &bits);
        bits |= TIOCM_RTS;
        const int status = devio::devIoctl(TESTEXTSER_Hdlr.rs485.fd, TIOCMSET, &bits);
        if (readStatus != 0 || status != 0) {
            // Copied first, since the prints below may change errno.
            const int error = errno;
            std::printf("%s: Unable to configure port in 485 mode, status (%i)\n", kRs485, status);
            std::fprintf(stderr, "Value of errno: %d\n", error);
            std::fprintf(stderr, "Error opening file: %s\n", std::strerror(error));
            // The port itself stays open, so the loop tests can still use it and closePort still
            // closes it.
            rs485 = false;
        }
    }
    if (!rs485) {
        std::fputs("\033[97;101mFAIL\033[0m: cannot open the serial rs485 ports\n", stderr);
        ok = false;
    }
    ok &= direction("communication from RS485 to RS232", TEST_ext_rs485_to_rs232);
    ok &= direction("communication from RS232 to RS485", TEST_ext_rs232_to_rs485);
    ok &= relay();
    closePort(TESTEXTSER_Hdlr.rs232);
    closePort(TESTEXTSER_Hdlr.rs485);
    std::fflush(stdout);
    std::fflush(stderr);
    return ok;
}
