#pragma once
// The hardware version texts of the Versions page.

// I/O board: 0 "Not defined", 1 "V1.0.0", 2 "V2.0.0", any other "Incorr. Version".
const char *tgui_ioHardwareText(unsigned version);
// Main board (MCU board information): 2 "V1.0.0", 3 "V0.3.0", any other "Not Defined".
const char *tgui_mainHardwareText(unsigned version);
// The value text of row 0-4 as the Versions page last filled it on entry.
const char *tgui_versionsValue(int row);
