/*
 * Checks the single ownership of a descriptor by asking the kernel whether its number is still
 * open, besides what the owner reports. Descriptors on /dev/null are passed through destruction,
 * reset, move and release, and each step must close the old one or leave it open.
 */
#include "utilities/UniqueFd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using orvex::UniqueFd;

namespace {

// F_GETFD changes nothing and fails on a number that is not open, so it serves as a probe.
bool isOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

} // namespace

TEST(UniqueFdTest, ClosesOnDestructionAndResetOnce)
{
    int raw = openNull();
    ASSERT_TRUE(isOpen(raw));
    {
        UniqueFd fd(raw);
        EXPECT_TRUE(fd.valid());
        EXPECT_EQ(fd.get(), raw);
    }
    EXPECT_FALSE(isOpen(raw));

    UniqueFd fd(openNull());
    const int first = fd.get();
    // Opened while the first is still open, so the two numbers differ and can be probed
    // separately.
    const int second = openNull();
    EXPECT_EQ(fd.reset(second), 0);
    EXPECT_FALSE(isOpen(first));
    EXPECT_TRUE(isOpen(second));
    fd.reset();
    EXPECT_FALSE(fd.valid());
    EXPECT_FALSE(isOpen(second));
    // A second reset of an empty owner closes nothing.
    EXPECT_EQ(fd.reset(), 0);
}

TEST(UniqueFdTest, MovesTransferOwnershipAndNeverCloseTwice)
{
    UniqueFd a(openNull());
    const int raw = a.get();
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), raw);

    UniqueFd c(openNull());
    const int cRaw = c.get();
    c = std::move(b);
    EXPECT_FALSE(isOpen(cRaw)) << "the assigned-over descriptor is closed";
    EXPECT_EQ(c.get(), raw);
    EXPECT_TRUE(isOpen(raw));

    c = std::move(c); // self-move keeps the descriptor
    EXPECT_TRUE(isOpen(raw));

    // Descriptor numbers are reused: a stale owner must not close a newer one.
    c.reset();
    // open() takes the lowest free number, so this can get the one c just closed; a or b would
    // close it if either still remembered it.
    UniqueFd reused(openNull());
    a.reset();
    b.reset();
    EXPECT_TRUE(isOpen(reused.get()));
}

TEST(UniqueFdTest, ReleaseHandsOwnershipBack)
{
    UniqueFd fd(openNull());
    const int raw = fd.release();
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(isOpen(raw));
    ::close(raw);
}
