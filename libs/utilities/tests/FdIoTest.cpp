#include "utilities/FdIo.hpp"
#include "utilities/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Pipe {
    orvex::UniqueFd read, write;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read.reset(fds[0]);
            write.reset(fds[1]);
        }
    }
};

} // namespace

TEST(FdIoTest, WholeTransfersAcrossShortReadsAndTheEndOfFile) {
    // More than a pipe holds at once: both sides need several calls.
    const std::string text(256 * 1024, 'v');
    Pipe p;
    ASSERT_TRUE(p.read.valid());
    std::string got(text.size(), '\0');
    bool readOk = false;
    std::thread reader([&] { readOk = orvex::readFull(p.read.get(), got.data(), got.size()); });
    EXPECT_TRUE(orvex::writeFull(p.write.get(), text.data(), text.size()));
    reader.join();
    EXPECT_TRUE(readOk);
    EXPECT_EQ(got, text);

    // The writer closes after 3 of 4 bytes: the read reports the early end.
    ASSERT_TRUE(orvex::writeFull(p.write.get(), "abc", 3));
    p.write.reset();
    char four[4];
    EXPECT_FALSE(orvex::readFull(p.read.get(), four, sizeof four));
    EXPECT_TRUE(orvex::readFull(p.read.get(), four, 0));

    // Nothing can be written to a pipe without a reader (SIGPIPE ignored).
    Pipe q;
    q.read.reset();
    const auto old = ::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(orvex::writeFull(q.write.get(), "x", 1));
    ::signal(SIGPIPE, old);
}
