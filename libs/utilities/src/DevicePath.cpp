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
    const std::string root = rootFolder();
    // Already below the root (a path that went through here before, such as
    // the pid-file paths of the configuration): resolving again changes nothing.
    if (!root.empty() && path.substr(0, root.size()) == root &&
        (path.size() == root.size() || path[root.size()] == '/'))
        return std::string(path);
    return root + std::string(path);
}

} // namespace orvex
