#pragma once
// One serial port (RS232 or RS485) as a client of the text form. A listener
// thread ("UART listener") builds '#' lines from the received bytes and hands
// each to the receive function; replies are queued and written by the port's
// own writer thread ("UART writer"), so a slow line never holds up the
// routing of other replies. On RS485 the transceiver's data-enable line is
// high exactly while a reply is written and drained.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "ClientSink.hpp"
#include "ConnectionLog.hpp"
#include "EthServer.hpp"
#include "utilities/Thread.hpp"
#include "utilities/UniqueFd.hpp"

namespace comm {

class Uart : public ClientSink {
public:
    struct Settings {
        std::string name; // "rs232" or "rs485"
        std::string device;
        int baudrate = 0;
        bool configured = false;
        std::string gpioChip; // data-enable line (RS485)
        int pin = -1;         // -1: no pin
        client_origin_e origin = eClient_rs232;
    };

    static constexpr uint32_t kOk = 0;
    static constexpr uint32_t kFailed = 1024;
    static constexpr size_t kMaxQueuedReplies = 64;

    Uart(Settings settings, ReceiveFn onReceive);
    ~Uart() override;
    Uart(const Uart &) = delete;
    Uart &operator=(const Uart &) = delete;

    // Terminal speed of a configured rate; 0 when the rate is not supported.
    static unsigned speedOf(int baudrate);

    // Sets up the data-enable pin (when one is configured).
    void initPin();
    // Opens the port in raw mode at its rate; kFailed after "Can not open uart %s".
    uint32_t open();
    // open() under the port's system name.
    friend uint32_t open_uart(Uart &port) { return port.open(); }
    // Starts the listener and the writer thread; kFailed when one cannot start.
    uint32_t start();
    // Queues one text for the writer thread; a port that is not configured
    // (or not open) writes nothing. The text ends at its first NUL.
    uint32_t write(std::string_view text);
    // Marks the port stopped, ends its threads, flushes both queues and closes it.
    void close();

    // ClientSink: a reply for this port (its handle) or a text for every port.
    unsigned slotCount() const override { return 1; }
    bool sendToClient(const client_ref_t &ref, const uint8_t *data, size_t length) override;
    void sendToAll(const uint8_t *data, size_t length) override;

    bool configured() const { return m_settings.configured; }
    bool isOpen() const;
    const Settings &settings() const { return m_settings; }
    uint32_t handle() const { return m_handle; }
    // The last value set on the data-enable line (-1 none yet).
    int pinValue() const { return m_pinValue; }

private:
    static void *listenerBody(Thread *thread);
    static void *writerBody(Thread *thread);
    void listenerLoop(Thread &thread);
    void writerLoop(Thread &thread);
    void writeNow(int fd, const std::string &text);
    uint32_t setPin(int value);
    void stopThreads();

    Settings m_settings;
    ReceiveFn m_onReceive;
    uint32_t m_handle;
    int m_lineFd = -1; // owned by the device-I/O layer: released with its close
    std::atomic<int> m_pinValue{-1};
    ConnectionLog m_log;

    // The port and the reply queue. The port is set and released under the
    // mutex; the threads use it only between their start and their join.
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    orvex::UniqueFd m_fd;
    std::deque<std::string> m_queue;

    Thread m_listener;
    Thread m_writer;
};

} // namespace comm
