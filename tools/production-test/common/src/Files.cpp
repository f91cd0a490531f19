/*
 * Answers path questions, hashes files and copies them. A copy opens the source, unlinks the
 * target name and creates it afresh; the kernel then moves the data, or a read and write loop does
 * when the kernel refuses at the start. A later failure unlinks the target, so a partial copy does
 * not pass for a whole one.
 */
#include "prodcommon/Files.hpp"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "utilities/Digest.hpp"
#include "utilities/UniqueFd.hpp"

namespace {

constexpr size_t kCopyChunk = 1u << 20;

// write may take only part of the data: if 300000 of 1048576 bytes go out, the loop carries on
// with the remaining 748576.
bool writeAll(int fd, const uint8_t *data, size_t length) {
    while (length > 0) {
        const ssize_t put = write(fd, data, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

// The kernel copies without a round trip through this process; false when
// it cannot (another file system kind, an old kernel): the caller streams.
bool kernelCopy(int from, int to, bool &failed) {
    failed = false;
    for (bool first = true;; first = false) {
        // Null offsets make both descriptors' own positions advance, so each call of at most 1 GiB
        // continues where the last one ended.
        const ssize_t moved = copy_file_range(from, nullptr, to, nullptr, 1u << 30, 0);
        if (moved == 0)
            return true;
        if (moved > 0)
            continue;
        if (errno == EINTR)
            continue;
        // Not supported here: nothing copied yet, so streaming can start.
        if (first && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP))
            return false;
        // Bytes may already have moved here, so failed keeps the caller from streaming after them.
        failed = true;
        return false;
    }
}

bool streamCopy(int from, int to) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyChunk]);
    for (;;) {
        const ssize_t got = read(from, buffer.get(), kCopyChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, buffer.get(), static_cast<size_t>(got)))
            return false;
    }
}

} // namespace

// lstat does not follow links, so a dangling link counts as existing.
bool exists_filename(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool exists_directory(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

bool make_dir(const std::string &path) {
    return mkdir(path.c_str(), 0755) == 0;
}

bool get_md5sum(const std::string &filename, std::string &result) {
    if (!exists_filename(filename)) {
        std::fprintf(stderr, "Cannot find the test filename: '%s'\n", filename.c_str());
        return false;
    }
    std::vector<uint8_t> digest;
    result.clear();
    // A file that exists but cannot be digested gives true with an empty result.
    if (!utils_fileDigest(filename, digest_e::md5, digest))
        return true;
    static const char hex[] = "0123456789abcdef";
    for (uint8_t byte : digest) {
        // High half first: byte 0xa7 becomes "a7".
        result += hex[byte >> 4];
        result += hex[byte & 15];
    }
    return true;
}

bool prod_copyFile(const std::string &from, const std::string &to, copy_sync_e sync) {
    orvex::UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return false;
    // An old copy (or a link planted in its place) is replaced, never followed.
    if (unlink(to.c_str()) != 0 && errno != ENOENT)
        return false;
    orvex::UniqueFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out)
        return false;
    posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    bool failed = false;
    bool copied = kernelCopy(in.get(), out.get(), failed);
    if (!copied && !failed)
        copied = streamCopy(in.get(), out.get());
    if (copied && sync == copy_sync_e::flushToMedium)
        copied = fsync(out.get()) == 0;
    // Some file systems report a write error only at close, so its result counts too; release()
    // keeps the destructor from closing the descriptor again.
    const bool closed = close(out.release()) == 0;
    if (copied && closed)
        return true;
    unlink(to.c_str());
    return false;
}
