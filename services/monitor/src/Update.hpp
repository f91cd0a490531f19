#pragma once
// An update as an update server describes it: the files to download, verify
// and install, and an optional root file-system update. poll() fetches the
// description, checks its signature where the device has an update key,
// parses it, downloads what is missing and verifies every file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utilities/Path.hpp"
#include "utilities/Version.hpp"

namespace monitor {

class Downloads;

// Descriptions larger than this are refused.
inline constexpr size_t kDescriptionLimit = 1024 * 1024;

struct UpdateFile {
    bool requireReboot = false;
    Path target;   // "directory" joined with "filename" (below the root folder)
    Path download; // the download folder joined with "filename"
    Path link;     // "symlink" (below the root folder); empty path when absent
    std::string url;
    std::string fileName;
    uint8_t md5[16]{};
    std::vector<uint8_t> sha256; // empty when the description gives none
    // 0 not downloaded, 1 downloaded, 2 installed, 3 completed (linked).
    int state = 0;

    // The part of url from its last "/" on (for log lines).
    std::string name() const;
    // Whether the file at path has this file's digests.
    bool matches(const std::string &path) const;
    bool hasLink() const { return !link.str().empty(); }
};

class Update {
public:
    // downloadDir: where the files are downloaded to. keyPath: the update
    // key (empty when the device has none); with a key every description
    // must carry a valid signature.
    Update(Path downloadDir, Downloads *downloads, std::string keyPath);

    // 0 ready (every file downloaded and verified, at least one not yet
    // completed); 32 nothing to do or not acceptable; 1024 a download failed;
    // 4096 a downloaded file does not match its digests; 128 a signature is
    // missing or wrong.
    uint32_t poll(const std::string &url);
    // 0, or 32 (no valid release, or an entry that may not be installed:
    // the update then keeps its previous contents).
    uint32_t parse(std::string_view text, const std::string &url);
    // Evaluates each file's state: 0, or 4096 when some file is missing.
    uint32_t checkFiles();
    uint32_t downloadFile(UpdateFile &file);

    Path downloadDir;
    bool rebootRequired = false;
    std::string info;
    Version release{};
    std::vector<std::string> rootfsCmd; // "cmd" split into its words
    Version rootfsVersion{};
    bool rootfsManual = false;
    bool rootfsPending = false;
    std::vector<UpdateFile> m_files;

private:
    uint32_t fetch(const std::string &url, std::string &text);

    Downloads *m_downloads;
    std::string m_keyPath;
    int m_dirFd = -1; // the download folder during a poll
};

// The root file-system version of /etc/fs-release (read once).
const Version &update_fsRelease();

// Words of a text separated by single spaces; empty pieces dropped.
std::vector<std::string> update_splitWords(std::string_view text);

} // namespace monitor
