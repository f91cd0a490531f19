#pragma once
// Result flags of the libraries: 0 is success and each failure is one bit, so
// callers that collect several results combine them with OR.
#include <cstdint>

enum eErr_flag_e : uint32_t {
    eErr_flag_ok = 0,
    eErr_flag_error = 1,         // other error / property or command does not exist
    eErr_flag_unsupported = 2,   // operation or value type not supported
    eErr_flag_timeout = 4,       // IPC send not placed in time
    eErr_flag_invalid = 16,      // invalid argument, value out of limits, wrong path type (EINVAL)
    eErr_flag_notFound = 32,     // not found, nothing to do
    eErr_flag_access = 128,      // permission denied, access level too low (EPERM, EACCES)
    eErr_flag_unavailable = 256, // resource not available
    eErr_flag_full = 512,        // list, buffer or queue full
    eErr_flag_failed = 1024,     // operation failed, write incomplete
    eErr_flag_again = 4096,      // try again, still pending (EAGAIN)
    eErr_flag_length = 0x10000,  // bad length or index
};
