#pragma once
// Result flag words of the command library: the libraries' shared flags, plus
// the spellings the command code and its users have for two of them.

#include <utilities/ErrorFlags.hpp>

inline constexpr eErr_flag_e eErr_flag_notSupported = eErr_flag_unsupported;
inline constexpr eErr_flag_e eErr_flag_notAvailable = eErr_flag_unavailable;
