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

// ---- bundles: the limits of a record value, member by member -----------------

struct tcmd_priority_t;
struct tcmd_agcNg_t;
struct tcmd_filter_t;
struct tcmd_limitsRangeSigned_t;

// The boolean limits of the leading boolean members, then one number limit
// per further member, in tag order.
struct tlim_priority_t {
    tlim_bool_t enable;
    tlim_number_t number[6];
};
struct tlim_agcNg_t {
    tlim_bool_t enable[2];
    tlim_number_t number[7];
};
struct tlim_filter_t {
    tlim_bool_t enable;
    tlim_number_t number[6];
};

// Force every member into its limit (signed or unsigned as the member is
// limited; 8- and 16-bit members read with their sign or zero-extended and
// stored back at their width). 0.
uint32_t tlim_clampPriority(tcmd_priority_t *pValue, const tlim_priority_t *pBundle);
uint32_t tlim_clampAgcNg(tcmd_agcNg_t *pValue, const tlim_agcNg_t *pBundle);
uint32_t tlim_clampFilter(tcmd_filter_t *pValue, const tlim_filter_t *pBundle);

// A run-time range (LIMITS_RANGE_SIGNED value) with the static limit's step:
// 0 when the range is off, else the strict check of the range. 0 or 16.
uint32_t tlim_checkRangeRecord(const tcmd_limitsRangeSigned_t *pRange, const tlim_number_t *pLimit, int32_t value);
