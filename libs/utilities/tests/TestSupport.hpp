#pragma once
// Helpers of the utilities tests: a recording logger and a private folder.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/Log.hpp"
#include "log/testing/LogCapture.hpp"

namespace testsupport {

// Installs a capturing logger for the life of the object.
struct LogCapture {
    orvex::log::testing::LogCapture logger;
};

// A fresh folder removed at the end.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex-utilities-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    std::string path;
};

} // namespace testsupport
