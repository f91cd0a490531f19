#pragma once
// Bad input as an attacker on the network sends it, for the end-to-end test
// and the benchmark of the log bound: text lines the parser cannot take,
// binary blocks of an unknown type or with a lying length, from ever new
// connections and datagram source ports.
#include <unistd.h>

#include <string>
#include <vector>

#include "comm_system.hpp"

namespace commtest {

// An address that names nothing, a command field too long, a check that is
// no check, a member that does not exist.
inline const std::vector<std::string> &badLines() {
    static const std::vector<std::string> lines = {
        "#|VORN_F>1|CLIENT|GET_REQ^NOWHERE>1^GAIN||U|\r\n",
        "#|VORN_F>1|CLIENT|SET_REQ^ZONE>1>VOLUME>1^VOLUME|abc|U|\r\n",
        "#|VORN_F>1|CLIENT|SET_REQ^ALL_ZONES^VOLUME|-1000000^-20|X|\r\n",
        "#|ALL|CLIENT|GET_REQ^ZONE>1>NOTHING>1^VOLUME||U|\r\n",
    };
    return lines;
}

// Block n of a run: an idc block of an unknown type (the type is the
// sender's choice), or a command message to VORN_F>1 whose one record
// claims more parameter bytes than follow.
inline std::string badBlock(int n) {
    if (n % 2 == 0)
        return std::string{'\x02', char(1 + n % 255), 0, 0, 0x01, 0x16, 0x04, 0x01, 0, 1};
    return std::string{'\x02', 0, 0, 0, 0x01, 0x16, 0x04, 0x01, 0, 1, 0,    0x02, 0x10, 0,
                       0,      0, 0, 0, 0,    4,    0x10, 0x01, 0, 1, 0x17, 0x70, 0x7F, 0x7F};
}

// One connection: `count` bad lines with a bad block after every fourth,
// then closed. False when no connection was made.
inline bool floodConnection(int count) {
    const int fd = tcpConnect();
    if (fd < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!sendAll(fd, badLines()[size_t(i) % badLines().size()]))
            break;
        if (i % 4 == 3 && !sendAll(fd, badBlock(i / 4)))
            break;
    }
    close(fd);
    return true;
}

// `count` datagrams from a new source port, bad blocks and bad lines in turn.
inline void floodDatagrams(int count, int seed) {
    const int fd = udpSocket();
    if (fd < 0)
        return;
    for (int i = 0; i < count; ++i)
        sendUdp(fd, i % 2 == 0 ? badBlock(seed + i / 2) : badLines()[size_t(i / 2) % badLines().size()]);
    close(fd);
}

} // namespace commtest
