#pragma once
// The TCP and UDP servers of the service and their client slots. Each server
// runs one thread ("tcp server", "udp server"); a TCP connection
// (TcpConnection) has two threads of its own.
// Replies and updates are only queued (sendToClient, sendToAll), so the IPC
// listener thread never waits for a client. A slot is free again the moment
// its connection is closed, whoever closed it; the connection's threads and
// descriptor are released once those threads have ended.
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ClientRef.hpp"
#include "ClientSink.hpp"
#include "TcpConnection.hpp"
#include "utilities/Thread.hpp"
#include "utilities/UniqueFd.hpp"

namespace comm {

using ReceiveFn = std::function<void(const client_ref_t &ref, const uint8_t *data, size_t length)>;

class EthServer : public ClientSink {
public:
    struct Settings {
        std::string name;
        uint16_t port = 0;
        bool stream = true;
        std::optional<in_addr> multicastGroup;
        unsigned clientCount = 1;
        client_origin_e origin = eClient_tcp;
    };

    static constexpr size_t kReceiveBuffer = 1400;
    // Bytes one receive takes (one is kept for the terminating zero).
    static constexpr size_t kReceiveMax = kReceiveBuffer - 1;
    // Longest wait of a server or connection thread; bounds how late a stop is noticed.
    static constexpr int kPollMs = 100;
    // Kernel send buffer of a TCP connection. Kept small so that a client that
    // stops reading shows up in the send queue within seconds, not after
    // megabytes; replies and updates are at most 1404 bytes each.
    static constexpr int kSocketSendBuffer = 64 * 1024;
    // Multicast target of broadcasts on the UDP server.
    static constexpr uint32_t kMulticastGroup = 0xEFFEDEDE; // 239.254.222.222
    static constexpr uint16_t kMulticastReplyPort = 8712;

    EthServer(Settings settings, ReceiveFn onReceive);
    ~EthServer() override;
    EthServer(const EthServer &) = delete;
    EthServer &operator=(const EthServer &) = delete;

    // 0 once the server thread runs; -1 when it could not be started.
    int start();
    // Stops the server thread and every connection and closes every socket.
    int stop();
    // Joins (true) or leaves the multicast group; -1 on failure.
    int setMulticast(bool join);

    const Settings &settings() const { return m_settings; }
    bool running() const { return m_running.load(); }
    // Connections that hold a slot now.
    unsigned connectedClients() const;

    // ClientSink. TCP: queued for the connection in the reference's slot
    // while it is still the one the reference names; to all: every
    // connection. UDP: one datagram to the reference's peer address and port;
    // to all: one datagram to the multicast group, port 8712.
    unsigned slotCount() const override { return m_settings.clientCount; }
    bool sendToClient(const client_ref_t &ref, const uint8_t *data, size_t length) override;
    void sendToAll(const uint8_t *data, size_t length) override;

    // How a connection ended, for its one log line.
    enum class CloseReason { peer, tooSlow, stopping };
    // Frees the connection's slot and shuts it down; true when this call freed it.
    bool closeConnection(TcpConnection &connection, CloseReason reason);

    void dispatch(const client_ref_t &ref, const uint8_t *data, size_t length) { m_onReceive(ref, data, length); }
    const std::string &name() const { return m_settings.name; }

    // Waits until fd is readable or kPollMs is up; false on time-out.
    static bool waitReadable(int fd);

private:
    static void *serverBody(Thread *thread);
    void serverLoop(Thread &thread);
    void runDatagram(Thread &thread, int fd);
    void runStream(Thread &thread, int fd);
    void acceptOne(int fd);
    // Frees the slots of connections whose peer has already gone.
    void reclaimClosedSlots();
    // Joins and releases connections whose threads have ended (all: wait for them).
    void reap(bool all);
    int sendDatagram(uint32_t ip, uint16_t port, const uint8_t *data, size_t length);

    Settings m_settings;
    ReceiveFn m_onReceive;

    mutable std::mutex m_tableMutex; // the slots and the closed list
    std::vector<std::shared_ptr<TcpConnection>> m_slots;
    std::vector<std::shared_ptr<TcpConnection>> m_closed;

    // The UDP server's socket (slot 0) is used by the server thread and by the
    // routing; it is set and released under this mutex.
    std::mutex m_datagramMutex;
    orvex::UniqueFd m_datagramSocket;

    std::atomic<bool> m_running{false};
    Thread m_thread;
    bool m_started = false;
};

} // namespace comm
