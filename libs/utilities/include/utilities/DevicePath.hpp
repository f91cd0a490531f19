#pragma once
// Every absolute device path (/mnt/settings, /var/run, /dev, /sys, ...) is
// opened through devicePath(), which places it below the root folder named by
// the environment variable ORVEX_ROOT. On the device ORVEX_ROOT is unset and
// paths stay as they are; on a PC each run and each test has its own root.
#include <string>
#include <string_view>

namespace orvex {

// The root folder: ORVEX_ROOT without trailing slashes, "" when unset, empty or "/".
std::string rootFolder();

// An absolute device path below the root folder. Relative paths, and paths
// already below the root folder, are returned unchanged, so a path may be
// resolved more than once.
std::string devicePath(std::string_view path);

} // namespace orvex
