/*
 * Computes MD5 and SHA-256 digests of memory blocks and files through OpenSSL, compares them with
 * expected bytes and decodes hex text into bytes. The comparing functions build on
 * utils_fileDigest, which reads the file piece by piece so that a large one never has to fit in
 * memory. Failure shows as false or, for a memory block, as an empty vector.
 */
#include "utilities/Digest.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/Access.hpp"
#include "utilities/Utils.hpp"

namespace {

constexpr size_t kPiece = 1024 * 1024;

// Fetched once: an explicit fetch spares every digest the provider lookup.
const EVP_MD *digestType(digest_e kind) {
    // The first call fetches both types, whichever kind it asks for; they are kept until the
    // process ends, so callers must not free the result.
    static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return kind == digest_e::md5 ? md5 : sha256;
}

struct CtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

struct FdCloser {
    int fd;
    ~FdCloser() {
        // A failed open leaves -1 here, which must not reach close.
        if (fd >= 0)
            ::close(fd);
    }
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // Letters follow on from the digits: 'c' gives 2 + 10 = 12.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

size_t digest_size(digest_e kind) {
    return kind == digest_e::md5 ? 16 : 32;
}

std::vector<uint8_t> utils_digest(digest_e kind, const void *data, size_t length) {
    // Starts at the largest size OpenSSL can write and is cut to the real length once that is
    // known.
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    Ctx ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), digestType(kind), nullptr) ||
        !EVP_DigestUpdate(ctx.get(), data, length) || !EVP_DigestFinal_ex(ctx.get(), out.data(), &len))
        return {};
    out.resize(len);
    return out;
}

bool utils_fileDigest(const std::string &path, digest_e kind, std::vector<uint8_t> &digest) {
    // Cleared before the first check, so each early return leaves the caller an empty digest and
    // not an old one.
    digest.clear();
    if (path.empty() || !orvex::pathAllows(path, F_OK))
        return false;
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        utils_errnoToFlag();
        return false;
    }
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Ctx ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), digestType(kind), nullptr))
        return false;
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPiece]);
    // The size is taken once, so bytes appended during the read stay out of the digest.
    off_t left = st.st_size;
    while (left > 0) {
        const size_t want = left < off_t(kPiece) ? size_t(left) : kPiece;
        const ssize_t n = ::read(file.fd, buffer.get(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            utils_errnoToFlag();
            return false;
        }
        // The file ended before the size seen at the start; without this break, left would stop
        // falling and the loop would not end.
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.get(), size_t(n));
        left -= n;
    }
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), out, &len))
        return false;
    if (!LIB_ASSERT(len == digest_size(kind)))
        return false;
    digest.assign(out, out + len);
    return true;
}

bool utils_digestMatches(const std::string &path, digest_e kind, const uint8_t *expected) {
    std::vector<uint8_t> digest;
    if (!utils_fileDigest(path, kind, digest))
        return false;
    // The expected buffer carries no length: it must hold at least 16 bytes for MD5 or 32 for
    // SHA-256.
    return std::equal(digest.begin(), digest.end(), expected);
}

bool utils_md5Matches(const std::string &path, const uint8_t (&md5)[16]) {
    return utils_digestMatches(path, digest_e::md5, md5);
}

bool utils_hexDecode(std::string_view text, size_t bytes, std::vector<uint8_t> &out) {
    if (text.size() != 2 * bytes)
        return false;
    std::vector<uint8_t> decoded(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit is the upper half: "1f" gives 1 << 4 | 15 = 31.
        decoded[i] = uint8_t(high << 4 | low);
    }
    // Assigned only after the last digit has passed, so a failed decode leaves the caller's out
    // untouched.
    out = std::move(decoded);
    return true;
}
