#pragma once
// The golden copies of the configuration files the system functions write
// (golden/ beside the tests; ORVEX_SYSTEM_GOLDEN names the folder).
#include <fstream>
#include <sstream>
#include <string>

namespace systest {

// The text of golden/<name>; empty when it is missing.
inline std::string golden(const std::string &name) {
    std::ifstream in(std::string(ORVEX_SYSTEM_GOLDEN) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace systest
