#pragma once
// One private root folder (ORVEX_ROOT) for the whole test program, with the
// root file-system release 1.0.0, and fresh folders inside it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace monitortest {

inline const std::string &testRoot() {
    static const std::string root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex-monitor-test-XXXXXX").string();
        std::string path = mkdtemp(pattern.data());
        std::filesystem::create_directories(path + "/etc");
        std::ofstream(path + "/etc/fs-release") << "1.0.0\n";
        setenv("ORVEX_ROOT", path.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(getenv("ORVEX_ROOT"), ec);
        });
        return path;
    }();
    return root;
}

// A new empty folder below the root, named after the running test.
inline std::string freshFolder(const std::string &name) {
    const std::string path = testRoot() + "/" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

inline void writeFile(const std::string &path, const std::string &content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace monitortest
