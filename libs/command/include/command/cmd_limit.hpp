#pragma once
// Limit records and the checks (refuse with 16 and a log line) and clamps
// (move the value into the limit) that the set paths apply field by field.

#include <command/cmd_result.hpp>

#include <cstdint>

// Limit of one integer field. Range: max, min, step. Selection: max is the
// number of options and pOptions points at them (32-bit values, read as signed
// or unsigned by the check that is called).
struct cmd_limitNumber_t {
    uint32_t isSelection; // 1 selection, anything else range
    uint32_t max;
    uint32_t min;
    uint32_t step;
    const void *pOptions;
};

constexpr cmd_limitNumber_t cmd_limitRangeSigned(int32_t min, int32_t max, uint32_t step) {
    return {0, static_cast<uint32_t>(max), static_cast<uint32_t>(min), step, nullptr};
}
constexpr cmd_limitNumber_t cmd_limitRangeUnsigned(uint32_t min, uint32_t max, uint32_t step) {
    return {0, max, min, step, nullptr};
}
constexpr cmd_limitNumber_t cmd_limitSelectionSigned(const int32_t *pOptions, uint32_t count) {
    return {1, count, 0, 0, pOptions};
}
constexpr cmd_limitNumber_t cmd_limitSelectionUnsigned(const uint32_t *pOptions, uint32_t count) {
    return {1, count, 0, 0, pOptions};
}

struct cmd_limitBool_t {
    uint32_t allowTrue;
    uint32_t allowFalse;
};

struct cmd_limitArray_t {
    uint32_t maxCount;
    uint32_t minCount;
};

// Limit of a text field. Length: maxLength, minLength. Selection: maxLength is
// the number of options and pOptions points at the option texts.
struct cmd_limitString_t {
    uint32_t isSelection;
    uint32_t maxLength;
    uint32_t minLength;
    const char *const *pOptions;
};

constexpr cmd_limitString_t cmd_limitStringLength(uint32_t minLength, uint32_t maxLength) {
    return {0, maxLength, minLength, nullptr};
}
constexpr cmd_limitString_t cmd_limitStringSelection(const char *const *pOptions, uint32_t count) {
    return {1, count, 0, pOptions};
}

// A range that can change at run time, kept beside a property in the store.
struct cmd_limitDynamic_t {
    uint8_t enabled;
    int32_t max;
    int32_t min;
};

uint32_t cmd_limitCheckUnsigned(uint32_t value, const cmd_limitNumber_t *pLimit);
uint32_t cmd_limitCheckSigned(int32_t value, const cmd_limitNumber_t *pLimit);
uint32_t cmd_limitCheckBoolean(uint32_t value, const cmd_limitBool_t *pLimit);
uint32_t cmd_limitCheckArraySize(uint32_t count, const cmd_limitArray_t *pLimit);
uint32_t cmd_limitCheckDynamic(const cmd_limitDynamic_t *pDynamic, const cmd_limitNumber_t *pLimit, int32_t value);
uint32_t cmd_limitCheckString(const char *pStr, const cmd_limitString_t *pLimit);

uint32_t cmd_limitClampUnsigned(uint32_t value, const cmd_limitNumber_t *pLimit);
int32_t cmd_limitClampSigned(int32_t value, const cmd_limitNumber_t *pLimit);
int32_t cmd_limitClampToRange(int32_t value, int32_t min, int32_t max, int32_t step);
uint32_t cmd_limitClampBoolean(uint32_t value, const cmd_limitBool_t *pLimit);
// Changes the text in place; the buffer holds at least maxLength + 1 bytes.
void cmd_limitMatchString(char *pStr, const cmd_limitString_t *pLimit);
