/*
 * Covers text handling and the release exchange built on it: version parsing, bounded copying,
 * number reading and the monitor folder. The parser's cases fix the normalised text and the
 * numeric fields together, and the monitor test then sends a release string through a key file and
 * back through the same kind of parse. Tests that expect or rule out log messages install a
 * capture first, and the monitor test points ORVEX_ROOT at a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "TestSupport.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/Monitor.hpp"
#include "utilities/String.hpp"
#include "utilities/Version.hpp"

using testsupport::LogCapture;
using testsupport::TempDir;

TEST(VersionTest, ParsesTheFirstSemanticVersion) {
    // Fields wrap to their width and the text is rebuilt from the wrapped values: 300 - 256 = 44
    // and 70000 - 65536 = 4464. A label keeps its first 20 characters, so the alphabet ends at t.
    const struct {
        const char *text;
        const char *normalised;
        unsigned major, minor, patch, build;
    } cases[] = {
        {"release 1.5.0+962", "1.5.0+962", 1, 5, 0, 962},
        {"2.0.1-rc1", "2.0.1-rc1", 2, 0, 1, 0},
        {"1.5.0\n", "1.5.0", 1, 5, 0, 0},
        {"300.1.1", "44.1.1", 44, 1, 1, 0},       // 8-bit field keeps the low bits
        {"1.2.70000", "1.2.4464", 1, 2, 4464, 0}, // 16-bit patch
        {"v3.4.5-beta-2+17 x", "3.4.5-beta-2+17", 3, 4, 5, 17},
        {"1.2.3+0", "1.2.3", 1, 2, 3, 0}, // +0 is not a build
        {"1.2.3-", "1.2.3", 1, 2, 3, 0},  // a dash without a label
        {"01.2.3", "1.2.3", 1, 2, 3, 0},  // the match starts at "1.2.3"
        {"1.2.3-abcdefghijklmnopqrstuvwxyz", "1.2.3-abcdefghijklmnopqrst", 1, 2, 3, 0},
    };
    for (const auto &c : cases) {
        const Version v = version_parse(c.text);
        EXPECT_STREQ(v.text, c.normalised) << c.text;
        EXPECT_EQ(v.length, std::strlen(c.normalised)) << c.text;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.build, c.build) << c.text;
    }
}

TEST(VersionTest, NoMatchGivesAllZero) {
    // "1.02.3" fails because a number may not start with a zero, and what follows that zero,
    // "2.3", has only two parts.
    for (const char *text : {"", "1.02.3", "abc", "1.2", "1..2.3"}) {
        Version v;
        // Filled with non-zero bytes first, so the zeros checked below must come from the parse.
        std::memset(&v, 0xAB, sizeof v);
        version_parse(v, text);
        EXPECT_EQ(v.length, 0u) << text;
        EXPECT_EQ(v.text[0], '\0') << text;
        EXPECT_EQ(v.major + v.minor + v.patch + v.build, 0u) << text;
    }
}

TEST(VersionTest, LongestTextHas45CharactersAndEqualityComparesFields) {
    // 13 characters of numbers, a dash with 20 label characters and a plus with 10 build digits
    // make 45, so the substr below cuts nothing.
    const Version v = version_parse("100.100.10000-abcdefghijklmnopqrstuvwxyz+4000000000");
    EXPECT_EQ(v.length, 45u);
    EXPECT_EQ(std::string(v.text), std::string("100.100.10000-abcdefghijklmnopqrst+4000000000").substr(0, 45));
    EXPECT_TRUE(version_parse("1.2.3") == version_parse("x 1.2.3 y"));
    EXPECT_FALSE(version_parse("1.2.3") == version_parse("1.2.4"));
}

TEST(StrCopyTest, BoundedCopies) {
    LogCapture capture;
    const std::string longText(150, 'a');
    char dst[100];
    // With no zero byte in the array beforehand, the end of the string found below must be the
    // terminator the copy wrote.
    std::memset(dst, 'z', sizeof dst);
    // With no size given the copy stops at 99 characters and a terminator, which exactly fills
    // dst.
    EXPECT_EQ(lib_strCopy(dst, longText.c_str()), dst);
    EXPECT_EQ(std::string(dst), std::string(99, 'a'));

    char small[8];
    lib_strCopy(small, "abcdefghij", sizeof small);
    EXPECT_STREQ(small, "abcdefg");
    lib_strCopy(small, "", sizeof small);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(capture.logger.size(), 0u);
}

TEST(StrCopyTest, OverlapIsReportedAndCopiedCorrectly) {
    LogCapture capture;
    char buffer[120] = "0123456789";
    // A plain forward copy would overwrite '2' with '0' before reading it and yield 0101010101;
    // the full digits show that the overlap is handled.
    lib_strCopy(buffer + 2, buffer); // destination reaches into the source
    EXPECT_STREQ(buffer + 2, "0123456789");
    EXPECT_TRUE(capture.logger.contains("pDst > &pSrc[len] in "));

    char other[120] = "0123456789";
    lib_strCopy(other, other + 2); // source lies inside the destination range
    EXPECT_STREQ(other, "23456789");
    EXPECT_TRUE(capture.logger.contains("pSrc > &pDst[len] in "));
}

TEST(StrToU64Test, LeadingDigits) {
    EXPECT_EQ(str_toU64("115200"), 115200u);
    EXPECT_EQ(str_toU64("9600baud"), 9600u);
    EXPECT_EQ(str_toU64("18446744073709551615"), UINT64_MAX);
    // One above the largest value gives no result, where wrapping would have given 0.
    EXPECT_FALSE(str_toU64("18446744073709551616").has_value());
    EXPECT_FALSE(str_toU64("").has_value());
    EXPECT_FALSE(str_toU64("baud9600").has_value());
    EXPECT_FALSE(str_toU64("-1").has_value());
}

TEST(MonitorTest, ExchangeFolderLiesBelowTheRootAndHoldsTheRelease) {
    TempDir root;
    setenv("ORVEX_ROOT", root.path.c_str(), 1);
    LogCapture capture;
    // The root is set before the folder is asked for, since its path is checked to lie below it.
    Dir &dir = monitor_getDir();
    EXPECT_EQ(dir.path().str(), root / "var/volatile/orvex-monitor");
    EXPECT_FALSE(dir.isOwner());
    EXPECT_EQ(&monitor_getDir(), &dir);

    Version v;
    monitor_getRelease(v);
    EXPECT_EQ(v.length, 0u); // unreadable: empty

    ASSERT_EQ(dir.writeKey("release", "release 1.5.0+962\n"), 0u);
    // This overload keeps just the parsed version; the string one below returns the file's text
    // whole, prefix and newline included.
    monitor_getRelease(v);
    EXPECT_STREQ(v.text, "1.5.0+962");
    std::string text;
    monitor_getRelease(text);
    EXPECT_EQ(text, "release 1.5.0+962\n");

    // Nothing logged so far, not even for the missing release, so the message checked next comes
    // from the ownership claim.
    EXPECT_EQ(capture.logger.size(), 0u);
    monitor_getDir(true); // a second caller claiming ownership is reported
    EXPECT_TRUE(capture.logger.contains("owner == dir.isOwner() in "));
    unsetenv("ORVEX_ROOT");
}
