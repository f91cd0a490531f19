#pragma once
// Checks of what an installation source offers, done before anything is
// written: sizes against their targets, the magic numbers of the formats that
// have one, the SHA-256 list "SHA256SUMS" as sha256sum prints it, and the
// partition script for sfdisk.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace recovery {

enum class ImageKind {
    plain,      // no magic number to check
    ext4,       // 0xEF53 (little-endian) at byte 1080
    deviceTree, // 0xD00DFEED (big-endian) at byte 0
};

// Size of a regular file; nothing when it is missing or not a regular file.
std::optional<uint64_t> rec_fileSize(const std::string &path);
// Size of a write target: a block device's size, a regular file's length.
std::optional<uint64_t> rec_targetSize(const std::string &path);
// Whether the file starts as its kind must (always true for plain).
bool rec_hasMagic(const std::string &path, ImageKind kind);

constexpr size_t kSumsFileMax = 64 * 1024;
using Sha256 = std::array<uint8_t, 32>;

// The lines of a SHA256SUMS file ("<64 hex digits>  <name>", or " *<name>"
// for binary mode; "./" before a name is dropped). False when any line is
// not in that form or a name repeats: such a list verifies nothing.
bool rec_parseSha256Sums(std::string_view text, std::map<std::string, Sha256> &out);

constexpr size_t kPartitionScriptMax = 4096;
// A partition script: text of at most 4 KiB whose partition lines (every
// line that is not empty, a comment or a header such as "label: dos") number
// exactly four. False with a reason otherwise.
bool rec_checkPartitionScript(std::string_view text, std::string &why);

std::string rec_hex(const uint8_t *data, size_t length);

} // namespace recovery
