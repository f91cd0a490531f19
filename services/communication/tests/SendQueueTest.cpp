// The bounded send queue of a connection: what it holds, when it is full and
// when its client counts as behind.
#include "SendQueue.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SendQueue, HandsOutBlocksInOrderAcrossPartialWrites) {
    comm::SendQueue q;
    const uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
    ASSERT_TRUE(q.push(a, 3, 0));
    ASSERT_TRUE(q.push(b, 2, 0));
    EXPECT_EQ(q.bytes(), 5u);
    std::vector<uint8_t> out;
    // Write one byte at a time, as a socket with a full buffer would take them.
    while (!q.empty()) {
        out.push_back(*q.frontData());
        q.written(1);
    }
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(q.bytes(), 0u);
}

TEST(SendQueue, RefusesWhatWouldPassTheByteLimit) {
    comm::SendQueue q;
    std::vector<uint8_t> block(1404, 0xAA);
    size_t pushed = 0;
    while (q.push(block.data(), block.size(), 0))
        ++pushed;
    EXPECT_EQ(pushed, comm::SendQueue::kMaxBytes / block.size());
    EXPECT_LE(q.bytes(), comm::SendQueue::kMaxBytes);
    // Draining makes room again.
    q.dropFront();
    EXPECT_TRUE(q.push(block.data(), block.size(), 0));
}

TEST(SendQueue, IsBehindOnceTheOldestBlockWaitedTooLong) {
    comm::SendQueue q;
    const uint8_t a[] = {1};
    EXPECT_FALSE(q.behind(1'000'000)) << "an empty queue is never behind";
    q.push(a, 1, 1000);
    q.push(a, 1, 2500);
    EXPECT_FALSE(q.behind(1000 + comm::SendQueue::kMaxDelayMs));
    EXPECT_TRUE(q.behind(1001 + comm::SendQueue::kMaxDelayMs));
    // Once the old block is written, the age is the next block's.
    q.written(1);
    EXPECT_FALSE(q.behind(1001 + comm::SendQueue::kMaxDelayMs));
    EXPECT_TRUE(q.behind(2501 + comm::SendQueue::kMaxDelayMs));
}

} // namespace
