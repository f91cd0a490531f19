#pragma once
// File checks, folders, copies and MD5 digests of the production programs,
// all done in the process (no shell).
#include <string>

// True when the path names an entry of any kind (a dangling link included).
bool exists_filename(const std::string &path);
// True when the path can be opened as a folder.
bool exists_directory(const std::string &path);
// Creates the folder (mode 0755); true when it was made.
bool make_dir(const std::string &path);

// The MD5 digest of the file as 32 lower-case hexadecimal digits. A missing
// file: "Cannot find the test filename: '%s'\n" on standard error, false,
// result unchanged. A file that cannot be read: true with an empty result.
bool get_md5sum(const std::string &filename, std::string &result);

// Copies from to to (created 0644 without following a link, or replaced),
// in the kernel where it can (copy_file_range), else streamed; with
// flushToMedium the copy is on the medium (fsync) before it returns. False
// on any failure (a partial copy is removed).
enum class copy_sync_e { flushToMedium, leaveInCache };
bool prod_copyFile(const std::string &from, const std::string &to, copy_sync_e sync);
