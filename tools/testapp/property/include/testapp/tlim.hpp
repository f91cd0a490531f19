#pragma once
// The test applications' limit names over the command library's limits (the
// same checks and clamps: refuse with 16 and a log line, or move the value
// into its limit).

#include <command/cmd_limit.hpp>

#include <cstdint>

// A number's limit as the older tables hold it: the library's limit and a
// second word that no limit operation reads.
struct tlim_number_t {
    cmd_limitNumber_t limit;
    uint32_t unread;
};
using tlim_string_t = cmd_limitString_t;
using tlim_bool_t = cmd_limitBool_t;

inline uint32_t tlim_checkSigned(int32_t value, const tlim_number_t *pLimit) {
    return cmd_limitCheckSigned(value, &pLimit->limit);
}
inline uint32_t tlim_checkUnsigned(uint32_t value, const tlim_number_t *pLimit) {
    return cmd_limitCheckUnsigned(value, &pLimit->limit);
}
inline int32_t tlim_clampSigned(int32_t value, const tlim_number_t *pLimit) {
    return cmd_limitClampSigned(value, &pLimit->limit);
}
inline uint32_t tlim_clampUnsigned(uint32_t value, const tlim_number_t *pLimit) {
    return cmd_limitClampUnsigned(value, &pLimit->limit);
}
inline uint32_t tlim_checkString(const char *pText, const tlim_string_t *pLimit) {
    return cmd_limitCheckString(pText, pLimit);
}
// Changes the text in place; the buffer holds at least maxLength + 1 bytes.
inline void tlim_clampString(char *pText, const tlim_string_t *pLimit) {
    cmd_limitMatchString(pText, pLimit);
}
inline uint32_t tlim_checkBool(uint32_t value, const tlim_bool_t *pLimit) {
    return cmd_limitCheckBoolean(value, pLimit);
}
inline uint32_t tlim_clampBool(uint32_t value, const tlim_bool_t *pLimit) {
    return cmd_limitClampBoolean(value, pLimit);
}
