/*
 * Checks the ICMP checksum, the decoding of received datagrams and the engine's bookkeeping of
 * replies, all on packets built in memory. The builders nest: icmp makes a message, errorAbout
 * appends the IPv4 packet that an error quotes, and ipv4 puts a header in front. The decoder is
 * tested directly with tables of packets. The engine is tested one level higher, by passing such
 * packets to processDatagram with a chosen arrival time, while fakeNow supplies its clock from
 * g_now.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <vector>

#include "icmp_decode.hpp"
#include "icmp_engine.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts an IPv4 header before the payload. The IHL counts 4-byte words, so 5 gives 20 bytes, 7 adds
// 8 zero bytes of options, and 4 cuts the header to 16 bytes to make a malformed packet. The
// length and checksum fields stay zero.
Bytes ipv4(const Bytes &payload, uint8_t ihl = 5, uint8_t protocol = 1) {
    Bytes out = {static_cast<uint8_t>(0x40 | ihl), 0, 0, 0, 0, 0, 0, 0, 64, protocol, 0, 0, 10, 0, 0, 9, 10, 0, 0, 1};
    out.resize(static_cast<size_t>(ihl) * 4, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Builds a message with the identifier and sequence number high byte first, so id 0x1234 becomes
// 0x12, 0x34 at offsets 4 and 5. The checksum bytes stay zero; a test that needs them fills them
// in afterwards.
Bytes icmp(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, size_t data = 0) {
    Bytes out = {type,
                 code,
                 0,
                 0,
                 static_cast<uint8_t>(id >> 8),
                 static_cast<uint8_t>(id),
                 static_cast<uint8_t>(seq >> 8),
                 static_cast<uint8_t>(seq)};
    out.resize(8 + data, 0);
    return out;
}

// The error's own identifier and sequence fields are zero, so any other value the decoder reports
// must have come from the quoted packet.
Bytes errorAbout(uint8_t type, uint8_t code, const Bytes &quotedIp) {
    Bytes out = icmp(type, code, 0, 0);
    out.insert(out.end(), quotedIp.begin(), quotedIp.end());
    return out;
}

// Time in nanoseconds as the engine sees it; it moves only when a test assigns it.
uint64_t g_now = 0;
uint64_t fakeNow() {
    return g_now;
}

} // namespace

TEST(Icmp, ChecksumKnownVectors) {
    struct Case {
        Bytes data;
        uint16_t sum;
    };
    // The second row adds 0x0800 + 0x1234 + 0x0001 = 0x1a35, whose complement is 0xe5ca. A lone
    // last byte counts as the high half of a word, so 0x01 is summed as 0x0100. Empty input sums
    // to 0 and gives 0xffff.
    const Case cases[] = {
        // The worked example of RFC 1071 (section 3): sum ddf2, complement 220d.
        {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0x220d},
        {{8, 0, 0, 0, 0x12, 0x34, 0x00, 0x01}, 0xe5ca},
        {{0x01}, 0xfeff},
        {{}, 0xffff},
        {{0xff, 0xff, 0xff, 0xff}, 0x0000},
        // Carries fold back in: 0xffff + 0x0001 = 0x10000 -> 0x0001.
        {{0xff, 0xff, 0x00, 0x01}, 0xfffe},
    };
    for (const Case &c : cases)
        EXPECT_EQ(icmp_checksum(c.data.data(), c.data.size()), c.sum);
    // A request with its checksum in place sums to zero.
    Bytes request = icmp(8, 0, 0xbeef, 7, 56);
    // The sum is taken while bytes 2 and 3 are still zero, then stored high byte first. Summing
    // again adds a value to its own complement, which gives 0xffff and so a result of 0.
    const uint16_t sum = icmp_checksum(request.data(), request.size());
    request[2] = static_cast<uint8_t>(sum >> 8);
    request[3] = static_cast<uint8_t>(sum);
    EXPECT_EQ(icmp_checksum(request.data(), request.size()), 0);
}

TEST(Icmp, DecoderChecksEveryLength) {
    using kind = IcmpDecoded::kind_e;
    const Bytes quotedRequest = ipv4(icmp(8, 0, 0x1234, 9));
    Bytes shortQuote = ipv4(icmp(8, 0, 0x1234, 9));
    // The full quote is 20 + 8 = 28 bytes. At 27 the last byte of the sequence number is missing,
    // so the quote must not be used.
    shortQuote.resize(shortQuote.size() - 1);
    // A quoted header whose IHL (60 bytes) runs past the 40 that are there.
    Bytes longIhl = ipv4(icmp(8, 0, 7, 8), 15);
    longIhl.resize(40);
    struct Case {
        const char *name;
        Bytes data;
        bool ipHeader;
        kind expected;
        uint16_t id, seq;
    };
    // ipHeader tells the decoder whether the data starts with an IP header or directly with the
    // ICMP message. With IHL 7 the message starts at byte 28, not 20. The 0x4f row claims a
    // 60-byte header in a 22-byte datagram, and the 0x60 row carries version 6 in its first
    // nibble.
    const Case cases[] = {
        {"raw echo reply", ipv4(icmp(0, 0, 0x1234, 5, 56)), true, kind::echoReply, 0x1234, 5},
        {"datagram echo reply", icmp(0, 0, 0x0102, 0x0304), false, kind::echoReply, 0x0102, 0x0304},
        {"reply after options", ipv4(icmp(0, 0, 1, 2), 7), true, kind::echoReply, 1, 2},
        {"own request seen on loopback", ipv4(icmp(8, 0, 1, 2)), true, kind::drop, 0, 0},
        {"port unreachable", ipv4(errorAbout(3, 3, quotedRequest)), true, kind::error, 0x1234, 9},
        {"time exceeded", errorAbout(11, 0, quotedRequest), false, kind::error, 0x1234, 9},
        {"quote with options", errorAbout(3, 1, ipv4(icmp(8, 0, 7, 8), 6)), false, kind::error, 7, 8},
        {"quote one byte short", errorAbout(3, 3, shortQuote), false, kind::drop, 0, 0},
        {"quote of a reply", errorAbout(3, 3, ipv4(icmp(0, 0, 7, 8))), false, kind::drop, 0, 0},
        {"quote of udp", errorAbout(3, 3, ipv4(icmp(8, 0, 7, 8), 5, 17)), false, kind::drop, 0, 0},
        {"quote ihl below 5", errorAbout(3, 3, ipv4(icmp(8, 0, 7, 8), 4)), false, kind::drop, 0, 0},
        {"quote ihl past end", errorAbout(3, 3, longIhl), false, kind::drop, 0, 0},
        {"unreported type", errorAbout(13, 0, quotedRequest), false, kind::drop, 0, 0},
        {"ihl past the datagram", Bytes{0x4f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true,
         kind::drop, 0, 0},
        {"ihl 4", ipv4(icmp(0, 0, 1, 2), 4), true, kind::drop, 0, 0},
        {"not IPv4", Bytes(28, 0x60), true, kind::drop, 0, 0},
        {"seven bytes", Bytes{0, 0, 0, 0, 0, 0, 0}, false, kind::drop, 0, 0},
        {"empty", Bytes{}, true, kind::drop, 0, 0},
    };
    for (const Case &c : cases) {
        const IcmpDecoded decoded = decode_icmp_ipv4(c.data.data(), c.data.size(), c.ipHeader);
        EXPECT_EQ(decoded.kind, c.expected) << c.name;
        // For a drop the value is compared with itself, so the table leaves the id and seq of
        // dropped packets open.
        EXPECT_EQ(decoded.id, c.expected == kind::drop ? decoded.id : c.id) << c.name;
        EXPECT_EQ(decoded.seq, c.expected == kind::drop ? decoded.seq : c.seq) << c.name;
    }
    // ICMPv6 has its own type numbers, 129 for a reply and 128 for a request, and is decoded here
    // without an IP header.
    const Bytes reply6 = icmp(129, 0, 3, 4);
    EXPECT_EQ(decode_icmp_ipv6(reply6.data(), reply6.size()).kind, kind::echoReply);
    const Bytes request6 = icmp(128, 0, 3, 4);
    EXPECT_EQ(decode_icmp_ipv6(request6.data(), request6.size()).kind, kind::drop);
    EXPECT_EQ(decode_icmp_ipv6(reply6.data(), 7).kind, kind::drop);
    // A null pointer must give a drop even when the length claims 100 bytes.
    EXPECT_EQ(decode_icmp_ipv4(nullptr, 100, true).kind, kind::drop);
}

TEST(Icmp, LateDuplicateForeignAndErrorReplies) {
    EchoEngine engine({}, fakeNow);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(0x7f000001);
    engine.add_addr("t", reinterpret_cast<sockaddr *>(&target), sizeof target);
    const uint16_t id = engine.identifier(AF_INET);
    g_now = 5'000'000'000;
    // Both numbers belong to target 0 and are taken at 5 s, so the offsets added to g_now below
    // are the round-trip times.
    const uint16_t first = engine.takeSequence(0, 0, g_now);
    const uint16_t second = engine.takeSequence(0, 1, g_now);
    auto deliver = [&](const Bytes &packet, uint64_t at) {
        engine.processDatagram(AF_INET, true, packet.data(), packet.size(), reinterpret_cast<sockaddr *>(&target), at);
    };
    // 1.2 s late: dropped.
    deliver(ipv4(icmp(0, 0, id, first, 56)), g_now + 1'200'000'000);
    EXPECT_EQ(engine.targets()[0].received, 0);
    // Another identifier, an unknown sequence number: dropped before counting.
    deliver(ipv4(icmp(0, 0, static_cast<uint16_t>(id + 1), second, 56)), g_now + 1000);
    deliver(ipv4(icmp(0, 0, id, 4000, 56)), g_now + 1000);
    // The one counted packet is the late reply: the engine counts it although the target does not.
    // The two foreign packets leave the counter alone.
    EXPECT_EQ(engine.counters().received, 1);
    // In time, then its duplicate.
    deliver(ipv4(icmp(0, 0, id, second, 56)), g_now + 2'000'000);
    deliver(ipv4(icmp(0, 0, id, second, 56)), g_now + 3'000'000);
    EXPECT_EQ(engine.targets()[0].received, 1);
    EXPECT_EQ(engine.targets()[0].finished, 1);
    // The reply arrives 2,000,000 ns after its sequence number was taken. The duplicate at 3 ms
    // changes neither the received nor the finished count.
    EXPECT_EQ(engine.targets()[0].minNs, 2'000'000u);
    EXPECT_EQ(engine.counters().alive, 1);
    // A port unreachable about our first request writes its line.
    testing::internal::CaptureStdout();
    deliver(ipv4(errorAbout(3, 3, ipv4(icmp(8, 0, id, first)))), g_now + 5000);
    // Flipping the lowest bit of the identifier makes the quote someone else's request, so it adds
    // no second line and otherIcmp stays at 1.
    deliver(ipv4(errorAbout(3, 3, ipv4(icmp(8, 0, static_cast<uint16_t>(id ^ 1), first)))), g_now + 5000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ICMP Port Unreachable from 127.0.0.1 for ICMP Echo sent to t\n");
    EXPECT_EQ(engine.counters().otherIcmp, 1);
}

TEST(Icmp, TimeFormat) {
    struct Case {
        int64_t ns;
        const char *text;
    };
    // Nanoseconds go in and milliseconds come out, with fewer decimals as the value grows: 1234567
    // ns is 1.234567 ms and prints as 1.23. The last row is 2e9 ms and switches to exponent form.
    const Case cases[] = {{-1500000, "-1.5"}, {250000, "0.250"},  {1234567, "1.23"},
                          {12345678, "12.3"}, {123456789, "123"}, {2000000000000000, "2.000e+09"}};
    for (const Case &c : cases)
        EXPECT_EQ(EchoEngine::sprint_tm(c.ns), c.text);
}
