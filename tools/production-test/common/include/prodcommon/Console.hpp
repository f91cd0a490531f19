#pragma once
// The operator's terminal: single-key input modes, clearing the screen and
// reading keys. Keys are read from standard input one byte at a time,
// through a non-blocking description of their own, opened once for the file
// standard input names (the file status flags of descriptors 0 to 2 are
// never changed); a signal that asks the program to
// stop ends it through its exit steps. Standard input that this user may not
// open again (a terminal inherited after su, owned by root) is read through
// descriptor 0 itself, still without waiting: a terminal in non-canonical
// mode with its read timer set to return at once for the length of each
// read. Standard input closed: every key read fails (-1), as at the end of
// input.

// "\033[1;1H\033[2J" on standard output, then the program "clear" through
// the command runner, its output copied to standard output.
void console_clear();

// Non-canonical input with echo, VTIME 0, VMIN 1, standard input unbuffered.
// Without a terminal on standard input nothing changes.
void console_init_as_wait_on_key_pressed();

// Raw mode (no echo, no canonical input, no signals); the settings found are
// restored by console_reset_terminal_mode, also at process exit.
void console_set_conio_terminal_mode_keypressed();
void console_reset_terminal_mode();

// True when a byte can be read from standard input now.
bool console_kbhit();

// One byte (0 to 255), 0 at end of input, negative on a read error. It never
// waits: when the byte console_kbhit saw is gone (a Ctrl-C flushed the
// terminal's input), -1 with errno EAGAIN.
int console_getch();

// One key (0 to 255), or -1 at end of input or on a read error. It waits
// only in the wait that a stop ends; its read never blocks.
int console_readKey();

// Reads keys until q or Q; returns false when the input ended first.
bool console_waitForQ();

// Reads one line (up to the line feed, which is dropped) of at most
// maxLength characters into buffer (maxLength + 1 bytes): 1 for a line, 0
// for a longer one (read to its end, refused), -1 at end of input.
int console_readLine(char *buffer, unsigned maxLength);
