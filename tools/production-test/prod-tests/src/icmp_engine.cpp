/*
 * Sends ICMP echo requests to a list of IPv4 and IPv6 targets and keeps round-trip, loss and
 * time-out figures for them. Calls go in order: setup opens the sockets and clears earlier state,
 * add_name or add_addr fills the target list, and run works until nothing is scheduled or pending.
 * The loop picks the earliest time-out or send and otherwise waits in receive_packet. The sequence
 * map ties both ends together: send_ping records target, request and time under a number, and
 * processDatagram looks them up when that number returns.
 */
#include "icmp_engine.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <unistd.h>

#include "prodcommon/StopFlag.hpp"

namespace {

constexpr size_t kSeqMapSize = 65535;
// Ten seconds: an older entry may be reused, and an answer to it is ignored.
constexpr uint64_t kSeqMaxAgeNs = 10ull * 1000000000ull;
constexpr size_t kIcmpHeader = 8;
constexpr uint8_t kIcmpEchoRequest = 8, kIcmp6EchoRequest = 128;

// Indexed by the code of a destination-unreachable message, so the order matters; code 3 gives the
// port text. reportError checks the bound of 16.
const char *const kUnreachableTexts[16] = {
    "ICMP Network Unreachable",
    "ICMP Host Unreachable",
    "ICMP Protocol Unreachable",
    "ICMP Port Unreachable",
    "ICMP Unreachable (Fragmentation Needed)",
    "ICMP Unreachable (Source Route Failed)",
    "ICMP Unreachable (Destination Network Unknown)",
    "ICMP Unreachable (Destination Host Unknown)",
    "ICMP Unreachable (Source Host Isolated)",
    "ICMP Unreachable (Communication with Network Prohibited)",
    "ICMP Unreachable (Communication with Host Prohibited)",
    "ICMP Unreachable (Network Unreachable For Type Of Service)",
    "ICMP Unreachable (Host Unreachable For Type Of Service)",
    "ICMP Unreachable (Communication Administratively Prohibited)",
    "ICMP Unreachable (Host Precedence Violation)",
    "ICMP Unreachable (Precedence cutoff in effect)",
};

uint64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Set-up failures end the program (after its exit steps) with status 4.
[[noreturn]] void fatal(const char *text) {
    std::fputs(text, stderr);
    prod_exit(4);
}

std::string numericAddress(const sockaddr *address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return text;
}

} // namespace

// A null clock selects monotonicNs. The map is allocated at full size, so a sequence number
// indexes it directly.
EchoEngine::EchoEngine(EchoSettings settings, clock_fn clock)
    : m_settings(settings), m_clock(clock ? clock : monotonicNs), m_seqmap(kSeqMapSize) {}

uint64_t EchoEngine::now() const {
    return m_clock();
}

// Prints milliseconds with fewer decimals as they grow: 1234567 ns is 1.234567 ms and prints 1.23,
// while 12345678 ns prints 12.3.
std::string EchoEngine::sprint_tm(int64_t ns) {
    const double t = static_cast<double>(ns) / 1000000.0;
    char text[64];
    if (t < 0)
        std::snprintf(text, sizeof text, "%.2g", t);
    else if (t < 1)
        std::snprintf(text, sizeof text, "%.3f", t);
    else if (t < 10)
        std::snprintf(text, sizeof text, "%.2f", t);
    else if (t < 100)
        std::snprintf(text, sizeof text, "%.1f", t);
    else if (t < 1000000)
        std::snprintf(text, sizeof text, "%.0f", t);
    else
        std::snprintf(text, sizeof text, "%.3e", t);
    return text;
}

void EchoEngine::openSocket(Socket &socket, int family, const char *protocol, int protocolNumber) {
    (void)protocolNumber;
    const protoent *entry = getprotobyname(protocol);
    if (!entry)
        fatal("icmp: unknown protocol");
    // A raw socket normally needs privileges; the datagram kind is the fallback. The flag matters
    // later: setup takes the identifier from the port for a datagram socket, and raw IPv4 input
    // starts with its IP header.
    socket.raw = true;
    socket.fd = orvex::UniqueFd(::socket(family, SOCK_RAW | SOCK_CLOEXEC, entry->p_proto));
    if (!socket.fd) {
        socket.raw = false;
        socket.fd = orvex::UniqueFd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, entry->p_proto));
    }
    if (socket.fd && fcntl(socket.fd.get(), F_SETFL, O_NONBLOCK) != 0)
        std::perror("fcntl");
}

// Starting over with a fresh engine drops targets, counters and sequence entries, so targets must
// be added after this call. False comes back only when the privileges could not be dropped; a
// family without a socket does not make it fail.
bool EchoEngine::setup() {
    *this = EchoEngine(m_settings, m_clock);
    std::fputs("      *** ehternet ***\n", stdout);
    openSocket(m_socket4, AF_INET, "icmp", IPPROTO_ICMP);
    openSocket(m_socket6, AF_INET6, "ipv6-icmp", IPPROTO_ICMPV6);

    // Dropped after the sockets are open, which is the step that may need the privileges, and
    // before network input is read.
    if (geteuid() != getuid() && setuid(getuid()) != 0) {
        std::perror("fatal: failed to permanently drop privileges");
        return false;
    }

    // Fits the 16-bit identifier field: process 70000 gives 70000 - 65536 = 4464.
    const uint16_t pidId = static_cast<uint16_t>(getpid() & 0xFFFF);
    m_id4 = m_id6 = pidId;
    // A datagram socket's identifier is the one the kernel gives its port.
    if (m_socket4.fd && !m_socket4.raw) {
        // Binding to port 0 makes the kernel choose the port, which getsockname then reads back.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        socklen_t length = sizeof any;
        if (bind(m_socket4.fd.get(), reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
            fatal("cannot bind source address\n");
        if (getsockname(m_socket4.fd.get(), reinterpret_cast<sockaddr *>(&any), &length) != 0)
            fatal("can't get ICMP socket identity\n");
        m_id4 = ntohs(any.sin_port);
    }
    if (m_socket6.fd && !m_socket6.raw) {
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        socklen_t length = sizeof any;
        if (bind(m_socket6.fd.get(), reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
            fatal("cannot bind source address\n");
        if (getsockname(m_socket6.fd.get(), reinterpret_cast<sockaddr *>(&any), &length) != 0)
            fatal("can't get ICMP socket identity\n");
        m_id6 = ntohs(any.sin6_port);
    }
    const int ttl = m_settings.ttl;
    if (m_socket4.fd && setsockopt(m_socket4.fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0)
        std::perror("setting time to live");
    if (m_socket6.fd && setsockopt(m_socket6.fd.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) != 0)
        std::perror("setting time to live");
    return true;
}

void EchoEngine::add_addr(const std::string &name, const sockaddr *address, socklen_t length) {
    if (!address || length > sizeof(sockaddr_storage))
        return;
    Target target;
    target.name = name;
    std::memcpy(&target.address, address, length);
    target.addressLength = length;
    target.family = address->sa_family;
    target.timeoutNs = m_settings.timeoutNs;
    target.requests.assign(static_cast<size_t>(m_settings.count), request_e::unused);
    target.nextSendNs = now();
    if (name.size() > m_nameWidth)
        m_nameWidth = name.size();
    m_targets.push_back(std::move(target));
}

void EchoEngine::add_name(const std::string &name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        std::printf("%s: %s\n", name.c_str(), gai_strerror(rc));
        ++m_counters.namesWithoutAddress;
        return;
    }
    // Each address becomes a target of its own: a name with one IPv4 and one IPv6 address gives
    // two targets that share the name.
    for (const addrinfo *entry = found; entry; entry = entry->ai_next)
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
            add_addr(name, entry->ai_addr, entry->ai_addrlen);
    freeaddrinfo(found);
}

uint16_t EchoEngine::takeSequence(size_t target, int index, uint64_t nowNs) {
    const uint16_t seq = m_nextSeq;
    SeqEntry &entry = m_seqmap[seq];
    // The slot may still belong to a request whose answer could arrive, and overwriting it would
    // credit the wrong request. It takes more than 65535 requests within ten seconds to get here.
    if (entry.used && nowNs - entry.sentNs < kSeqMaxAgeNs)
        fatal("fatal: no free sequence number\n");
    entry = SeqEntry{target, index, nowNs, true};
    m_nextSeq = static_cast<uint16_t>((m_nextSeq + 1) % kSeqMapSize);
    return seq;
}

void EchoEngine::send_ping(size_t index, int request, uint64_t nowNs) {
    Target &target = m_targets[index];
    const uint16_t seq = takeSequence(index, request, nowNs);
    // Zero-filled, so the code is 0 and the checksum field is 0 while the sum is taken, as the
    // algorithm requires.
    std::vector<uint8_t> packet(kIcmpHeader + m_settings.dataBytes, 0);
    const bool v6 = target.family == AF_INET6;
    const uint16_t id = v6 ? m_id6 : m_id4;
    packet[0] = v6 ? kIcmp6EchoRequest : kIcmpEchoRequest;
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[6] = static_cast<uint8_t>(seq >> 8);
    packet[7] = static_cast<uint8_t>(seq);
    // ICMPv6 checksums are the kernel's (they cover the addresses).
    if (!v6) {
        // With identifier 0x1234, sequence 1 and zero data the words add up to 0x1A35, and the
        // stored checksum is 0xE5CA.
        const uint16_t sum = icmp_checksum(packet.data(), packet.size());
        packet[2] = static_cast<uint8_t>(sum >> 8);
        packet[3] = static_cast<uint8_t>(sum);
    }
    const Socket &socket = v6 ? m_socket6 : m_socket4;
    // Set before the outcome is known, so a failed send also holds back the next one by the
    // interval.
    m_lastSendNs = nowNs;
    ssize_t sent = -1;
    if (socket.fd)
        sent = sendto(socket.fd.get(), packet.data(), packet.size(), 0,
                      reinterpret_cast<const sockaddr *>(&target.address), target.addressLength);
    // A missing socket leaves sent at -1 and lands here too. The request counts as finished
    // without a time-out entry, so run does not wait for it, but it adds to the loss.
    if (sent != static_cast<ssize_t>(packet.size())) {
        target.requests[static_cast<size_t>(request)] = request_e::sendError;
        ++target.finished;
        return;
    }
    ++m_counters.sent;
    target.requests[static_cast<size_t>(request)] = request_e::waiting;
    target.timeouts.push_back({request, nowNs + target.timeoutNs});
}

void EchoEngine::stats_add(Target &target, int index, uint64_t rttNs) {
    target.requests[static_cast<size_t>(index)] = request_e::answered;
    ++target.finished;
    // Must be tested before received goes up: a target counts as alive once, on its first answer.
    if (target.received == 0)
        ++m_counters.alive;
    ++target.received;
    if (target.received == 1 || rttNs < target.minNs)
        target.minNs = rttNs;
    if (rttNs > target.maxNs)
        target.maxNs = rttNs;
    target.sumNs += rttNs;
    // Dropping the pending deadline keeps run from reporting the answered request as timed out.
    for (auto it = target.timeouts.begin(); it != target.timeouts.end(); ++it)
        if (it->index == index) {
            target.timeouts.erase(it);
            break;
        }
}

void EchoEngine::reportError(const IcmpDecoded &decoded, const sockaddr *from, const Target &target) {
    const std::string sender = from ? numericAddress(from) : std::string();
    if (decoded.type == kIcmpDestUnreachable) {
        if (decoded.code < 16)
            std::printf("%s from %s for ICMP Echo sent to %s", kUnreachableTexts[decoded.code], sender.c_str(),
                        target.name.c_str());
        else
            std::printf("ICMP Unreachable (Invalid Code) from %s for ICMP Echo sent to %s", sender.c_str(),
                        target.name.c_str());
    } else {
        const char *text = decoded.type == kIcmpSourceQuench   ? "ICMP Source Quench"
                           : decoded.type == kIcmpRedirect     ? "ICMP Redirect"
                           : decoded.type == kIcmpTimeExceeded ? "ICMP Time Exceeded"
                                                               : "ICMP Parameter Problem";
        std::printf("%s from %s for ICMP Echo sent to %s", text, sender.c_str(), target.name.c_str());
    }
    std::fputs("\n", stdout);
}

void EchoEngine::processDatagram(int family, bool ipHeader, const uint8_t *data, size_t length, const sockaddr *from,
                                 uint64_t nowNs) {
    const IcmpDecoded decoded =
        family == AF_INET6 ? decode_icmp_ipv6(data, length) : decode_icmp_ipv4(data, length, ipHeader);
    // A raw socket also gets replies meant for other processes; the identifier sorts them out.
    if (decoded.kind == IcmpDecoded::kind_e::drop || decoded.id != identifier(family))
        return;
    // The modulo keeps the lookup inside the map; a sequence of 65535 maps to slot 0 but is
    // rejected by the next test.
    const SeqEntry &entry = m_seqmap[decoded.seq % kSeqMapSize];
    if (decoded.seq >= kSeqMapSize || !entry.used || nowNs - entry.sentNs > kSeqMaxAgeNs ||
        entry.target >= m_targets.size())
        return;
    Target &target = m_targets[entry.target];
    if (decoded.kind == IcmpDecoded::kind_e::error) {
        reportError(decoded, from, target);
        // An ICMP error does not finish the request, which stays open until an answer or its
        // time-out.
        ++m_counters.otherIcmp;
        return;
    }
    // Counted before the duplicate and lateness checks, so this total can exceed the answers in
    // the targets' figures.
    ++m_counters.received;
    const uint64_t rtt = nowNs - entry.sentNs;
    const size_t index = static_cast<size_t>(entry.index);
    if (index >= target.requests.size() || target.requests[index] == request_e::answered)
        return; // a duplicate
    if (rtt > target.timeoutNs)
        return; // after its time-out
    stats_add(target, entry.index, rtt);
}

// The target must have a pending time-out, as the first entry is read unconditionally; run calls
// this only for one that does.
void EchoEngine::handleTimeout(size_t index) {
    Target &target = m_targets[index];
    // The earliest time-out of this target.
    auto earliest = target.timeouts.begin();
    for (auto it = target.timeouts.begin(); it != target.timeouts.end(); ++it)
        if (it->deadlineNs < earliest->deadlineNs)
            earliest = it;
    const int request = earliest->index;
    target.timeouts.erase(earliest);
    target.requests[static_cast<size_t>(request)] = request_e::timedOut;
    ++target.finished;
    ++m_counters.timeouts;
    std::printf("%-*s : [%d], timed out", static_cast<int>(m_nameWidth), target.name.c_str(), request);
    if (target.received == 0)
        std::fputs(" (NaN avg, ", stdout);
    else
        std::printf(" (%s avg, ", sprint_tm(static_cast<int64_t>(target.sumNs / target.received)).c_str());
    // At least one request is finished here, so the division is valid. With 3 finished and 2
    // received, 1 * 100 / 3 gives 33% after truncation. Send errors count as loss.
    std::printf("%d%% loss)", (target.finished - target.received) * 100 / target.finished);
    std::fputs("\n", stdout);
}

// Returns true when a datagram was read, even one that processDatagram dropped, so run can drain
// the sockets by calling until false. A zero wait only polls.
bool EchoEngine::receive_packet(uint64_t waitNs) {
    fd_set read;
    FD_ZERO(&read);
    int highest = -1;
    for (const Socket *socket : {&m_socket4, &m_socket6})
        if (socket->fd) {
            FD_SET(socket->fd.get(), &read);
            highest = std::max(highest, socket->fd.get());
        }
    // A stop request ends the wait, also one that came before it began.
    const int stopFd = prod_stopFd();
    if (stopFd >= 0) {
        FD_SET(stopFd, &read);
        highest = std::max(highest, stopFd);
    }
    // Cut to whole microseconds: 1500000999 ns becomes 1 s and 500000 us. Waking slightly early
    // does no harm because run reads the clock again.
    timeval wait{static_cast<time_t>(waitNs / 1000000000ull), static_cast<suseconds_t>(waitNs % 1000000000ull / 1000)};
    const int ready = select(highest + 1, &read, nullptr, nullptr, &wait);
    if ((ready < 0 && errno == EINTR) || (ready > 0 && stopFd >= 0 && FD_ISSET(stopFd, &read)))
        prod_exitIfStopRequested();
    if (ready <= 0)
        return false;
    bool any = false;
    for (const Socket *socket : {&m_socket4, &m_socket6}) {
        if (!socket->fd || !FD_ISSET(socket->fd.get(), &read))
            continue;
        uint8_t buffer[4096];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(socket->fd.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < 0)
            continue;
        any = true;
        const int family = socket == &m_socket6 ? AF_INET6 : AF_INET;
        processDatagram(family, family == AF_INET && socket->raw, buffer, static_cast<size_t>(got),
                        reinterpret_cast<const sockaddr *>(&from), now());
    }
    return any;
}

void EchoEngine::run() {
    for (;;) {
        prod_exitIfStopRequested();
        // The earliest pending time-out and the earliest scheduled request.
        std::optional<std::pair<uint64_t, size_t>> timeout, send;
        for (size_t i = 0; i < m_targets.size(); ++i) {
            for (const Target::Timeout &entry : m_targets[i].timeouts)
                if (!timeout || entry.deadlineNs < timeout->first)
                    timeout = std::make_pair(entry.deadlineNs, i);
            if (m_targets[i].nextSendNs && (!send || *m_targets[i].nextSendNs < send->first))
                send = std::make_pair(*m_targets[i].nextSendNs, i);
        }
        if (!timeout && !send)
            return;
        const uint64_t nowNs = now();
        if (timeout && timeout->first <= nowNs) {
            handleTimeout(timeout->second);
            continue;
        }
        uint64_t sendAt = 0;
        if (send) {
            sendAt = send->first;
            // The interval spaces requests over all targets. With two targets due at 0 and an
            // interval of 10 ms, the second goes out at 10 ms.
            if (m_lastSendNs && *m_lastSendNs + m_settings.intervalNs > sendAt)
                sendAt = *m_lastSendNs + m_settings.intervalNs;
            if (sendAt <= nowNs) {
                Target &target = m_targets[send->second];
                const int request = target.scheduled++;
                const uint64_t scheduledAt = *target.nextSendNs;
                target.nextSendNs.reset();
                // The next time counts from the planned one, not the actual one, so delays do not
                // add up: planned at 0 with a period of 1000 ms but sent at 10 still gives 1000.
                if (target.scheduled < m_settings.count)
                    target.nextSendNs = scheduledAt + m_settings.periodNs;
                send_ping(send->second, request, nowNs);
                continue;
            }
        }
        // Both candidates lie after nowNs at this point, so the unsigned subtraction below cannot
        // wrap.
        uint64_t wakeAt = send ? sendAt : timeout->first;
        if (timeout && timeout->first < wakeAt)
            wakeAt = timeout->first;
        // After the first datagram, zero waits empty the sockets before deadlines are looked at
        // again.
        if (receive_packet(wakeAt - nowNs))
            while (receive_packet(0)) {
            }
    }
}
