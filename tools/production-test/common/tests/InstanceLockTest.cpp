/*
 * Exercises the single-instance lock file with two lock objects in one process, then with names
 * that must be refused. The first test depends on its order: one object holds the lock, the other
 * is refused, and only the holder's release frees the name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ProdTestSupport.hpp"
#include "prodcommon/InstanceLock.hpp"

TEST(InstanceLock, SecondInstanceIsRefusedAndTheHolderRemovesTheFileWhileHeld) {
    prodtest::ProdFixture fixture;
    // With the mask cleared, the mode seen below is the one acquire asks for; a usual mask of 022
    // would also turn 0666 into 0644.
    const mode_t oldMask = umask(0);
    InstanceLock first;
    ASSERT_EQ(first.acquire("/opt/prog/Vorn_prod_tests"), InstanceLock::result_e::locked);
    umask(oldMask);
    // Only the last path component names the lock, so the three spellings used in this test
    // compete for one file.
    const std::string path = fixture.path("/var/lock/Vorn_prod_tests.lock");
    EXPECT_EQ(first.path(), path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    InstanceLock second;
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.acquire("./Vorn_prod_tests"), InstanceLock::result_e::held);
    const std::string stars(58, '*');
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              stars + "\n*** Another instance of the program is already running ***\n" + stars + "\n");
    // The refused instance took nothing: releasing it leaves the file.
    second.release();
    EXPECT_TRUE(std::filesystem::exists(path));

    first.release();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(second.acquire("Vorn_prod_tests"), InstanceLock::result_e::locked);
}

TEST(InstanceLock, LinkInPlaceOfTheFileOrOverlongNameIsRefused) {
    prodtest::ProdFixture fixture;
    prodtest::spit(fixture.path("/tmp/victim"), "keep");
    std::filesystem::create_symlink(fixture.path("/tmp/victim"), fixture.path("/var/lock/prog.lock"));
    InstanceLock lock;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lock.acquire("prog"), InstanceLock::result_e::openFailed);
    // With ".lock" added this is 125 characters, which Linux file systems commonly accept, so the
    // refusal comes from acquire's own limit.
    EXPECT_EQ(lock.acquire(std::string(120, 'x')), InstanceLock::result_e::openFailed);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to open lock file\n"), std::string::npos);
    EXPECT_EQ(prodtest::slurp(fixture.path("/tmp/victim")), "keep");
    EXPECT_FALSE(lock.isHeld());
}
