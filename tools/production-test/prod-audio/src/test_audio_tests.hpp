#pragma once
// The audio routing tests of Vorn_prod_audio: each puts a prepared settings
// file in place of the hardware test application's settings file, starts
// the application through the test start script, tells the operator how to
// wire the analyzer and waits for Q; the operator's file is put back after.
#include <string>

#include "prodcommon/Marker.hpp"

// Device paths of the settings files.
inline constexpr const char *kSavedBin = "/mnt/settings/saved.bin";
inline constexpr const char *kOrgSavedBin = "/mnt/settings/org_saved.bin";

// Runs test nbr (1-6 analog, 7 Dante module, 8 phantom power) for the board
// type (eVORNMCU_Type_F: model F, anything else model U). Outside 1-8: 1.
int TSTAU_audio_test(int nbr, int typeBoard);

// The swap: 0 when the test's file "saved-F%i.bin"/"saved-U%i.bin" is not in
// the working folder (a line says so, nothing else happens), else 1.
int TSTAU_audio_change_settings(int test_nbr, int typeBoard);

// Puts the operator's settings back: org_saved.bin becomes saved.bin again;
// when there was no saved.bin before the swap, the test file is removed.
int TSTAU_audio_restore_settings(bool run_app);

// Writes the marker "0x%08X" of the local date code; 1, or 0 when it cannot
// be created ("Failed to open file" reported as a system error).
int console_create_brookly_test_file();

// The marker's date code: (year + month + day) << 16 | (hour + minute + second).
unsigned TSTAU_dateCode(int year, int month, int day, int hour, int minute, int second);
