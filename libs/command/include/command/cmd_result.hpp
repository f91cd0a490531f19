#pragma once
// Result flag words of the command library. 0 is success; every failure is one
// bit so that callers collecting results of several steps can OR them.

#include <cstdint>

enum eErr_flag_e : uint32_t {
    eErr_flag_ok = 0,
    eErr_flag_error = 1,          // property or command does not exist / other error
    eErr_flag_notSupported = 2,   // operation or value type not supported
    eErr_flag_timeout = 4,        // IPC send not placed in time
    eErr_flag_invalid = 16,       // invalid value or limit violated
    eErr_flag_notFound = 32,      // not found, or nothing to answer
    eErr_flag_access = 128,       // access level too low
    eErr_flag_notAvailable = 256, // resource not available
    eErr_flag_full = 512,         // list, buffer or queue full
    eErr_flag_failed = 1024,      // operation failed
    eErr_flag_again = 4096,       // would block
    eErr_flag_length = 0x10000,   // malformed parameter length or array bound
};
