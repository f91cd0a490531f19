#pragma once
// The TCP and UDP servers of the service and their connection slots. Each
// server runs one thread; a TCP server runs one further thread per connected
// client ("ethernet client"). Every received block goes, with the client
// reference of its connection, to the receive function (the dispatcher).
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClientRef.hpp"

namespace comm {

using ReceiveFn = std::function<void(const client_ref_t &ref, const uint8_t *data, size_t length)>;

class EthServer;

// One connection slot.
struct EthClient {
    enum State : int { starting = 0, running = 1, receiveEnded = 2, stopped = 3 };

    uint32_t index = 0;
    std::atomic<int> socket{-1};
    std::atomic<int> state{stopped};
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::atomic<uint32_t> handle{0};
    EthServer *owner = nullptr;

    std::mutex lockMutex; // peer and reply addresses, UDP sends
    std::mutex sendMutex; // TCP sends and the closing of the socket
    sockaddr_in peer{};
    sockaddr_in reply{};
    std::thread thread;
};

class EthServer {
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

    EthServer(Settings settings, ReceiveFn onReceive);
    ~EthServer();
    EthServer(const EthServer &) = delete;
    EthServer &operator=(const EthServer &) = delete;

    // 0 once the server thread runs; -1 when it could not be started.
    int start();
    // Stops the server thread and every client thread and closes every socket.
    int stop();
    // Joins (true) or leaves the multicast group; -1 on failure.
    int setMulticast(bool join);

    const Settings &settings() const { return m_settings; }
    unsigned clientCount() const { return m_settings.clientCount; }
    bool running() const { return m_running.load(); }

    // Slot of a connection; nullptr for a slot outside the table.
    EthClient *client(uint32_t slot);

    // Sends a whole block to the connection in a slot, but only while the slot
    // still holds the connection named by handle, peer address and port.
    // Returns 0 sent, 1 the connection has gone, -1 a send error.
    int sendToConnection(uint32_t slot, uint32_t handle, uint32_t peerIp, uint16_t peerPort, const uint8_t *data,
                         size_t length);
    // Sends the block to every slot that holds a socket (UDP: one datagram to
    // the last sender); the table cannot change meanwhile.
    void sendToAll(const uint8_t *data, size_t length);
    // UDP: one datagram from the server socket to address and port (host order).
    int sendDatagram(uint32_t ip, uint16_t port, const uint8_t *data, size_t length);

    // The client send: the whole block on a TCP connection, or one datagram to
    // the reply address of a UDP slot. length 0 means the text length of data.
    int clientSend(EthClient &client, const uint8_t *data, size_t length);

private:
    void serverThread();
    void runDatagram(int fd);
    void runStream(int fd);
    void acceptOne(int fd);
    void clientThread(EthClient &client);
    void closeClient(EthClient &client);
    void sendStreamLocked(EthClient &client, const uint8_t *data, size_t length);
    void resetSlot(EthClient &client);
    client_ref_t referenceOf(EthClient &client);

    Settings m_settings;
    ReceiveFn m_onReceive;
    std::vector<std::unique_ptr<EthClient>> m_clients;
    std::mutex m_tableMutex;
    std::atomic<int> m_socket{-1};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace comm
