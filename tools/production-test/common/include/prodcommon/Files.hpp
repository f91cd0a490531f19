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
// streamed, then flushed to the medium with fsync; false on any failure
// (a partial copy is removed).
bool prod_copyFileSynced(const std::string &from, const std::string &to);
