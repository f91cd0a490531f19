#pragma once
// The browser's settings folder holds its accounts and password data, and
// the public folder reaches it through the settings link: the folder is
// kept 0700 and every file in it 0600, and files land in it whole.
#include <cstdint>
#include <functional>
#include <string>

#include "utilities/Path.hpp"

namespace fbsetup {

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPublicFolderMode = 0755;

// Creates folder and its missing parents. Folders created here get
// parentMode, the last one leafMode; with forceLeafMode an existing last
// folder is set to leafMode as well. 0, or the failure's flag.
uint32_t createFolder(const Path &folder, unsigned leafMode, bool forceLeafMode,
                      unsigned parentMode = kPublicFolderMode);

// Sets every regular file directly in folder (links are left alone) to 0600.
void restrictFiles(const Path &folder);

// Copies source over target (creating its folders) when target does not
// exist; a source that cannot be read leaves target missing. 0 when target
// exists afterwards.
uint32_t copyIfMissing(const Path &source, const Path &target);

// Lets produce write a file beside target (named tempName, in target's
// folder) and puts it in target's place only when produce reported 0 and the
// file is there: synced, 0600, renamed over target, folder synced. A failed
// or cut-off write leaves target as it was. The result of produce, or the
// failure's flag.
uint32_t replaceFrom(const Path &target, const std::string &tempName,
                     const std::function<uint32_t(const std::string &temp)> &produce);

// Deletes the file and checks it is gone: 0, or the failure's flag.
uint32_t removeFile(Path file);

} // namespace fbsetup
