#pragma once
// Helpers of the utilities tests: a recording logger and a private folder.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/Log.hpp"

namespace testsupport {

class RecordingLogger : public orvex::log::Logger {
public:
    RecordingLogger() : Logger(7, "", false) {}
    void print(const std::string &line, int level) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
        levels.push_back(level);
    }
    bool contains(const std::string &part) const {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<int> levels;
};

// Installs a recording logger for the life of the object.
struct LogCapture {
    LogCapture() { orvex::log::setLogger(&logger); }
    ~LogCapture() { orvex::log::setLogger(nullptr); }
    RecordingLogger logger;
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
