/*
 * Sorts received echo traffic into replies, errors about a quoted request, and datagrams to drop,
 * and computes the Internet checksum. The decoders start from a result whose kind is drop and
 * change it only once the checks have passed, so a return before that point is a rejection. The
 * IPv4 path uses the same header check twice, for the outer header and for the quoted one.
 */
#include "icmp_decode.hpp"

namespace {

constexpr size_t kIcmpHeader = 8;
constexpr size_t kIpv4HeaderMin = 20;
constexpr uint8_t kIcmpEchoReply = 0, kIcmpEchoRequest = 8;
constexpr uint8_t kIcmp6EchoReply = 129;
constexpr uint8_t kProtocolIcmp = 1;

uint16_t be16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The length of the IPv4 header at data, or 0 when it is not one that
// fits in length bytes.
size_t ipv4HeaderLength(const uint8_t *data, size_t length) {
    if (length < kIpv4HeaderMin || (data[0] >> 4) != 4)
        return 0;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives 24.
    const size_t header = static_cast<size_t>(data[0] & 0x0F) * 4;
    if (header < kIpv4HeaderMin || header > length)
        return 0;
    return header;
}

bool isReportedError(uint8_t type) {
    return type == kIcmpDestUnreachable || type == kIcmpSourceQuench || type == kIcmpRedirect ||
           type == kIcmpTimeExceeded || type == kIcmpParameterProblem;
}

} // namespace

IcmpDecoded decode_icmp_ipv4(const uint8_t *data, size_t length, bool ipHeader) {
    IcmpDecoded out;
    if (!data)
        return out;
    if (ipHeader) {
        const size_t header = ipv4HeaderLength(data, length);
        if (header == 0)
            return out;
        data += header;
        length -= header;
    }
    if (length < kIcmpHeader)
        return out;
    // Type and code are filled in even when the datagram is dropped later, so callers must go by
    // kind.
    out.type = data[0];
    out.code = data[1];
    if (out.type == kIcmpEchoReply) {
        out.kind = IcmpDecoded::kind_e::echoReply;
        out.id = be16(data + 4);
        out.seq = be16(data + 6);
        return out;
    }
    if (!isReportedError(out.type))
        return out;
    // The quoted request: its IP header, then its first 8 bytes.
    const uint8_t *quoted = data + kIcmpHeader;
    const size_t quotedLength = length - kIcmpHeader;
    const size_t quotedHeader = ipv4HeaderLength(quoted, quotedLength);
    // Byte 9 is the protocol field. The smallest accepted error is 8 + 20 + 8 = 36 bytes, not
    // counting the outer IP header.
    if (quotedHeader == 0 || quotedLength - quotedHeader < kIcmpHeader || quoted[9] != kProtocolIcmp)
        return out;
    const uint8_t *request = quoted + quotedHeader;
    if (request[0] != kIcmpEchoRequest)
        return out;
    out.kind = IcmpDecoded::kind_e::error;
    out.id = be16(request + 4);
    out.seq = be16(request + 6);
    return out;
}

IcmpDecoded decode_icmp_ipv6(const uint8_t *data, size_t length) {
    IcmpDecoded out;
    if (!data || length < kIcmpHeader)
        return out;
    out.type = data[0];
    out.code = data[1];
    if (out.type != kIcmp6EchoReply)
        return out;
    out.kind = IcmpDecoded::kind_e::echoReply;
    out.id = be16(data + 4);
    out.seq = be16(data + 6);
    return out;
}

uint16_t icmp_checksum(const uint8_t *data, size_t length) {
    uint32_t sum = 0;
    for (; length > 1; data += 2, length -= 2)
        sum += be16(data);
    if (length == 1)
        sum += static_cast<uint32_t>(data[0]) << 8;
    // One fold can carry again: 0x2FFFE becomes 0x10000, then 0x0001, and the result is 0xFFFE.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}
