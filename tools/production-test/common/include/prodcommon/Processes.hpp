#pragma once
// Finding a process by name in the process list (/proc, a device path, so a
// test's private root can hold its own).
#include <string_view>
#include <sys/types.h>

// The pid of the first process whose kernel name (the command name of
// /proc/<pid>/stat) contains name, or -1. An entry that vanishes or cannot
// be read while the list is walked is skipped.
pid_t proc_find(std::string_view name);

// The command name of one stat line ("pid (name) state ..."): the text
// between the first "(" and the last ")"; false when the line has no such
// pair or no state letter after it.
bool proc_statName(std::string_view statLine, std::string_view &name);

// False when proc_find(name) finds nothing; otherwise writes
// "AppName: '%s' - PID = %d is running\n" to standard error and returns true.
bool console_check_running_app(const char *name);
