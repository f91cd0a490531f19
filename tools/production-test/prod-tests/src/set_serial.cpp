/*
 * Runs the operator dialogue that stores a serial number in the MCU and checks it by reading it
 * back. The stored number is read first and decides whether the dialogue runs at all; a typed line
 * is then parsed, echoed, confirmed by one key and written. Until the write, every way out leaves
 * the MCU as it was, and the result then tells whether it already held a number.
 */
#include "set_serial.hpp"

#include <cstdio>

#include "prodcommon/Clock.hpp"
#include "prodcommon/Console.hpp"

namespace {

constexpr unsigned kLineMax = 64;

// The number is printed with %lld, so a register of all ones shows as -1.
long long shown(uint64_t value) {
    return static_cast<long long>(value);
}

// The first key that is not a line end: whether it is Y or y.
bool confirmed() {
    for (;;) {
        const int key = console_readKey();
        if (key < 0)
            return false;
        if (key == '\n' || key == '\r')
            continue;
        return key == 'Y' || key == 'y';
    }
}

// The operator's number; false at the end of input or for a number that
// cannot be programmed (said on standard error).
bool readNumber(uint64_t &value) {
    char line[kLineMax + 1];
    int got;
    // A line end left by an earlier key is not an answer.
    do {
        got = console_readLine(line, kLineMax);
    } while (got == 1 && line[0] == '\0');
    if (got < 0)
        return false;
    if (got == 1 && prod_parseSerial(line, value))
        return true;
    std::fputs("\n!!! Invalid serial number !!!\n", stderr);
    return false;
}

} // namespace

bool prod_serialProgrammed(uint64_t value) {
    return value != 0 && value != UINT64_MAX;
}

bool prod_parseSerial(std::string_view text, uint64_t &value) {
    size_t at = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t");
    if (at == std::string_view::npos)
        return false;
    uint64_t number = 0;
    for (; at <= end; ++at) {
        const char c = text[at];
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so number never passes INT64_MAX. With number at
        // 922337203685477580, a next digit 7 gives exactly INT64_MAX and is accepted; for 8 the
        // limit drops to 922337203685477579 and the text is refused.
        if (number > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    if (!prod_serialProgrammed(number))
        return false;
    value = number;
    return true;
}

bool prog_set_serial(SerialNumberMcu &mcu, bool unlockSerial, uint64_t &serialNbr) {
    const uint64_t current = mcu.readSerial();
    serialNbr = current;
    const bool programmed = prod_serialProgrammed(current);
    if (programmed && !unlockSerial) {
        std::printf("the serial number is already programmed SN: %lld\n", shown(current));
        return true;
    }
    std::printf("actual SN: %lld\n", shown(current));
    std::fputs("\nenter new SN: ", stdout);
    std::fflush(stdout);
    uint64_t value = 0;
    // Giving up here still counts as success when an unlocked device already had a number, which
    // stays in place.
    if (!readNumber(value))
        return programmed;
    std::printf("new number is: %lld\n", shown(value));
    std::fputs("confirm with Y or y", stdout);
    std::fflush(stdout);
    if (!confirmed())
        return programmed;
    if (!mcu.writeSerial(value)) {
        std::fputs("\n!!! Cannot program serial number !!!\n", stderr);
        return false;
    }
    prod_sleepMs(100);
    const uint64_t back = mcu.readSerial();
    // A failed read gives 0, which no accepted value equals, so it ends here as a mismatch too.
    if (back != value) {
        serialNbr = 0;
        std::fputs("\n!!! Incorrect serial number programmed !!!\n", stderr);
        return false;
    }
    serialNbr = back;
    std::fputs("\nThe new serial number is correct programmed\n", stdout);
    return true;
}
