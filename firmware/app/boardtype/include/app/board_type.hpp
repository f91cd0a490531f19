#pragma once
// The board-type file "/tmp/dev_type" and the identity file
// "/var/volatile/orvexid.json" (both below the device root).
//
// The board-type file holds the board MCU's board type as the bare bytes of
// its enumerator name (no terminator, no newline). The build that asks the
// MCU writes it; the other build waits for it and compares.
#include <cstdint>
#include <functional>

// The text of a board type: "eVORNMCU_Type_U" (1), "eVORNMCU_Type_F" (3),
// "eVORNMCU_Type_NotDefined" for any other value.
const char *app_boardTypeText(uint8_t boardType);

// Writes `text` as the whole board-type file. The folder is world-writable,
// so nothing already there is opened: a new file of its own (O_CREAT|O_EXCL|
// O_NOFOLLOW, mode 0644) is written, synced and renamed onto "dev_type"; a
// link or file planted at either name is replaced, never followed or
// written through. 0, or -1 when the file cannot be made.
int app_writeBoardType(const char *text);

// Waits for the board-type file (32 tests 100 ms apart; a file that exists
// but is still empty counts as not yet written; the wait gives up after the
// 32nd pause, without a further test). 0 when it holds exactly `text`; 1
// when it does not (the caller sleeps for ever); -1 when it never appeared
// or cannot be opened (the caller ends with status 1).
int app_waitBoardType(const char *text);
// The same with the pause between two tests given: tests step it.
int app_waitBoardType(const char *text, const std::function<void()> &pause);

// Writes the identity file crash-safe (temporary file, sync, rename):
// {"device": "<deviceId>"} in three lines, no newline after the brace. 0 or -1.
int app_writeIdentity(const char *deviceId);
