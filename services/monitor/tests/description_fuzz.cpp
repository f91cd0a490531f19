// Parses arbitrary descriptions; every file the parser accepts must stay
// below the root folder and its download inside the download folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Update.hpp"
#include "utilities/DevicePath.hpp"

// Hands each input to Update::parse as the description text and checks the paths of the files it
// yields. A rejected input returns 0 at once, while a path that breaks a check aborts, which the
// fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool rooted = [] {
        setenv("ORVEX_ROOT", "/nonexistent-fuzz-root", 1);
        return true;
    }();
    (void)rooted;
    const std::string folder = "/nonexistent-fuzz-root/mnt/data/updates/auto";
    monitor::Update update(Path(folder, Path::type_e::dir), nullptr, "");
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (update.parse(text, "https://server/dir/update.json") != 0)
        return 0;
    for (const monitor::UpdateFile &file : update.m_files) {
        if (file.download.str() != folder + "/" + file.fileName)
            std::abort();
        // rfind with position 0 matches only at the very start, and the trailing slash keeps a
        // sibling such as /nonexistent-fuzz-root2/a from passing.
        if (file.target.str().rfind("/nonexistent-fuzz-root/", 0) != 0 ||
            file.target.str().find("/../") != std::string::npos)
            std::abort();
        if (file.hasLink() && file.link.str().rfind("/nonexistent-fuzz-root/", 0) != 0)
            std::abort();
    }
    return 0;
}
