#pragma once
// A folder whose entries are addressed by relative keys (the exchange folders
// through which services hand each other small files).
#include <string>
#include <string_view>

#include "utilities/Path.hpp"

class Dir {
public:
    // An owner creates the folder (reporting when it already exists) and
    // removes it with its contents when destroyed.
    explicit Dir(Path path, bool owner = false);
    ~Dir();
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;

    const Path &path() const { return m_path; }
    bool isOwner() const { return m_owner; }

    // The entry of key as a file path. Keys are relative: one beginning
    // with "/" is reported ("key.front() != '/'") and gives an empty Path.
    Path keyPath(std::string_view key) const;

    uint32_t readKey(std::string_view key, std::string &out) const;
    uint32_t writeKey(std::string_view key, std::string_view value) const;

private:
    Path m_path;
    bool m_owner;
};

// Exchange-folder key read: Path::read of folder joined with key; 16 for a
// key beginning with "/" (reported).
uint32_t dir_readKey(const Path &folder, std::string_view key, std::string &out);

// Exchange-folder key write: the whole value as the file folder/key, parent
// folders created; 16 for an absolute key, 1024 for a short write (reported
// as "fileLen == val.size()"), the errno flag when the file cannot be written.
uint32_t dir_writeKey(const Path &folder, std::string_view key, std::string_view value);
