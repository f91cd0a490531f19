// fw_printenv -n <name> and fw_setenv <name> <value> over the boot
// environment file /etc/fw_env.txt below the root: key=value lines.
#include "StandinSupport.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace standin {

namespace {

std::string envFile() {
    return root() + "/etc/fw_env.txt";
}

} // namespace

int fwPrintenv(const std::vector<std::string> &args) {
    if (args.size() != 2 || args[0] != "-n")
        return 1;
    std::istringstream in(slurp(envFile()));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        // Splits at the first "=", so a value may hold further ones. The length test demands the
        // full name, and the first matching line wins.
        if (eq != std::string::npos && line.compare(0, eq, args[1]) == 0 && eq == args[1].size()) {
            std::cout << line.substr(eq + 1) << "\n";
            return 0;
        }
    }
    std::cerr << "## Error: \"" << args[1] << "\" not defined\n";
    return 1;
}

int fwSetenv(const std::vector<std::string> &args) {
    // A name holding "=" could never be found again, as reading cuts the line at the first one.
    if (args.size() != 2 || args[0].find('=') != std::string::npos || args[0].empty())
        return 1;
    std::istringstream in(slurp(envFile()));
    std::string out;
    // Drops every old line of this name, so duplicates collapse into the one line appended at the
    // end. An empty value is kept as "name=".
    for (std::string line; std::getline(in, line);)
        if (line.rfind(args[0] + "=", 0) != 0)
            out += line + "\n";
    out += args[0] + "=" + args[1] + "\n";
    const std::string temporary = envFile() + ".new";
    std::ofstream(temporary, std::ios::trunc) << out;
    // The rename swaps the finished file in as one step, so a reader sees either the old
    // environment or the new one.
    return std::rename(temporary.c_str(), envFile().c_str()) == 0 ? 0 : 1;
}

} // namespace standin
