// Checks (refuse with 16 and an error line) and clamps (move into the limit)
// of the limit records. The common path of a valid value allocates nothing;
// only the refusal of a selection builds the option list text.

#include <command/cmd_limit.hpp>

#include "cmd_assert.hpp"

#include <log/Log.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Writes options as "[ a, b, ... ]", each right-aligned to the widest option
// of its column, `perLine` options to a line ("\n " after each full line).
std::string optionList(const std::vector<std::string> &texts, size_t perLine) {
    // Each column takes the width of its widest text, so perLine must not be zero. With perLine 2
    // the texts 5, 100 and 7 give widths 1 and 3.
    std::vector<size_t> widths(perLine, 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        widths[i % perLine] = std::max(widths[i % perLine], texts[i].size());
    }
    std::string out = "[";
    // Two options 1 and 10 give "[ 1, 10 ]" and an empty list gives "[]". A full line is broken
    // even after the last option, which puts the closing bracket on a line of its own.
    for (size_t i = 0; i < texts.size(); ++i) {
        out += ' ';
        out.append(widths[i % perLine] - texts[i].size(), ' ');
        out += texts[i];
        out += (i + 1 == texts.size()) ? ' ' : ',';
        if (i % perLine == perLine - 1) {
            out += "\n ";
        }
    }
    out += ']';
    return out;
}

template <typename T> std::string numberOptions(const T *pOptions, uint32_t count) {
    std::vector<std::string> texts;
    texts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        texts.push_back(std::to_string(pOptions[i]));
    }
    return optionList(texts, 8);
}

uint32_t stepOf(uint32_t step) {
    // Zero means no step; one takes its place because the callers divide by the result.
    return step == 0 ? 1 : step;
}

// Rounds down to a multiple of step, towards minus infinity.
int64_t floorToStep(int64_t v, int64_t step) {
    // Division truncates towards zero, so a negative value off the step needs one more step down:
    // -7 with step 5 gives q = -1, then -2, and the result is -10. A value on the step, such as
    // -10, is kept.
    int64_t q = v / step;
    if (v % step != 0 && v < 0) {
        --q;
    }
    return q * step;
}

int32_t clampSignedRange(int32_t value, int32_t min, int32_t max, int64_t step) {
    // Value and bounds are all floored before they are compared, so the result lies on the step:
    // with step 5, the value 99 and the maximum 27 give 25. The arithmetic is 64 bits wide because
    // a record's step is unsigned and may not fit int32_t.
    const int64_t rv = floorToStep(value, step);
    const int64_t rmin = floorToStep(min, step);
    const int64_t rmax = floorToStep(max, step);
    return static_cast<int32_t>(rmin > rv ? rmin : std::min(rmax, rv));
}

// Nearest option; the distance is |option - value| of the 32-bit signed
// difference, compared unsigned; the earlier option wins a tie.
uint32_t nearestOption(uint32_t value, const uint32_t *pOptions, uint32_t count) {
    // The value itself is the answer when there are no options.
    uint32_t best = value;
    uint32_t bestDist = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The subtraction wraps modulo 2^32, so signed values can be passed as their bit pattern:
        // for -3 with the options -5 and 0 the distances are 2 and 3, and -5 is chosen.
        const int32_t diff = static_cast<int32_t>(pOptions[i] - value);
        const uint32_t dist = diff < 0 ? 0u - static_cast<uint32_t>(diff) : static_cast<uint32_t>(diff);
        // The first option is taken whatever its distance, since the zero in bestDist is only a
        // start value. For 10 with the options 5 and 15 both distances are 5, and the strict
        // comparison keeps 5.
        if (i == 0 || dist < bestDist) {
            best = pOptions[i];
            bestDist = dist;
        }
    }
    return best;
}

} // namespace

namespace {

// The log texts of a refused number, per signedness.
template <typename T> struct NumberTexts;
template <> struct NumberTexts<uint32_t> {
    static constexpr const char *notAnOption = "number %u not valid, options:\n %s";
    static constexpr const char *below = "invalid number: %u < %u";
    static constexpr const char *above = "invalid number: %u > %u";
    static constexpr const char *offStep = "invalid number: %u should be a multiple of %u";
};
template <> struct NumberTexts<int32_t> {
    static constexpr const char *notAnOption = "number %d not valid, options:\n%s";
    static constexpr const char *below = "invalid number: %d < %d";
    static constexpr const char *above = "invalid number: %d > %d";
    static constexpr const char *offStep = "invalid number: %d should be a multiple of %u";
};

// The check of a number against a selection or a range with its step; the
// limit's words are read as T. A negative value is on its step when its
// magnitude is.
template <typename T> uint32_t checkNumber(T value, const cmd_limitNumber_t *pLimit) {
    using Texts = NumberTexts<T>;
    if (!CMD_REQUIRE(pLimit != nullptr, "pLimit != PNULL")) {
        return eErr_flag_invalid;
    }
    // In a selection max is the number of options behind pOptions, and min and step play no part.
    if (pLimit->isSelection == 1) {
        const T *pOptions = static_cast<const T *>(pLimit->pOptions);
        // A null array passes only with a count of zero; the value is then refused as matching no
        // option.
        if (!CMD_REQUIRE(pOptions != nullptr || pLimit->max == 0, "pArr != PNULL")) {
            return eErr_flag_invalid;
        }
        for (uint32_t i = 0; i < pLimit->max; ++i) {
            if (pOptions[i] == value) {
                return eErr_flag_ok;
            }
        }
        log_error(Texts::notAnOption, value, numberOptions(pOptions, pLimit->max).c_str());
        return eErr_flag_invalid;
    }
    // The cast decides what the bounds mean: the word 0xFFFFFFFE is -2 as int32_t but 4294967294
    // as uint32_t. Both bounds are inclusive.
    const T min = static_cast<T>(pLimit->min);
    const T max = static_cast<T>(pLimit->max);
    if (value < min) {
        log_error(Texts::below, value, min);
        return eErr_flag_invalid;
    }
    if (value > max) {
        log_error(Texts::above, value, max);
        return eErr_flag_invalid;
    }
    uint64_t magnitude = static_cast<uint64_t>(value);
    // The magnitude is formed in 64 bits so that the smallest int32_t can be negated. Steps count
    // from zero, not from min: with min 1 and step 5 the value 5 passes and 6 does not.
    if constexpr (std::is_signed_v<T>) {
        magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : magnitude;
    }
    if (magnitude % stepOf(pLimit->step) != 0) {
        log_error(Texts::offStep, value, pLimit->step);
        return eErr_flag_invalid;
    }
    return eErr_flag_ok;
}

} // namespace

uint32_t cmd_limitCheckUnsigned(uint32_t value, const cmd_limitNumber_t *pLimit) {
    return checkNumber(value, pLimit);
}

uint32_t cmd_limitCheckSigned(int32_t value, const cmd_limitNumber_t *pLimit) {
    return checkNumber(value, pLimit);
}

uint32_t cmd_limitCheckBoolean(uint32_t value, const cmd_limitBool_t *pLimit) {
    if (!CMD_REQUIRE(pLimit != nullptr, "pLimit != PNULL")) {
        return eErr_flag_invalid;
    }
    if (value == 0) {
        if (pLimit->allowFalse) {
            return eErr_flag_ok;
        }
        log_error("boolean cannot be changed to %s", "false");
        return eErr_flag_invalid;
    }
    // Only 0 and 1 can pass: a value such as 2 is refused even where true is allowed, while
    // cmd_limitClampBoolean would turn it into 1.
    if (value == 1 && pLimit->allowTrue) {
        return eErr_flag_ok;
    }
    log_error("boolean cannot be changed to %s", "true");
    return eErr_flag_invalid;
}

uint32_t cmd_limitCheckArraySize(uint32_t count, const cmd_limitArray_t *pLimit) {
    if (!CMD_REQUIRE(pLimit != nullptr, "pLimit != PNULL")) {
        return eErr_flag_invalid;
    }
    // Both limits are inclusive, so a count equal to minCount or maxCount passes.
    if (count < pLimit->minCount) {
        log_error("too few elements in array: %u, minimum: %u", count, pLimit->minCount);
        return eErr_flag_invalid;
    }
    if (count > pLimit->maxCount) {
        log_error("too many elements in array: %u, maximum: %u", count, pLimit->maxCount);
        return eErr_flag_invalid;
    }
    return eErr_flag_ok;
}

uint32_t cmd_limitCheckDynamic(const cmd_limitDynamic_t *pDynamic, const cmd_limitNumber_t *pLimit, int32_t value) {
    if (!CMD_REQUIRE(pDynamic != nullptr, "pDynamic != PNULL")) {
        return eErr_flag_invalid;
    }
    // The fixed limit is checked even when the dynamic one is enabled, and its result is kept. The
    // dynamic range can therefore only narrow what pLimit allows, and a value outside both gets an
    // error line for each.
    uint32_t res = cmd_limitCheckSigned(value, pLimit);
    if (!pDynamic->enabled) {
        return res;
    }
    if (value < pDynamic->min) {
        log_error("invalid number: %d < %d", value, pDynamic->min);
        res |= eErr_flag_invalid;
    } else if (value > pDynamic->max) {
        log_error("invalid number: %d > %d", value, pDynamic->max);
        res |= eErr_flag_invalid;
    }
    return res;
}

uint32_t cmd_limitCheckString(const char *pStr, const cmd_limitString_t *pLimit) {
    if (!CMD_REQUIRE(pStr != nullptr, "pStr != PNULL") || !CMD_REQUIRE(pLimit != nullptr, "pLimit != PNULL")) {
        return eErr_flag_invalid;
    }
    // In a selection maxLength is the number of options, not a length, and minLength is not looked
    // at.
    if (pLimit->isSelection == 1) {
        if (!CMD_REQUIRE(pLimit->pOptions != nullptr || pLimit->maxLength == 0, "pArr != PNULL")) {
            return eErr_flag_invalid;
        }
        for (uint32_t i = 0; i < pLimit->maxLength; ++i) {
            if (std::strcmp(pLimit->pOptions[i], pStr) == 0) {
                return eErr_flag_ok;
            }
        }
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < pLimit->maxLength; ++i) {
            texts.push_back(std::string("\"") + pLimit->pOptions[i] + "\"");
        }
        log_error("String \"%s\" not valid, options:\n%s", pStr, optionList(texts, 4).c_str());
        return eErr_flag_invalid;
    }
    // One character more than allowed is enough to tell a text that fits from a longer one: with
    // maxLength 4, "abcd" gives 4 and passes, while "abcdefgh" gives 5 and is refused.
    const size_t len = strnlen(pStr, static_cast<size_t>(pLimit->maxLength) + 1);
    if (len > pLimit->maxLength) {
        log_error("string \"%s\" too long, maximum length: %u", pStr, pLimit->maxLength);
        return eErr_flag_invalid;
    }
    if (len < pLimit->minLength) {
        log_error("string \"%s\" too short, minimum length: %u", pStr, pLimit->minLength);
        return eErr_flag_invalid;
    }
    return eErr_flag_ok;
}

uint32_t cmd_limitClampUnsigned(uint32_t value, const cmd_limitNumber_t *pLimit) {
    if (!CMD_REQUIRE(pLimit != nullptr, "pLimit != PNULL")) {
        return value;
    }
    if (pLimit->isSelection != 0) {
        const uint32_t *pOptions = static_cast<const uint32_t *>(pLimit->pOptions);
        if (!CMD_REQUIRE(pOptions != nullptr || pLimit->max == 0, "pArr != PNULL")) {
            return value;
        }
        return nearestOption(value, pOptions, pLimit->max);
    }
    const uint32_t step = stepOf(pLimit->step);
    // Unsigned division already rounds down, so floorToStep is not needed: with min 10, max 27 and
    // step 5, the value 17 becomes 15, 99 becomes 25 and 3 becomes 10.
    const uint32_t rv = value / step * step;
    const uint32_t rmin = pLimit->min / step * step;
    const uint32_t rmax = pLimit->max / step * step;
    return rmin > rv ? rmin : std::min(rmax, rv);
}

int32_t cmd_limitClampSigned(int32_t value, const cmd_limitNumber_t *pLimit) {
    if (!CMD_REQUIRE(pLimit != nullptr, "pLimit != PNULL")) {
        return value;
    }
    if (pLimit->isSelection != 0) {
        // The options are read as unsigned words because nearestOption works on wrapped
        // differences; the cast of its result restores the sign.
        const uint32_t *pOptions = static_cast<const uint32_t *>(pLimit->pOptions);
        if (!CMD_REQUIRE(pOptions != nullptr || pLimit->max == 0, "pArr != PNULL")) {
            return value;
        }
        return static_cast<int32_t>(nearestOption(static_cast<uint32_t>(value), pOptions, pLimit->max));
    }
    return clampSignedRange(value, static_cast<int32_t>(pLimit->min), static_cast<int32_t>(pLimit->max),
                            stepOf(pLimit->step));
}

int32_t cmd_limitClampToRange(int32_t value, int32_t min, int32_t max, int32_t step) {
    // A step of zero or less counts as one, so floorToStep gets a positive divisor.
    return clampSignedRange(value, min, max, step <= 0 ? 1 : step);
}

uint32_t cmd_limitClampBoolean(uint32_t value, const cmd_limitBool_t *pLimit) {
    if (!CMD_REQUIRE(pLimit != nullptr, "pLimit != PNULL")) {
        return value != 0 ? 1 : 0;
    }
    // Where neither value is allowed the result is 1, because this test comes first.
    if (!pLimit->allowFalse) {
        return 1;
    }
    if (!pLimit->allowTrue) {
        return 0;
    }
    return value != 0 ? 1 : 0;
}

void cmd_limitMatchString(char *pStr, const cmd_limitString_t *pLimit) {
    if (!CMD_REQUIRE(pStr != nullptr, "pStr != PNULL") || !CMD_REQUIRE(pLimit != nullptr, "pLimit != PNULL")) {
        return;
    }
    if (pLimit->isSelection != 1) {
        // The text is changed in place, so the buffer must hold maxLength and minLength characters
        // plus a terminator. A text of maxLength or more is cut there; a short one is padded, so
        // "ab" with minLength 4 gains two blanks.
        const size_t len = strnlen(pStr, pLimit->maxLength);
        if (len >= pLimit->maxLength) {
            pStr[pLimit->maxLength] = '\0';
        } else if (len < pLimit->minLength) {
            std::memset(pStr + len, ' ', pLimit->minLength - len);
            pStr[pLimit->minLength] = '\0';
        }
        return;
    }
    if (!CMD_REQUIRE(pLimit->pOptions != nullptr, "pArr != PNULL") || pLimit->maxLength == 0) {
        return;
    }
    // An exact match must be found first, because the scoring below ignores the first character:
    // for "bcd" the options "acd" and "bcd" score the same, and the earlier "acd" would replace a
    // valid text.
    for (uint32_t i = 0; i < pLimit->maxLength; ++i) {
        if (std::strcmp(pLimit->pOptions[i], pStr) == 0) {
            return;
        }
    }
    // Prefer the option that agrees with the text furthest along, counted from
    // the second character; the first option when none agrees beyond it.
    const size_t textLen = std::strlen(pStr);
    uint32_t best = 0;
    size_t bestPos = 0;
    for (uint32_t i = 0; i < pLimit->maxLength; ++i) {
        const char *pOpt = pLimit->pOptions[i];
        const size_t optLen = std::strlen(pOpt);
        // Starting at 1 lets the first option beat bestPos 0 even for an empty text. For "fast"
        // the option "slow" stays at 1 and "last" reaches 4, so "last" is chosen.
        size_t pos = 1;
        while (pos < textLen && pos < optLen && pStr[pos] == pOpt[pos]) {
            ++pos;
        }
        if (pos > bestPos) {
            best = i;
            bestPos = pos;
        }
    }
    // The whole option is copied, so pStr needs room for the longest option and its terminator.
    std::strcpy(pStr, pLimit->pOptions[best]);
}
