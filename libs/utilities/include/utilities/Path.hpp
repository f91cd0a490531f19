#pragma once
// A file-system path with the type its owner expects and the type found on
// disk, and whole-file read/write/delete under advisory locks.
//
// Paths are taken as given: device paths are passed through
// orvex::devicePath() by the caller before they become a Path.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "utilities/ErrorFlags.hpp"
#include "utilities/FileLock.hpp"

class Path {
public:
    enum class type_e : uint8_t { none = 0, file = 1, dir = 2 };

    Path() = default;
    // A relative text is taken relative to the current working folder. With
    // type none the type found on disk becomes the expected type.
    explicit Path(std::string_view text, type_e type = type_e::none);

    // The parts joined in order with "/"; an absolute part starts the path again.
    static Path fromDir(std::initializer_list<std::string_view> parts, type_e type = type_e::none);
    static Path fromDir(const std::vector<std::string> &parts, type_e type = type_e::none);

    // Opens path "wb" (mode FileLock::write) or "rb" and takes the flock operation.
    static FileLock openLocked(const std::string &path, int mode, int operation);

    // Refreshes the type found on disk; returns 0.
    uint32_t updateType();

    // The whole file into out. 16 when the path is not meant as a file
    // (assertion report), 32 when it cannot be opened (out is then empty).
    uint32_t read(std::string &out) const;

    // Whether write() creates missing parent folders or fails without them.
    enum class folders_e : uint8_t { create = 0, mustExist = 1 };

    // Replaces the whole file with content, creating missing parent folders
    // (unless folders is mustExist: then a missing folder fails the write).
    // Readers see either the old or the new content, never a part of it.
    // 16 when not meant as a file, 1024 when not all bytes were written, the
    // errno flag when the file cannot be created.
    uint32_t write(std::string_view content, folders_e folders = folders_e::create) const;

    // Deletes the file (a symbolic link itself) or the folder with its
    // contents. 16 for type none; a missing path is no error; a failed delete
    // is logged and returned as its errno flag.
    uint32_t remove();

    // Creates the folder (type dir) or the parent folder (type file) with all
    // missing parents. 16 for type none; a failure is logged and gives 0.
    uint32_t createDirectories() const;

    // Prepares moving (or linking) from to to: both must be of the type
    // they are meant to be, from must exist, and a file moved onto a folder
    // lands in it (to then names the file inside). Whatever is at to is
    // removed and its parent folders are created. 16 for a type mismatch,
    // 32 when from is missing, the remove's flag when to cannot be removed.
    static uint32_t prepareMove(const Path &from, Path &to);

    const std::string &str() const { return m_path; }
    const char *c_str() const { return m_path.c_str(); }
    type_e type() const { return m_type; }     // expected type
    type_e osType() const { return m_osType; } // found on disk at the last updateType()
    bool exists() const;                       // looks now
    // The last component; empty when the path ends with "/".
    std::string fileName() const;
    Path parent(type_e type = type_e::dir) const;

    // Joins a relative component (an absolute one replaces the path).
    Path join(std::string_view part, type_e type = type_e::none) const;

    bool operator==(const Path &other) const { return m_path == other.m_path; }

private:
    std::string m_path;
    type_e m_type = type_e::none;
    type_e m_osType = type_e::none;
};

// True when the path names an existing object.
bool path_exists(std::string_view text);
