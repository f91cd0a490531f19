#pragma once
// errno to result flag mapping and small file-system queries.
#include <cstdint>
#include <string_view>

#include "utilities/ErrorFlags.hpp"

// Maps the current errno to a result flag: 0 -> 0, EPERM/EACCES -> 128,
// EAGAIN -> 4096, EINVAL -> 16, anything else -> 1. Unless errno is 0 it
// logs "errno: [%d] %s" at error level.
uint32_t utils_errnoToFlag();

// utils_errnoToFlag() for a negative system-call result, 0 otherwise.
uint32_t utils_checkErrno(int result);

// The same mapping for an error number, without a log line.
uint32_t utils_errorToFlag(int error);

// Whether the path exists (false for an empty text).
bool utils_fileExists(std::string_view path);
