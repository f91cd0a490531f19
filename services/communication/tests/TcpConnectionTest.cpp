// A TCP connection's sends: written at once while nothing waits, queued for
// the writer once the socket is full, and never out of order between the two.
// The connection runs on one end of a socket pair; the test reads the other.
#include "TcpConnection.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "EthServer.hpp"

namespace {

using namespace std::chrono_literals;

// Block n: kBlock bytes, the first four its number, the rest a pattern of it.
constexpr size_t kBlock = 1000;
std::vector<uint8_t> block(uint32_t n) {
    std::vector<uint8_t> b(kBlock, static_cast<uint8_t>(n * 7 + 1));
    std::memcpy(b.data(), &n, sizeof n);
    return b;
}

struct Pair {
    int connection = -1;
    int peer = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            connection = fds[0];
            peer = fds[1];
            // Small buffers, so that the socket fills after a few blocks.
            const int size = 4096;
            ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
    }
    ~Pair() {
        if (peer >= 0)
            ::close(peer);
    }
};

// Reads exactly n bytes from fd (2 s at most).
std::vector<uint8_t> readBytes(int fd, size_t n) {
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

class TcpConnectionTest : public ::testing::Test {
protected:
    static comm::EthServer::Settings settings() {
        comm::EthServer::Settings s;
        s.name = "tcp test";
        return s;
    }
    comm::EthServer server{settings(), [](const client_ref_t &, const uint8_t *, size_t) {}};
    Pair pair;
};

TEST_F(TcpConnectionTest, BlocksArriveWholeAndInOrderWhetherWrittenAtOnceOrQueued) {
    ASSERT_GE(pair.connection, 0);
    comm::TcpConnection connection(server, orvex::UniqueFd(pair.connection), 0, sockaddr_in{});
    ASSERT_TRUE(connection.start());
    // The peer reads slowly while the blocks are sent, so the socket fills and
    // drains again: some blocks go out at once (some only in part), the rest
    // through the writer, and direct writes resume once the queue is empty.
    constexpr uint32_t kBlocks = 120;
    std::vector<uint8_t> received;
    std::thread reader([&] {
        while (received.size() < kBlocks * kBlock) {
            auto part = readBytes(pair.peer, 3000);
            if (part.empty())
                return;
            received.insert(received.end(), part.begin(), part.end());
            std::this_thread::sleep_for(1ms);
        }
    });
    for (uint32_t n = 0; n < kBlocks; ++n) {
        const auto b = block(n);
        ASSERT_EQ(connection.enqueue(b.data(), b.size()), comm::TcpConnection::Queued::ok) << "block " << n;
        if (n % 10 == 0)
            std::this_thread::sleep_for(2ms);
    }
    reader.join();
    ASSERT_EQ(received.size(), kBlocks * kBlock);
    for (uint32_t n = 0; n < kBlocks; ++n) {
        const auto expected = block(n);
        ASSERT_EQ(0, std::memcmp(received.data() + n * kBlock, expected.data(), kBlock)) << "block " << n;
    }
    connection.shutdown();
}

TEST_F(TcpConnectionTest, AReplyToAnIdleConnectionIsOnTheWireBeforeEnqueueReturns) {
    ASSERT_GE(pair.connection, 0);
    // The threads are not started: only a direct write can deliver the block.
    comm::TcpConnection connection(server, orvex::UniqueFd(pair.connection), 0, sockaddr_in{});
    const auto b = block(7);
    ASSERT_EQ(connection.enqueue(b.data(), 100), comm::TcpConnection::Queued::ok);
    char buffer[200];
    EXPECT_EQ(::recv(pair.peer, buffer, sizeof buffer, MSG_DONTWAIT), 100);
    EXPECT_EQ(0, std::memcmp(buffer, b.data(), 100));
}

TEST_F(TcpConnectionTest, AClosedConnectionTakesNothing) {
    ASSERT_GE(pair.connection, 0);
    comm::TcpConnection connection(server, orvex::UniqueFd(pair.connection), 0, sockaddr_in{});
    connection.shutdown();
    const auto b = block(1);
    EXPECT_EQ(connection.enqueue(b.data(), b.size()), comm::TcpConnection::Queued::closed);
    char buffer[16];
    EXPECT_EQ(::recv(pair.peer, buffer, sizeof buffer, MSG_DONTWAIT), 0); // end of stream, nothing before it
}

} // namespace
