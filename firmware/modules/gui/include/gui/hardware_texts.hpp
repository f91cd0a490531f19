#pragma once
// The "Hardware IO" and "Hardware MAIN" texts of a versions page, from the
// I/O board's hardware version and the board MCU's hardware version. Shared
// by the device's screens and the test panel, which include only this header.

inline const char *GUI_ioHardwareText(unsigned version) {
    switch (version) {
    case 0:
        return "Not defined";
    case 1:
        return "V1.0.0";
    case 2:
        return "V2.0.0";
    default:
        return "Incorr. Version";
    }
}

inline const char *GUI_mainHardwareText(unsigned version) {
    switch (version) {
    case 2:
        return "V1.0.0";
    case 3:
        return "V0.3.0";
    default:
        return "Not Defined";
    }
}
