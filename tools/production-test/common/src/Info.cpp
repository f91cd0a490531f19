/*
 * Prints the build's version block to standard output and flushes it at once.
 */
#include "prodcommon/Info.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A fixed-size text field that need not end with a NUL.
std::string field(const char *text, size_t size) {
    // strnlen stops at the field's end, so a completely filled field is not read past its last
    // byte.
    return std::string(text, strnlen(text, size));
}

} // namespace

void info_printVersion(const info_prod_t &info) {
    std::printf("%d.%d.%d.%d_%x\n%s (%s)\n%s - %s UTC\n", info.prodVersion.major, info.prodVersion.minor,
                info.prodVersion.patch, info.prodVersion.build, info.gitVersion,
                field(info.productName, sizeof info.productName).c_str(),
                field(info.manufacturer, sizeof info.manufacturer).c_str(),
                field(info.buildTime.date, sizeof info.buildTime.date).c_str(),
                field(info.buildTime.time, sizeof info.buildTime.time).c_str());
    std::fflush(stdout);
}
