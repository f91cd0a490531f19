// Path::prepareMove and the file digests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TestSupport.hpp"
#include "utilities/Digest.hpp"
#include "utilities/Path.hpp"

using testsupport::LogCapture;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

void writeFile(const std::string &path, const std::string &content) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << content;
}

// Two digits per byte, high half first, so 0x0f becomes "0f" and the result lines up with
// published digests.
std::string hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
        out += {digits[b >> 4], digits[b & 15]};
    return out;
}

} // namespace

// prepareMove returns 0 when the move may go ahead. Otherwise it returns a flag, 32 for a missing
// source and 16 for types that do not fit, and logs the text of the check that failed.
TEST(PrepareMove, ChecksTypesAndMakesRoom) {
    TempDir temp;
    LogCapture capture;
    auto &log = capture.logger;
    const std::string dir = temp.path;
    writeFile(dir + "/a", "a");
    fs::create_directories(dir + "/folder");
    const struct {
        const char *what;
        std::string from;
        Path::type_e fromType;
        std::string to;
        Path::type_e toType;
        uint32_t result;
        const char *report;
    } rows[] = {
        {"missing source", dir + "/missing", Path::type_e::file, dir + "/b", Path::type_e::file, 32, "from.exists()"},
        {"source is a folder", dir + "/folder", Path::type_e::file, dir + "/b", Path::type_e::file, 16,
         "from.m_osType == from.m_type"},
        {"target is a folder", dir + "/a", Path::type_e::file, dir + "/folder", Path::type_e::file, 16,
         "to.m_osType == to.m_type"},
        {"folder onto a file", dir + "/folder", Path::type_e::dir, dir + "/b", Path::type_e::file, 16,
         "from.m_type != type_e::dir || to.m_type != type_e::file"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        // The target is built anew for each row because prepareMove takes it by reference and may
        // rewrite it, as the folder case below shows.
        Path to(row.to, row.toType);
        EXPECT_EQ(Path::prepareMove(Path(row.from, row.fromType), to), row.result);
        EXPECT_TRUE(log.contains(row.report));
    }
    // A file moved onto a folder lands inside it; an old file there goes.
    writeFile(dir + "/folder/a", "old");
    Path into(dir + "/folder", Path::type_e::dir);
    EXPECT_EQ(Path::prepareMove(Path(dir + "/a", Path::type_e::file), into), 0u);
    // The caller's target now names the final file, folder/a, and the old file there is gone. The
    // source has not been moved: the next call uses dir/a again and would get 32 if it were
    // missing.
    EXPECT_EQ(into.str(), dir + "/folder/a");
    EXPECT_FALSE(fs::exists(dir + "/folder/a"));
    // Missing parents are made.
    Path deep(dir + "/x/y/z", Path::type_e::file);
    EXPECT_EQ(Path::prepareMove(Path(dir + "/a", Path::type_e::file), deep), 0u);
    EXPECT_TRUE(fs::is_directory(dir + "/x/y"));
}

TEST(Digest, KnownAnswersOfFilesAcrossPieceBoundaries) {
    TempDir temp;
    LogCapture capture;
    // Published answers for "abc".
    writeFile(temp / "abc", "abc");
    std::vector<uint8_t> digest;
    ASSERT_TRUE(utils_fileDigest(temp / "abc", digest_e::md5, digest));
    EXPECT_EQ(hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_TRUE(utils_fileDigest(temp / "abc", digest_e::sha256, digest));
    EXPECT_EQ(hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Sizes around the 1 MiB piece: the file's digest is the buffer's.
    for (size_t size : {size_t(0), size_t(1048575), size_t(1048576), size_t(3 * 1048576 + 7)}) {
        std::string content(size, '\0');
        // i * 131 alone repeats every 256 bytes. The shift adds one for each 2048 bytes, so
        // neighbouring blocks differ: byte 0 is 0 and byte 2048 is 1. The largest size is three
        // full pieces and a tail of 7 bytes.
        for (size_t i = 0; i < size; ++i)
            content[i] = char(i * 131 + (i >> 11));
        writeFile(temp / "big", content);
        for (digest_e kind : {digest_e::md5, digest_e::sha256}) {
            ASSERT_TRUE(utils_fileDigest(temp / "big", kind, digest)) << size;
            // The digest of the same bytes in memory serves as the expected answer, so reading the
            // file in pieces must neither drop nor repeat any, also for the empty file.
            EXPECT_EQ(digest, utils_digest(kind, content.data(), content.size())) << size;
            EXPECT_TRUE(utils_digestMatches(temp / "big", kind, digest.data()));
        }
        // digest still holds the SHA-256 result, the last kind of the inner loop. One flipped bit
        // must be enough to make the match fail.
        digest[0] ^= 1;
        EXPECT_FALSE(utils_digestMatches(temp / "big", digest_e::sha256, digest.data()));
    }
    EXPECT_EQ(capture.logger.size(), 0u);

    // Missing: false without a line; unreadable (a folder): false.
    EXPECT_FALSE(utils_fileDigest(temp / "missing", digest_e::md5, digest));
    // The count is still 0, so neither the mismatches above nor the missing file logged anything.
    EXPECT_EQ(capture.logger.size(), 0u);
    EXPECT_FALSE(utils_fileDigest(temp.path, digest_e::md5, digest));
}

// The length argument counts decoded bytes, so 3 asks for exactly six digits. The first two bad
// strings have four and seven; the other three have six characters, but one of them is a letter
// past f, a space or a sign.
TEST(Digest, HexDecodeTakesExactlyTheDigitsOfItsLength) {
    // The 9 must be gone afterwards: a successful decode replaces the vector's content and does
    // not append to it.
    std::vector<uint8_t> out{9};
    EXPECT_TRUE(utils_hexDecode("00fFa5", 3, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0xff, 0xa5}));
    for (const char *bad : {"00ff", "00ffa5b", "00ffag", "0 ffa5", "-1ffa5"}) {
        // A failed decode leaves the output as it was, so a caller keeps its earlier value.
        std::vector<uint8_t> kept{7};
        EXPECT_FALSE(utils_hexDecode(bad, 3, kept)) << bad;
        EXPECT_EQ(kept, std::vector<uint8_t>{7});
    }
}
