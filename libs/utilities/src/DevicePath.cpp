#include "utilities/DevicePath.hpp"

#include <cstdlib>

namespace orvex {

std::string rootFolder() {
    const char *env = std::getenv("ORVEX_ROOT");
    std::string root = env ? env : "";
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

std::string devicePath(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return std::string(path);
    return rootFolder() + std::string(path);
}

} // namespace orvex
