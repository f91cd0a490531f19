#pragma once
// Consistent Overhead Byte Stuffing as the Dante module link uses it: the
// block is cut at its zero bytes, each run goes out as a code byte (run
// length + 1) and the run's bytes; a run of 254 non-zero bytes gets code 0xFF
// and is always followed by a new code byte; the last code byte is written
// when the input ends. The stuffed block holds no zero byte.
#include <cstddef>
#include <cstdint>

// Largest stuffed size of len input bytes.
constexpr size_t dante_cobsMaxEncoded(size_t len) {
    return len + len / 254 + 1;
}

// Stuffs len bytes of in into out (capacity cap). Returns the stuffed size,
// or 0 when out is too small (nothing meaningful is left in out then).
size_t dante_cobsEncode(const uint8_t *in, size_t len, uint8_t *out, size_t cap);

// Unstuffs a block (without its delimiters) into out (capacity cap).
// Returns the decoded size, or -1 when a code byte points past the block, the
// block holds a zero byte, or the output would exceed cap.
long dante_cobsDecode(const uint8_t *in, size_t len, uint8_t *out, size_t cap);
