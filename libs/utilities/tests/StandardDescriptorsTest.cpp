// Descriptors 0, 1 and 2 found closed come back open on /dev/null; open ones
// stay on what they were open on, and the helper keeps no descriptor of its
// own. Every combination of closed ones, in this process: the test's own
// standard descriptors are set aside first and put back before any check
// is reported (a report written meanwhile would be lost).
#include "utilities/StandardDescriptors.hpp"
#include "utilities/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test's own standard descriptors, put back when it goes.
class SetAside {
public:
    SetAside() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd)
            m_saved[fd].reset(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
    }
    ~SetAside() {
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(m_saved[fd].get(), fd);
    }
    bool valid() const { return m_saved[0].valid() && m_saved[1].valid() && m_saved[2].valid(); }

private:
    orvex::UniqueFd m_saved[3];
};

struct Identity {
    bool open = false;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    dev_t rdev = 0;
};

Identity identityOf(int fd) {
    struct stat st {};
    Identity id;
    if (::fstat(fd, &st) == 0)
        id = {true, st.st_dev, st.st_ino, st.st_mode, st.st_rdev};
    return id;
}

bool same(const Identity &a, const Identity &b) {
    return a.open && b.open && a.dev == b.dev && a.ino == b.ino;
}

// The lowest free descriptor from `from` on (a copy of `open` taken there).
int lowestFree(int open, int from) {
    const int fd = ::fcntl(open, F_DUPFD_CLOEXEC, from);
    if (fd >= 0)
        ::close(fd);
    return fd;
}

} // namespace

TEST(StandardDescriptors, ClosedOnesComeBackOnDevNullAndOpenOnesStayAsTheyAre) {
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    // Bit fd of `closed`: descriptor fd is closed at the start; the open
    // ones are each on a pipe of their own, to be told apart afterwards.
    for (unsigned closed = 0; closed < 8; ++closed) {
        SCOPED_TRACE("closed mask " + std::to_string(closed));
        int ends[3][2];
        for (auto &end : ends)
            ASSERT_EQ(::pipe2(end, O_CLOEXEC), 0);
        orvex::UniqueFd owned[6] = {orvex::UniqueFd(ends[0][0]), orvex::UniqueFd(ends[0][1]),
                                    orvex::UniqueFd(ends[1][0]), orvex::UniqueFd(ends[1][1]),
                                    orvex::UniqueFd(ends[2][0]), orvex::UniqueFd(ends[2][1])};
        Identity before[3], after[3];
        bool result = false;
        int freeBefore = -1, freeAfter = -1, errnoAfter = 0;
        {
            SetAside aside;
            ASSERT_TRUE(aside.valid());
            for (int fd = 0; fd < 3; ++fd) {
                if ((closed & (1u << fd)) != 0)
                    ::close(fd);
                else
                    ::dup2(ends[fd][fd == 0 ? 0 : 1], fd);
                before[fd] = identityOf(fd);
            }
            freeBefore = lowestFree(ends[0][0], 3);
            errno = EDOM;
            result = orvex::openClosedStandardDescriptors();
            errnoAfter = errno;
            for (int fd = 0; fd < 3; ++fd)
                after[fd] = identityOf(fd);
            freeAfter = lowestFree(ends[0][0], 0);
        }
        EXPECT_TRUE(result);
        EXPECT_EQ(errnoAfter, EDOM);
        for (int fd = 0; fd < 3; ++fd) {
            if ((closed & (1u << fd)) != 0) {
                EXPECT_FALSE(before[fd].open) << fd;
                EXPECT_TRUE(after[fd].open && S_ISCHR(after[fd].mode) && after[fd].rdev == null.st_rdev)
                    << "descriptor " << fd << " is not on /dev/null";
            } else {
                EXPECT_TRUE(same(before[fd], after[fd])) << "descriptor " << fd << " was changed";
            }
        }
        // Nothing of the helper's own is left open: with 0..2 taken, the
        // first free descriptor is the one that was free above them.
        EXPECT_EQ(freeAfter, freeBefore);
    }
}
