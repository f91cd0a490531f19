#include "StreamAssembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Collector {
    std::vector<Bytes> blocks;
    comm::StreamAssembler::Sink sink() {
        return [this](const uint8_t *d, size_t n) { blocks.emplace_back(d, d + n); };
    }
};

Bytes bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// idc head, message header, then records with the given parameter-list lengths.
Bytes binaryMessage(std::initializer_list<uint16_t> listLengths) {
    Bytes b = {0x02, 0x00, 0x00, 0x00};
    Bytes header = {0x01, 0x16, 0x04, 0x01, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00};
    b.insert(b.end(), header.begin(), header.end());
    for (uint16_t len : listLengths) {
        Bytes rec = {0x10, 0x01, 0x00, 0x01, 0x17, 0x70, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
        rec.resize(rec.size() + len, 0xAB);
        b.insert(b.end(), rec.begin(), rec.end());
    }
    return b;
}

void feed(comm::StreamAssembler &a, Collector &c, const Bytes &b) {
    a.feed(b.data(), b.size(), c.sink());
}

TEST(StreamAssembler, TextLineSplitOverSegmentsIsOneBlock) {
    comm::StreamAssembler a;
    Collector c;
    feed(a, c, bytes("#|VORN_F>1|CLIENT|GET_REQ^ZON"));
    EXPECT_TRUE(c.blocks.empty());
    feed(a, c, bytes("E>1^GAIN||U|\r\n"));
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0], bytes("#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\r\n"));
    EXPECT_EQ(a.pending(), 0u);
}

TEST(StreamAssembler, SeveralLinesInOneSegmentAreSeparateBlocks) {
    comm::StreamAssembler a;
    Collector c;
    feed(a, c, bytes("#a|\n#b|\n#c"));
    ASSERT_EQ(c.blocks.size(), 2u);
    EXPECT_EQ(c.blocks[0], bytes("#a|\n"));
    EXPECT_EQ(c.blocks[1], bytes("#b|\n"));
    EXPECT_EQ(a.pending(), 2u);
}

TEST(StreamAssembler, OverlongLineIsDroppedAndTheNextLineServed) {
    comm::StreamAssembler a;
    Collector c;
    std::string huge = "#" + std::string(100 * 1024, 'x');
    for (size_t i = 0; i < huge.size(); i += 1399)
        feed(a, c, bytes(huge.substr(i, 1399)));
    EXPECT_LE(a.pending(), comm::StreamAssembler::kMaxBinary + 1);
    feed(a, c, bytes("yyy\n#ok|\n"));
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0], bytes("#ok|\n"));
    EXPECT_EQ(a.dropped(), 1u);
    // A '#' also ends the dropped line.
    feed(a, c, bytes("#" + std::string(2000, 'z') + "#again|\n"));
    ASSERT_EQ(c.blocks.size(), 2u);
    EXPECT_EQ(c.blocks[1], bytes("#again|\n"));
}

TEST(StreamAssembler, BinaryMessageIsCompleteOnlyWithWholeRecords) {
    Bytes msg = binaryMessage({4, 0, 12});
    // Every split point gives the one whole message, never a broken part.
    for (size_t cut = 1; cut < msg.size(); ++cut) {
        comm::StreamAssembler a;
        Collector c;
        Bytes first(msg.begin(), msg.begin() + static_cast<long>(cut));
        Bytes second(msg.begin() + static_cast<long>(cut), msg.end());
        feed(a, c, first);
        feed(a, c, second);
        bool wholeAtOnce = c.blocks.size() == 1 && c.blocks[0] == msg;
        bool firstPartAtRecordBoundary = c.blocks.size() == 2 && c.blocks[0].size() == cut;
        EXPECT_TRUE(wholeAtOnce || firstPartAtRecordBoundary) << "cut at " << cut;
        if (firstPartAtRecordBoundary) {
            // Only a cut on a record boundary after the header can end a message early.
            EXPECT_TRUE(cut == 20 || cut == 32 || cut == 40) << cut;
        }
    }
}

TEST(StreamAssembler, BrokenBinaryIsHandedOutOnceAndTheStreamResynchronises) {
    struct Case {
        const char *name;
        Bytes input;
        size_t blocks;
        Bytes last;
    };
    Bytes lying = binaryMessage({});
    lying.insert(lying.end(), {0x10, 0x01, 0x00, 0x01, 0x17, 0x70, 0xFF, 0xFF}); // 65535-byte list
    Bytes lyingThenText = lying;
    auto text = bytes("#t|\n");
    lyingThenText.insert(lyingThenText.end(), text.begin(), text.end());
    Bytes wrongType = {0x02, 0x01, 0x00, 0x00, 0x55};
    wrongType.insert(wrongType.end(), text.begin(), text.end());

    std::vector<Case> cases = {
        {"record longer than any message is dropped", lyingThenText, 1, text},
        {"wrong idc type goes to the dispatcher up to the next #", wrongType, 2, text},
    };
    for (const auto &tc : cases) {
        comm::StreamAssembler a;
        Collector c;
        feed(a, c, tc.input);
        ASSERT_EQ(c.blocks.size(), tc.blocks) << tc.name;
        EXPECT_EQ(c.blocks.back(), tc.last) << tc.name;
        EXPECT_EQ(a.pending(), 0u) << tc.name;
    }
}

// A one-record GET as control apps pipeline them: idc head, header, one record.
Bytes getBlock(uint8_t number) {
    Bytes b = binaryMessage({0});
    b[19] = number; // the message number keeps the blocks apart
    return b;
}

TEST(StreamAssembler, PipelinedBinaryBlocksInOneWriteComeOutWholeAndInOrder) {
    for (size_t count : {2u, 8u}) {
        std::vector<Bytes> blocks;
        Bytes stream;
        for (size_t i = 0; i < count; ++i) {
            // Every other block carries two records, one of them with a parameter list.
            blocks.push_back(i % 2 ? binaryMessage({4, 0}) : getBlock(static_cast<uint8_t>(i)));
            stream.insert(stream.end(), blocks.back().begin(), blocks.back().end());
        }
        comm::StreamAssembler whole;
        Collector all;
        feed(whole, all, stream);
        EXPECT_EQ(all.blocks, blocks) << count << " blocks in one write";

        // Split in two at every byte boundary that is not inside a message
        // between two of its records (where the received bytes do end a message).
        size_t offset = 0;
        std::vector<size_t> innerBoundaries;
        for (auto &b : blocks) {
            if (b.size() > 28)
                innerBoundaries.push_back(offset + 32); // after the first record of a two-record block
            offset += b.size();
        }
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            if (std::find(innerBoundaries.begin(), innerBoundaries.end(), cut) != innerBoundaries.end())
                continue;
            comm::StreamAssembler a;
            Collector c;
            feed(a, c, Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
            feed(a, c, Bytes(stream.begin() + static_cast<long>(cut), stream.end()));
            EXPECT_EQ(c.blocks, blocks) << count << " blocks cut at " << cut;
            EXPECT_EQ(a.pending(), 0u);
        }
    }
}

TEST(StreamAssembler, ARecordThatOnlyResemblesABlockHeadStaysInItsMessage) {
    // Address 0x10000000, then code and length that read as an unknown device type.
    Bytes msg = binaryMessage({});
    msg.insert(msg.end(), {0x10, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00});
    Bytes second = getBlock(9);
    Bytes stream = msg;
    stream.insert(stream.end(), second.begin(), second.end());
    comm::StreamAssembler a;
    Collector c;
    feed(a, c, stream);
    EXPECT_EQ(c.blocks, (std::vector<Bytes>{msg, second}));
}

TEST(StreamAssembler, AHeaderAloneWaitsForItsFirstRecord) {
    Bytes msg = getBlock(1);
    comm::StreamAssembler a;
    Collector c;
    feed(a, c, Bytes(msg.begin(), msg.begin() + 20));
    EXPECT_TRUE(c.blocks.empty());
    feed(a, c, Bytes(msg.begin() + 20, msg.end()));
    EXPECT_EQ(c.blocks, std::vector<Bytes>{msg});
}

TEST(StreamAssembler, BytesThatStartNoBlockAreSkippedUpToTheNextHashAcrossSegments) {
    comm::StreamAssembler a;
    Collector c;
    feed(a, c, {0x05, 0x01, 0x33});
    // The rest arrives later and looks like the start of a command message; it is skipped all the same.
    feed(a, c, {0x02, 0x00, 0x00, 0x00, 0x01, 0x16, 0x04, 0x01});
    feed(a, c, bytes("xx#t|\n"));
    ASSERT_EQ(c.blocks.size(), 2u);
    EXPECT_EQ(c.blocks[0], (Bytes{0x05, 0x01, 0x33})) << "handed out once, for the dispatcher to refuse";
    EXPECT_EQ(c.blocks[1], bytes("#t|\n"));
    EXPECT_EQ(a.pending(), 0u);
}

} // namespace
