// The guards: sfdisk, mkfs, e2fsck, resize2fs, tune2fs, dd, mkdir and rm run
// for real only when every path they are given lies inside ORVEX_ROOT.
// dd writes as into a block device: never truncating its output, and
// refusing input longer than the output. A knob "<name>.status" in the
// command folder replaces the real program's exit status.
#include "StandinSupport.hpp"

#include <iostream>
#include <sys/stat.h>

namespace standin {

namespace {

std::optional<long long> sizeOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<long long>(st.st_size);
}

bool ddFits(const std::vector<std::string> &args) {
    std::optional<std::string> in, out;
    for (const std::string &arg : args) {
        if (arg.rfind("if=", 0) == 0)
            in = arg.substr(3);
        if (arg.rfind("of=", 0) == 0)
            out = arg.substr(3);
    }
    if (!in || !out) {
        std::cerr << "dd (stand-in): needs if= and of=\n";
        return false;
    }
    const auto inSize = sizeOf(*in), outSize = sizeOf(*out);
    if (!outSize) {
        std::cerr << "dd (stand-in): " << *out << ": No such device\n";
        return false;
    }
    if (!inSize || *inSize > *outSize) {
        std::cerr << "dd (stand-in): " << *out << ": No space left on device\n";
        return false;
    }
    return true;
}

} // namespace

int guard(const std::string &name, std::vector<std::string> args) {
    if (!pathsInsideRoot(name, args))
        return kRefused;
    if (name == "dd") {
        if (!ddFits(args))
            return 1;
        args.push_back("conv=notrunc");
    }
    const int status = runReal(name, args);
    if (const auto forced = knob(name + ".status"))
        return *forced;
    return status;
}

} // namespace standin
