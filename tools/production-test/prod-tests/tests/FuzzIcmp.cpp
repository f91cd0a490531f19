// Fuzz target: received ICMP datagrams of any length and content. The first
// byte picks the decoder (IPv4 raw, IPv4 datagram, ICMPv6); the rest goes
// to it and to an engine with a few requests outstanding.
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>

#include "icmp_decode.hpp"
#include "icmp_engine.hpp"

namespace {

uint64_t fixedNow() {
    return 1'000'000'000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t select = data[0] % 3;
    ++data;
    --size;
    if (select == 2)
        decode_icmp_ipv6(data, size);
    else
        decode_icmp_ipv4(data, size, select == 0);

    static EchoEngine *engine = [] {
        static EchoEngine instance({}, fixedNow);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(0x7f000001);
        instance.add_addr("fuzz", reinterpret_cast<sockaddr *>(&target), sizeof target);
        for (int i = 0; i < 3; ++i)
            instance.takeSequence(0, i, fixedNow());
        return &instance;
    }();
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    // Error lines go to standard output; keep the run quiet.
    static FILE *quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    engine->processDatagram(select == 2 ? AF_INET6 : AF_INET, select == 0, data, size,
                            reinterpret_cast<sockaddr *>(&from), fixedNow() + 1000);
    return 0;
}
