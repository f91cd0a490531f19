// Fuzz target: any bytes as the running-release and offered-update files
// (split at the input's first byte), read by the update watch's pass below a
// private root. The lines always end within their 100 bytes, and the flag
// follows the rule: set exactly when both lines are non-empty and differ.
#include "testapp/tmon_update.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Root {
    Root() {
        char pattern[] = "/tmp/tmon-fuzz-XXXXXX";
        path = ::mkdtemp(pattern);
        ::setenv("ORVEX_ROOT", path.c_str(), 1);
        std::filesystem::create_directories(path + "/var/volatile");
        tmon_fillUpdate(&record);
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
    tmon_update_t record{};
};

void put(const std::string &path, const uint8_t *data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Root root;
    if (size == 0)
        return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    put(root.path + "/var/volatile/orvex-release", data + 1, split);
    put(root.path + "/var/volatile/orvex-updates", data + 1 + split, size - 1 - split);
    (void)tmon_updatePass(&root.record);
    const tmon_update_t &r = root.record;
    if (std::memchr(r.release, 0, TMON_LINE_SIZE) == nullptr || std::memchr(r.offered, 0, TMON_LINE_SIZE) == nullptr)
        std::abort();
    if (std::strpbrk(r.release, "\r\n") != nullptr || std::strpbrk(r.offered, "\r\n") != nullptr)
        std::abort();
    const bool differ = r.release[0] != '\0' && r.offered[0] != '\0' && std::strcmp(r.release, r.offered) != 0;
    if (!differ && r.offeredFlag != 0)
        std::abort();
    if (differ && r.offeredFlag != 1)
        std::abort();
    return 0;
}
