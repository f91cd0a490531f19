#pragma once
// Classifying received ICMP and ICMPv6 datagrams for the echo engine. Every
// length is checked before a field is read: the IPv4 header length comes
// from its IHL field, an error message must hold its own 8-byte header, the
// quoted IP header (IHL again) and 8 bytes of the quoted ICMP header.
#include <cstddef>
#include <cstdint>

struct IcmpDecoded {
    enum class kind_e : uint8_t {
        drop,      // not for the engine
        echoReply, // id and seq of the reply
        error,     // an error message about an echo request: id and seq of the quoted request
    };
    kind_e kind = kind_e::drop;
    uint8_t type = 0;
    uint8_t code = 0;
    uint16_t id = 0;
    uint16_t seq = 0;
};

// The ICMP types the engine reports when they quote one of its requests.
inline constexpr uint8_t kIcmpDestUnreachable = 3, kIcmpSourceQuench = 4, kIcmpRedirect = 5, kIcmpTimeExceeded = 11,
                         kIcmpParameterProblem = 12;

// IPv4: with ipHeader the datagram starts with the IP header (raw socket).
IcmpDecoded decode_icmp_ipv4(const uint8_t *data, size_t length, bool ipHeader);
// ICMPv6 (never with the IP header): only echo replies (type 129) count.
IcmpDecoded decode_icmp_ipv6(const uint8_t *data, size_t length);

// The Internet checksum (RFC 1071) of length bytes, ready to store in
// network byte order (the bytes of the result's big-endian form).
uint16_t icmp_checksum(const uint8_t *data, size_t length);
