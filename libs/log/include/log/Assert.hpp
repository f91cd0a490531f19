#pragma once
// Assertions of library code report and return; they never stop the process.
//
//   if (!LIB_ASSERT(key.front() != '/'))
//       return eErr_flag_invalid;
//   LIB_ASSERT_RETURN(pData != nullptr, eErr_flag_invalid);

// Logs "%s in %s line %d" (condition, source path, line) at error level,
// or "%s\n %s:%d" in a process that chose the monitor's form.
void lib_assertFailed(const char *condition, const char *file, int line);

// The same report for a check that outside input can break (a field too long,
// an address that names nothing): written like lib_assertFailed, but as often
// as any other repeated line (log/RepeatBound.hpp), since a client decides how
// often it happens.
void lib_assertInputFailed(const char *condition, const char *file, int line);

// The form of lib_assertFailed's line for the whole process.
enum class lib_assertStyle_e { standard, monitor };
void lib_setAssertStyle(lib_assertStyle_e style);

// Prints "ASSERT failed: %s\n           in: %s:%d\n" to standard output
// (the form of the services that report assertions without the logger).
void lib_assertPrint(const char *condition, const char *file, int line);

// Evaluates to true when cond holds, otherwise reports it and evaluates to false.
#define LIB_ASSERT(cond) (static_cast<bool>(cond) ? true : (lib_assertFailed(#cond, __FILE__, __LINE__), false))

// The same for a condition that outside input (a client, its volume) can break.
#define LIB_ASSERT_INPUT(cond)                                                                                         \
    (static_cast<bool>(cond) ? true : (lib_assertInputFailed(#cond, __FILE__, __LINE__), false))

// Reports a broken condition and returns flag from the calling function.
#define LIB_ASSERT_RETURN(cond, flag)                                                                                  \
    do {                                                                                                               \
        if (!LIB_ASSERT(cond))                                                                                         \
            return (flag);                                                                                             \
    } while (0)
