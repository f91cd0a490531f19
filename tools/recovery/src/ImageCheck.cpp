/*
 * Checks on the files of an installation before anything is written: sizes, magic bytes, the
 * SHA-256 list and the partition script. The functions keep no state and report failure by an
 * empty optional or false. The two text parsers cut one line at a time off the front of a view, so
 * the text must outlive the call but is not copied.
 */
#include "recovery/ImageCheck.hpp"

#include "utilities/Digest.hpp"
#include "utilities/UniqueFd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace recovery {

namespace {

// All or nothing: short reads are continued, and reaching the end of the file before length bytes
// is a failure.
bool readAt(const std::string &path, off_t offset, uint8_t *out, size_t length) {
    orvex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd.get(), out + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Matches by prefix, so "label: dos" is a header and a line starting with a partition's fields is
// not.
bool isHeaderLine(std::string_view line) {
    static constexpr std::string_view kHeaders[] = {
        "label:",    "label-id:",     "device:", "unit:",       "first-lba:",
        "last-lba:", "table-length:", "grain:",  "sector-size:"};
    for (const std::string_view header : kHeaders)
        if (line.substr(0, header.size()) == header)
            return true;
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<uint64_t> rec_fileSize(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

// Unlike rec_fileSize this also takes a block device. Its st_size does not tell the capacity, so
// the kernel is asked through BLKGETSIZE64. A regular file in place of the device gives its own
// size.
std::optional<uint64_t> rec_targetSize(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    if (S_ISREG(st.st_mode))
        return static_cast<uint64_t>(st.st_size);
    if (!S_ISBLK(st.st_mode))
        return std::nullopt;
    orvex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    uint64_t size = 0;
    if (!fd.valid() || ::ioctl(fd.get(), BLKGETSIZE64, &size) != 0)
        return std::nullopt;
    return size;
}

bool rec_hasMagic(const std::string &path, ImageKind kind) {
    uint8_t bytes[4];
    switch (kind) {
    case ImageKind::plain:
        return true;
    case ImageKind::ext4:
        // The ext4 superblock starts at byte 1024 and its magic 0xEF53 is 56 bytes in, hence 1080;
        // it is little-endian, so 0x53 comes first.
        return readAt(path, 1080, bytes, 2) && bytes[0] == 0x53 && bytes[1] == 0xEF;
    // The flattened device tree starts with 0xD00DFEED, big-endian.
    case ImageKind::deviceTree:
        return readAt(path, 0, bytes, 4) && bytes[0] == 0xD0 && bytes[1] == 0x0D && bytes[2] == 0xFE &&
               bytes[3] == 0xED;
    }
    return false;
}

// Builds the list in a local map and moves it out at the end, so out is unchanged on failure. One
// malformed line rejects the whole text; an empty text gives an empty list and true.
bool rec_parseSha256Sums(std::string_view text, std::map<std::string, Sha256> &out) {
    std::map<std::string, Sha256> sums;
    if (text.size() > kSumsFileMax)
        return false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline has end == npos: the view is then emptied, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // "<hex>  <name>" (text mode) or "<hex> *<name>" (binary mode).
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*'))
            return false;
        std::vector<uint8_t> digest;
        if (!utils_hexDecode(line.substr(0, 64), 32, digest))
            return false;
        std::string_view name = line.substr(66);
        if (name.substr(0, 2) == "./")
            name.remove_prefix(2);
        // Tested after a leading "./" is cut: "./zImage" is kept as "zImage", while "a/zImage" is
        // refused, so names stay within the source directory.
        if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
            return false;
        Sha256 value;
        std::copy(digest.begin(), digest.end(), value.begin());
        // A name listed twice is refused, even with equal digests.
        if (!sums.emplace(std::string(name), value).second)
            return false;
    }
    out = std::move(sums);
    return true;
}

// Counts partition lines without checking their fields. A script of "label: dos", a blank line, a
// "#" line and four partition lines counts 4 and passes; with three it fails, and why says "gives
// 3 partitions, not 4". why is written only on failure.
bool rec_checkPartitionScript(std::string_view text, std::string &why) {
    if (text.empty() || text.size() > kPartitionScriptMax) {
        why = "empty or larger than 4 KiB";
        return false;
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\n' && u != '\t' && u != '\r' && (u < 0x20 || u > 0x7E)) {
            why = "not text";
            return false;
        }
    }
    int partitions = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#' || isHeaderLine(line))
            continue;
        ++partitions;
    }
    if (partitions != 4) {
        why = "gives " + std::to_string(partitions) + " partitions, not 4";
        return false;
    }
    return true;
}

std::string rec_hex(const uint8_t *data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0xD0 becomes "d0".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

} // namespace recovery
