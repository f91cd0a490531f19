/*
 * Stuffs and unstuffs blocks in a single pass, straight from the input to the caller's buffer. The
 * encoder keeps a place free for each code byte and fills it in when the run ends; the decoder
 * checks each run against both buffers before copying it.
 */
#include "dante/DanteCobs.hpp"

size_t dante_cobsEncode(const uint8_t *in, size_t len, uint8_t *out, size_t cap) {
    if (out == nullptr || cap == 0 || (in == nullptr && len != 0))
        return 0;
    size_t codePos = 0; // where the code byte of the current run goes
    // Place 0 is kept for the first code byte: 11 00 22 becomes 02 11 02 22.
    size_t pos = 1;
    uint8_t code = 1;
    for (size_t i = 0; i < len; ++i) {
        if (in[i] == 0) {
            out[codePos] = code;
            codePos = pos++;
            code = 1;
        } else {
            if (pos >= cap)
                return 0;
            out[pos++] = in[i];
            if (++code == 0xFF) {
                out[codePos] = code;
                codePos = pos++;
                code = 1;
            }
        }
        // The place for the next code byte was taken without a check, so it is checked before the
        // next write to it.
        if (codePos >= cap)
            return 0;
    }
    out[codePos] = code;
    return pos;
}

long dante_cobsDecode(const uint8_t *in, size_t len, uint8_t *out, size_t cap) {
    if (in == nullptr || (out == nullptr && cap != 0))
        return -1;
    size_t pos = 0;
    size_t written = 0;
    while (pos < len) {
        const uint8_t code = in[pos++];
        if (code == 0)
            return -1;
        const size_t run = code - 1u;
        if (run > len - pos || run > cap - written)
            return -1;
        for (size_t i = 0; i < run; ++i) {
            if (in[pos] == 0)
                return -1;
            out[written++] = in[pos++];
        }
        // A run shorter than 254 stood before a zero byte, except at the end.
        if (code != 0xFF && pos < len) {
            if (written >= cap)
                return -1;
            out[written++] = 0;
        }
    }
    return static_cast<long>(written);
}
