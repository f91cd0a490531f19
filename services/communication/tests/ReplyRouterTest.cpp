// The serial rows of the routing table on a real port (a pseudo-terminal):
// which replies and announcements reach a serial port and which never do.
// Every row of the table against recording sinks: RoutingTableTest.cpp.
#include "ReplyRouter.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Dispatcher.hpp"
#include "Uart.hpp"

namespace {

class SerialRouting : public ::testing::Test {
protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
        termios tio{};
        tcgetattr(m_master, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_master, TCSANOW, &tio);
        comm::Uart::Settings s;
        s.name = "rs232";
        s.device = name;
        s.baudrate = 115200;
        s.configured = true;
        s.origin = eClient_rs232;
        m_uart = std::make_unique<comm::Uart>(s, [](const client_ref_t &, const uint8_t *, size_t) {});
        ASSERT_EQ(m_uart->open(), comm::Uart::kOk);
        ASSERT_EQ(m_uart->start(), comm::Uart::kOk);
        comm::Sinks sinks;
        sinks.rs232 = m_uart.get(); // RS485 is not configured
        m_router = std::make_unique<comm::ReplyRouter>(sinks);
    }
    void TearDown() override {
        m_router.reset();
        m_uart.reset();
        close(m_master);
        close(m_slave);
    }

    void deliver(uint32_t type, IpcAddress destination, const client_ref_t &ref, const std::string &payload) {
        ipc_msg_t msg{};
        msg.type = type;
        msg.destination = destination;
        msg.length = static_cast<uint32_t>(payload.size());
        std::memcpy(msg.context, &ref, sizeof(ref));
        std::memcpy(msg.payload, payload.data(), payload.size());
        m_router->onIpcMessage(msg);
    }

    std::string readPort(int ms) {
        std::string got;
        pollfd p{m_master, POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            char buf[2048];
            ssize_t n = ::read(m_master, buf, sizeof(buf));
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
            ms = 50;
        }
        return got;
    }

    client_ref_t serialRef(client_origin_e origin) const {
        client_ref_t ref{};
        ref.origin = origin;
        ref.serverHandle = m_uart->handle();
        ref.clientHandle = m_uart->handle();
        return ref;
    }

    int m_master = -1, m_slave = -1;
    std::unique_ptr<comm::Uart> m_uart;
    std::unique_ptr<comm::ReplyRouter> m_router;
};

const std::string kLine = "#|CLIENT|VORN_F>1|GET_RSP^ZONE>1^GAIN|0|U|\r\n";

TEST_F(SerialRouting, TextRepliesAndTextAnnouncementsReachThePort) {
    deliver(eIpcMsg_text, comm::kOwnAddress, serialRef(eClient_rs232), kLine);
    EXPECT_EQ(readPort(1000), kLine);
    deliver(eIpcMsg_text, 0, client_ref_t{}, kLine); // empty reference: every serial port
    EXPECT_EQ(readPort(1000), kLine);
    // The text ends at a NUL inside the payload.
    deliver(eIpcMsg_text, 0, client_ref_t{}, kLine + std::string(1, '\0') + "tail");
    EXPECT_EQ(readPort(1000), kLine);
}

TEST_F(SerialRouting, WhatNeverReachesThePort) {
    // A reply for RS485 while only RS232 is configured.
    deliver(eIpcMsg_text, comm::kOwnAddress, serialRef(eClient_rs485), kLine);
    // Command messages, directed or to everybody: serial ports carry only text.
    std::string binary(20, '\0');
    deliver(eIpcMsg_data, comm::kOwnAddress, serialRef(eClient_rs232), binary);
    deliver(eIpcMsg_data, 0, client_ref_t{}, binary);
    // A text reply for a network client.
    client_ref_t tcp{};
    tcp.origin = eClient_tcp;
    tcp.clientHandle = tcp.serverHandle = 5;
    deliver(eIpcMsg_text, comm::kOwnAddress, tcp, kLine);
    EXPECT_EQ(readPort(300), "");
}

} // namespace
