// Version texts of the versions and update pages.
#include "gui/device_pages.hpp"

#include "utilities/DevicePath.hpp"
#include "utilities/Monitor.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

// Longest text a version line takes from a file: enough for any version,
// bounded so a huge file costs nothing.
constexpr size_t kMaxFileText = 4096;
constexpr size_t kMaxReleaseText = 99;

// Guards both texts below. An empty optional means not read yet, which differs from read and found
// empty.
std::mutex g_onceMutex;
std::optional<std::string> g_fileSystem;
std::optional<std::string> g_release;

// A file that cannot be opened gives an empty string. A short file ends the read early, and gcount
// then gives the true length: 12 bytes in the file give a text of 12.
std::string readBounded(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(kMaxFileText, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::string firstLine(std::string text) {
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    if (text.size() > kMaxReleaseText)
        text.resize(kMaxReleaseText);
    // Only printable characters reach the display.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return text;
}

} // namespace

// The buffer must hold GUI_VERSION_FIELD bytes; longer output is cut. Text 1.6.0-rc1 with build 42
// gives "1.6.0 (build: 42)", and with build 0 just "1.6.0".
void GUI_formatVersion(char *buf, const Version &version) {
    if (buf == nullptr)
        return;
    // The length is bounded because the field may be full, without a terminator.
    const std::string_view text(version.text, strnlen(version.text, sizeof version.text));
    const std::string_view cut = text.substr(0, text.find_first_of("+-"));
    if (version.build != 0)
        std::snprintf(buf, GUI_VERSION_FIELD, "%.*s (build: %u)", static_cast<int>(cut.size()), cut.data(),
                      static_cast<unsigned>(version.build));
    else
        std::snprintf(buf, GUI_VERSION_FIELD, "%.*s", static_cast<int>(cut.size()), cut.data());
}

// Reads the file on the first call only. The reference stays good until
// GUI_resetOncePerProcessTexts empties the optional.
const std::string &GUI_fileSystemText() {
    std::lock_guard lock(g_onceMutex);
    if (!g_fileSystem) {
        const Version version = version_parse(readBounded(orvex::devicePath("/etc/fs-release")));
        char field[GUI_VERSION_FIELD];
        GUI_formatVersion(field, version);
        g_fileSystem = field;
    }
    return *g_fileSystem;
}

const std::string &GUI_releaseText() {
    std::lock_guard lock(g_onceMutex);
    if (!g_release) {
        std::string text;
        monitor_getRelease(text);
        g_release = firstLine(std::move(text));
    }
    return *g_release;
}

void GUI_resetOncePerProcessTexts() {
    std::lock_guard lock(g_onceMutex);
    g_fileSystem.reset();
    g_release.reset();
}
