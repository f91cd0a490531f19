// recovery-standin: the system programs vorn-recovery runs, for a run on a
// PC (make run APP=vorn-recovery, the end-to-end tests). Linked into the
// command folder under each program's name; every call is logged, and
// nothing outside ORVEX_ROOT is touched.
#include "StandinSupport.hpp"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    const std::vector<std::string> args(argv + 1, argv + argc);
    standin::logCall(name, args);
    if (standin::root().empty()) {
        std::cerr << name << " (stand-in): ORVEX_ROOT is not set\n";
        return standin::kRefused;
    }
    for (const char *guarded : {"sfdisk", "mkfs", "e2fsck", "resize2fs", "tune2fs", "dd", "mkdir", "rm"})
        if (name == guarded)
            return standin::guard(name, args);
    if (name == "partprobe")
        return standin::partprobe(args);
    if (name == "flashcp")
        return standin::flashcp(args);
    if (name == "fw_printenv")
        return standin::fwPrintenv(args);
    if (name == "fw_setenv")
        return standin::fwSetenv(args);
    if (name == "i2cget")
        return standin::i2cget(args);
    if (name == "i2cset")
        return standin::i2cset(args);
    if (name == "mount")
        return standin::mount(args);
    if (name == "umount")
        return standin::umount(args);
    std::cerr << name << " (stand-in): unknown program\n";
    return 127;
}
