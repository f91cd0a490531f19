/*
 * Checks the MD5 helper on known texts and on a missing file, then the file copy when its target
 * is a link, its source is missing or its folder does not exist.
 */
#include <gtest/gtest.h>

#include "ProdTestSupport.hpp"
#include "prodcommon/Files.hpp"

TEST(Files, Md5OfKnownTextsAndOfAMissingFile) {
    prodtest::ProdFixture fixture;
    const struct {
        const char *content, *md5;
    } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"}, {"abc", "900150983cd24fb0d6963f7d28e17f72"}};
    for (const auto &c : cases) {
        prodtest::spit("file", c.content);
        std::string digest = "old";
        EXPECT_TRUE(get_md5sum("file", digest));
        EXPECT_EQ(digest, c.md5);
    }
    // A failed call must leave the caller's digest untouched, so it starts with a text that any
    // write would change.
    std::string digest = "unchanged";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(get_md5sum("missing", digest));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot find the test filename: 'missing'\n");
    EXPECT_EQ(digest, "unchanged");
}

TEST(Files, SyncedCopyReplacesTheTargetAndNeverFollowsALink) {
    prodtest::ProdFixture fixture;
    // The odd 17 bytes leave a partial last block, and the shifted term changes the pattern every
    // 2048 bytes, so a block copied to the wrong place shows.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 + (i >> 11));
    prodtest::spit("source", big);
    prodtest::spit("victim", "keep");
    // A copy that opened the link for writing would overwrite "victim" and leave the link
    // standing.
    std::filesystem::create_symlink("victim", "target");
    EXPECT_TRUE(prod_copyFile("source", "target", copy_sync_e::flushToMedium));
    EXPECT_EQ(prodtest::slurp("target"), big);
    EXPECT_FALSE(std::filesystem::is_symlink("target"));
    EXPECT_EQ(prodtest::slurp("victim"), "keep");
    EXPECT_FALSE(prod_copyFile("missing", "other", copy_sync_e::leaveInCache));
    EXPECT_FALSE(std::filesystem::exists("other"));
    EXPECT_FALSE(prod_copyFile("source", "nofolder/target", copy_sync_e::flushToMedium));
}
