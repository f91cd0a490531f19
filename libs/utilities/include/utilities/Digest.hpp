#pragma once
// Message digests of whole files (MD5 for the update files' integrity check,
// SHA-256 where an update names one), through OpenSSL's EVP interface.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class digest_e { md5, sha256 };

// Digest length in bytes: 16 for MD5, 32 for SHA-256.
size_t digest_size(digest_e kind);

// The digest of the file at path, read in pieces of at most 1 MiB up to the
// size it had when it was opened. False when the file is missing (silently)
// or cannot be read (the errno text is logged).
bool utils_fileDigest(const std::string &path, digest_e kind, std::vector<uint8_t> &digest);

// The digest of a buffer.
std::vector<uint8_t> utils_digest(digest_e kind, const void *data, size_t length);

// Whether the file's digest equals expected (digest_size(kind) bytes);
// false when it cannot be read.
bool utils_digestMatches(const std::string &path, digest_e kind, const uint8_t *expected);
bool utils_md5Matches(const std::string &path, const uint8_t (&md5)[16]);

// Decodes exactly 2 * bytes hexadecimal digits (either case). False, with
// out untouched, for any other length or a character that is not a digit.
bool utils_hexDecode(std::string_view text, size_t bytes, std::vector<uint8_t> &out);
