#pragma once
// The coloured labels of the check lines.
inline constexpr const char *kLabelPass = "\033[42;30mPASS\033[0m: ";
inline constexpr const char *kLabelFail = "\033[97;101mFAIL\033[0m: ";
inline constexpr const char *kLabelWarn = "\033[103;30mWARN";
