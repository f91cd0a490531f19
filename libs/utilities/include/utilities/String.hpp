#pragma once
// Bounded string helpers of the library code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Copies at most 99 characters of src and a NUL into dst (which holds 100
// bytes); returns dst. Overlapping buffers are reported through the
// assertion report and still copied correctly.
char *lib_strCopy(char *dst, const char *src);

// Copies at most size - 1 characters of src into dst and always terminates
// it (size 0 writes nothing); returns dst.
char *lib_strCopy(char *dst, const char *src, size_t size);

// Decimal value of the leading digits of text; empty when there are none or
// the value does not fit 64 bits.
std::optional<uint64_t> str_toU64(std::string_view text);
