// flashcp <file> /dev/mtdN: copies the file into the partition's file,
// refusing a file larger than the size /proc/mtd gives the partition.
#include "StandinSupport.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace standin {

int flashcp(const std::vector<std::string> &args) {
    if (args.size() != 2 || !pathsInsideRoot("flashcp", args))
        return kRefused;
    const std::string prefix = root() + "/dev/mtd";
    // Leaves the text after the prefix: "/dev/mtd3" below the root gives "3". Something like
    // "/dev/mtdblock3" gives "block3", which the digit test then refuses.
    const std::string number = args[1].rfind(prefix, 0) == 0 ? args[1].substr(prefix.size()) : "";
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos) {
        std::cerr << "flashcp (stand-in): " << args[1] << " is no MTD device\n";
        return 1;
    }
    // "mtdN: <size> <erase size> "<name>"" in the root's /proc/mtd.
    std::istringstream table(slurp(root() + "/proc/mtd"));
    std::string sizeText;
    // The colon in the match keeps mtd1 from taking the line of mtd10. For number "3" the size
    // starts at 1 + 5 = 6, just past "mtd3: ", and runs to the next space.
    for (std::string line; std::getline(table, line);)
        if (line.rfind("mtd" + number + ": ", 0) == 0)
            sizeText = line.substr(number.size() + 5, line.find(' ', number.size() + 5) - (number.size() + 5));
    // The partition's file must exist already, because opening it for writing below would
    // otherwise create it.
    if (sizeText.empty() || !fs::exists(args[1])) {
        std::cerr << "flashcp (stand-in): " << args[1] << ": no such partition\n";
        return 1;
    }
    // The table gives sizes in hex without a prefix: 00100000 is 1048576 bytes.
    const unsigned long long size = std::stoull(sizeText, nullptr, 16);
    std::error_code ec;
    const auto length = fs::file_size(args[0], ec);
    if (ec) {
        std::cerr << "flashcp (stand-in): " << args[0] << ": cannot read\n";
        return 1;
    }
    if (length > size) {
        std::cerr << "flashcp (stand-in): " << args[0] << " does not fit " << args[1] << "\n";
        return 1;
    }
    // Truncating leaves the file as long as the image, not as long as the partition.
    std::ofstream(args[1], std::ios::binary | std::ios::trunc) << slurp(args[0]);
    return 0;
}

} // namespace standin
