#pragma once
// Programming the device's serial number into the main-board MCU, once the
// assembled device has passed its full test.
#include <cstdint>
#include <string_view>

// The MCU's serial-number registers (VORNMONMCU_Get_HW_MCU_Serial and
// VORNMCU_set_serial_number on the board; a fake in tests).
class SerialNumberMcu {
public:
    virtual ~SerialNumberMcu() = default;
    // The stored number; 0 when the read fails.
    virtual uint64_t readSerial() = 0;
    virtual bool writeSerial(uint64_t value) = 0;
};

// 0 and all ones mean "not programmed".
bool prod_serialProgrammed(uint64_t value);

// A number the operator may program: decimal digits only (blanks around
// them allowed), neither 0 nor all ones, within the signed 64-bit range
// the number is shown in.
bool prod_parseSerial(std::string_view text, uint64_t &value);

// The dialogue. serialNbr receives the MCU's number (0 after a read-back
// mismatch). True when the MCU holds a programmed number at the end.
bool prog_set_serial(SerialNumberMcu &mcu, bool unlockSerial, uint64_t &serialNbr);
