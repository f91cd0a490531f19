#pragma once
// The ICMP echo engine of the Ethernet test: resolves names into targets,
// sends a few echo requests to each (ICMP and ICMPv6, raw sockets or the
// unprivileged datagram ones), matches replies by identifier and sequence
// number, times requests out and keeps per-target counts. Single-threaded;
// select on both sockets is its only wait.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "icmp_decode.hpp"
#include "utilities/UniqueFd.hpp"

struct EchoSettings {
    int count = 3;                   // requests per target
    uint64_t periodNs = 1000000000;  // between the requests to one target
    uint64_t intervalNs = 10000000;  // between any two requests
    uint64_t timeoutNs = 1000000000; // per request
    size_t dataBytes = 56;           // zero bytes after the ICMP header
    int ttl = 50;                    // IPv4 time to live, IPv6 hop limit
};

class EchoEngine {
public:
    enum class request_e : uint8_t { unused, waiting, answered, timedOut, sendError };

    struct Target {
        std::string name;
        sockaddr_storage address{};
        socklen_t addressLength = 0;
        int family = 0;
        uint64_t timeoutNs = 0;
        int finished = 0; // answered or timed out
        int received = 0;
        uint64_t minNs = 0, maxNs = 0, sumNs = 0;
        std::vector<request_e> requests;
        int scheduled = 0;                  // requests sent or due
        std::optional<uint64_t> nextSendNs; // the pending request
        struct Timeout {
            int index;
            uint64_t deadlineNs;
        };
        std::vector<Timeout> timeouts;
    };

    struct Counters {
        int namesWithoutAddress = 0, alive = 0, timeouts = 0, sent = 0, received = 0, otherIcmp = 0;
    };

    using clock_fn = uint64_t (*)();
    explicit EchoEngine(EchoSettings settings = {}, clock_fn clock = nullptr);

    // Opens the sockets and sets the identifiers. Unknown protocol, failed
    // bind or socket name of a datagram socket: the message on standard
    // error and exit status 4. False when privileges cannot be dropped.
    bool setup();

    // Resolves name (any family) and adds a target per address; a failed
    // look-up writes "%s: %s\n" and counts a name without address.
    void add_name(const std::string &name);
    // One target for a numeric address (tests and add_name).
    void add_addr(const std::string &name, const sockaddr *address, socklen_t length);

    // Sends, receives and times out until nothing is scheduled or pending.
    void run();

    // One received datagram of family (AF_INET or AF_INET6); ipHeader for a
    // raw IPv4 socket.
    void processDatagram(int family, bool ipHeader, const uint8_t *data, size_t length, const sockaddr *from,
                         uint64_t nowNs);

    // Takes the next sequence number for request index of target at nowNs;
    // exits with status 4 when its entry is younger than 10 s.
    uint16_t takeSequence(size_t target, int index, uint64_t nowNs);

    const std::vector<Target> &targets() const { return m_targets; }
    const Counters &counters() const { return m_counters; }
    uint16_t identifier(int family) const { return family == AF_INET6 ? m_id6 : m_id4; }
    size_t nameWidth() const { return m_nameWidth; }

    // "%.3f" style milliseconds of a duration in nanoseconds.
    static std::string sprint_tm(int64_t ns);

private:
    struct SeqEntry {
        size_t target = 0;
        int index = 0;
        uint64_t sentNs = 0;
        bool used = false;
    };
    struct Socket {
        orvex::UniqueFd fd;
        bool raw = false;
    };

    void openSocket(Socket &socket, int family, const char *protocol, int protocolNumber);
    void send_ping(size_t target, int index, uint64_t nowNs);
    bool receive_packet(uint64_t waitNs);
    void handleTimeout(size_t target);
    void stats_add(Target &target, int index, uint64_t rttNs);
    void reportError(const IcmpDecoded &decoded, const sockaddr *from, const Target &target);
    uint64_t now() const;

    EchoSettings m_settings;
    clock_fn m_clock;
    Socket m_socket4, m_socket6;
    uint16_t m_id4 = 0, m_id6 = 0;
    std::vector<Target> m_targets;
    std::vector<SeqEntry> m_seqmap;
    uint16_t m_nextSeq = 0;
    std::optional<uint64_t> m_lastSendNs;
    Counters m_counters;
    size_t m_nameWidth = 0;
};
