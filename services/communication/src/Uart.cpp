/*
 * Turns one serial port into a client of the service. open() sets up the port and start() needs it
 * open; two threads then share the descriptor until close() joins them. Received bytes go from
 * listenerLoop() through the line assembler to the receive callback, on the listener thread.
 * Replies come in through write(), wait in a bounded queue under m_queueMutex and leave through
 * writerLoop() and writeNow(), which also switches the optional GPIO line around each reply.
 */
#include "Uart.hpp"

#include <fcntl.h>
#include <linux/gpio.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "SerialLineAssembler.hpp"
#include "devio/DeviceIo.hpp"
#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"

namespace comm {

namespace {

struct BaudEntry {
    int rate;
    speed_t speed;
};

// No entry maps to B0, whose value is 0, so the 0 that speedOf() returns for an unknown rate can't
// be mistaken for a real speed.
constexpr BaudEntry kBaudTable[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// Upper bound in milliseconds on each wait of the two loops, and so on how long an idle thread
// takes to see its stopRequest.
constexpr int kPollMs = 100;

} // namespace

Uart::Uart(Settings settings, ReceiveFn onReceive)
    : m_settings(std::move(settings)), m_onReceive(std::move(onReceive)), m_handle(newConnectionHandle()) {}

Uart::~Uart() {
    close();
}

// Needs an exact match: 9600 gives B9600, while 9601 gives 0, which makes open() fail before it
// touches the device.
unsigned Uart::speedOf(int baudrate) {
    for (const auto &e : kBaudTable) {
        if (e.rate == baudrate)
            return e.speed;
    }
    return 0;
}

void Uart::initPin() {
    if (m_settings.pin < 0)
        return;
    // A line handle from an earlier call is released first, because the kernel refuses a second
    // request for a line that is still held.
    if (m_lineFd >= 0) {
        hal::devClose(m_lineFd);
        m_lineFd = -1;
    }
    // The GPIO character device, through the device-I/O layer (which places the path below the root).
    int chipFd = hal::devOpen(m_settings.gpioChip.c_str(), O_RDWR | O_CLOEXEC);
    if (chipFd < 0) {
        log_error("gpio_initPin %s", std::strerror(errno));
        return;
    }
    gpiohandle_request req{};
    req.lineoffsets[0] = static_cast<uint32_t>(m_settings.pin);
    req.lines = 1;
    req.flags = GPIOHANDLE_REQUEST_OUTPUT;
    int r = hal::devIoctl(chipFd, GPIO_GET_LINEHANDLE_IOCTL, &req);
    // The line handle is a descriptor of its own and stays valid after the chip is closed, so the
    // chip is closed on success and failure alike.
    hal::devClose(chipFd);
    if (r < 0) {
        log_error("gpio_initPin ioctl error %s", std::strerror(errno));
        return;
    }
    if (req.fd <= 0) {
        log_error("gpio_initPin pin_fd = 0");
        return;
    }
    m_lineFd = req.fd;
    // Starts with the line low, the state writeNow() returns to after each reply.
    setPin(0);
}

uint32_t Uart::setPin(int value) {
    if (m_lineFd < 0) {
        log_error("gpio_setPin pin_fd = 0");
        return kFailed;
    }
    gpiohandle_data data{};
    data.values[0] = static_cast<uint8_t>(value);
    if (hal::devIoctl(m_lineFd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data) < 0) {
        log_error(" %s: gpio_setPin %s %d %d", std::strerror(errno), m_settings.gpioChip.c_str(), m_settings.pin,
                  value);
        return kFailed;
    }
    // Recorded only after the ioctl succeeded, so pinValue() reports the last value that was
    // really set.
    m_pinValue = value;
    return kOk;
}

// Works on a local descriptor and moves it to m_fd as the last step. An early return therefore
// closes the port by itself, and isOpen() stays false until the setup is through.
uint32_t Uart::open() {
    speed_t speed = speedOf(m_settings.baudrate);
    if (speed == 0) {
        log_error("Can not open uart %s", m_settings.device.c_str());
        return kFailed;
    }
    std::string path = orvex::devicePath(m_settings.device);
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the controlling terminal. Blocking mode is restored right after, since
    // writeNow() relies on write() waiting for room.
    orvex::UniqueFd port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port) {
        log_error("Can not open uart %s", m_settings.device.c_str());
        return kFailed;
    }
    const int fd = port.get();
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    termios tio{};
    if (::tcgetattr(fd, &tio) < 0) {
        log_error("Can not open uart %s", m_settings.device.c_str());
        return kFailed;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Eight data bits, no parity, one stop bit. CLOCAL makes the port ignore the modem status
    // lines, and CREAD enables the receiver.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
    tio.c_oflag &= ~OPOST;
    // With VMIN 0 and VTIME 100, counted in tenths of a second, a read returns as soon as a byte
    // is there, or with 0 after 10 seconds.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 100;
    ::tcsetattr(fd, TCSAFLUSH, &tio);

    // Raise DTR and RTS. A pseudo-terminal refuses modem-line requests; the port works without them.
    int lines = 0;
    // The comma expression adds the two bits to the state just read and writes it back, so the
    // other modem lines keep their values.
    if (::ioctl(fd, TIOCMGET, &lines) < 0 || (lines |= TIOCM_DTR | TIOCM_RTS, ::ioctl(fd, TIOCMSET, &lines) < 0))
        log_warning("%s: modem lines not set: %s", m_settings.name.c_str(), std::strerror(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (m_settings.pin >= 0 && m_lineFd >= 0)
        setPin(0);

    // Drop whatever was waiting before the service took the port.
    int waiting = 0;
    char scrap[256];
    while (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        if (::read(fd, scrap, std::min<size_t>(sizeof(scrap), static_cast<size_t>(waiting))) <= 0)
            break;
    }
    ::tcflush(fd, TCIOFLUSH);
    std::lock_guard lock(m_queueMutex);
    // Published under the mutex because write() and isOpen() test m_fd from other threads.
    m_fd = std::move(port);
    return kOk;
}

bool Uart::isOpen() const {
    std::lock_guard lock(m_queueMutex);
    return m_fd.valid();
}

uint32_t Uart::start() {
    if (!isOpen())
        return kFailed;
    thrd_setName(&m_listener, "UART listener");
    thrd_setName(&m_writer, "UART writer");
    if (Thread::start(m_listener, &Uart::listenerBody, this) != 0)
        return kFailed;
    // The listener already runs at this point, so it is stopped again: a failed start leaves
    // neither thread behind.
    if (Thread::start(m_writer, &Uart::writerBody, this) != 0) {
        stopThreads();
        return kFailed;
    }
    return kOk;
}

// Returns kOk even when the text is dropped because the port is closed or the queue is full, so
// the result does not confirm delivery.
uint32_t Uart::write(std::string_view text) {
    if (!m_settings.configured)
        return kOk;
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::lock_guard lock(m_queueMutex);
    if (!m_fd)
        return kOk;
    // With 64 replies waiting the new one is dropped and the older ones keep their place.
    if (m_queue.size() >= kMaxQueuedReplies) {
        log_warning("%s: reply queue full, reply dropped", m_settings.name.c_str());
        return kOk;
    }
    m_queue.emplace_back(text);
    m_queueCv.notify_one();
    return kOk;
}

// False means the reference names another connection. True means only that the text was passed to
// write(), which may still drop it.
bool Uart::sendToClient(const client_ref_t &ref, const uint8_t *data, size_t length) {
    if (ref.clientHandle != m_handle)
        return false;
    write(std::string_view(reinterpret_cast<const char *>(data), length));
    return true;
}

void Uart::sendToAll(const uint8_t *data, size_t length) {
    write(std::string_view(reinterpret_cast<const char *>(data), length));
}

// Runs on the writer thread without m_queueMutex, so callers of write() can go on queuing while
// the line is busy.
void Uart::writeNow(int fd, const std::string &text) {
    bool de = m_settings.pin >= 0 && m_lineFd >= 0;
    if (de) {
        setPin(1);
        // Gives the transceiver 10 microseconds to switch to sending before the first byte.
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    size_t done = 0;
    // A write may take only part of the text: if 30 of 50 bytes went out, the next round starts at
    // offset 30 with 20 left. A stop request ends the loop between two writes and leaves the rest
    // unsent.
    while (done < text.size() && !m_writer.stopRequest) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Wait until the reply has left the port before the transceiver turns round.
    ::tcdrain(fd);
    if (de)
        setPin(0);
}

void *Uart::writerBody(Thread *thread) {
    thread->stopRequest = 0;
    thread->running = 1;
    static_cast<Uart *>(thread->arg)->writerLoop(*thread);
    return nullptr;
}

void *Uart::listenerBody(Thread *thread) {
    thread->stopRequest = 0;
    thread->running = 1;
    static_cast<Uart *>(thread->arg)->listenerLoop(*thread);
    return nullptr;
}

void Uart::writerLoop(Thread &thread) {
    std::unique_lock lock(m_queueMutex);
    // Read once under the lock. It stays valid for the whole loop because close() joins the
    // threads before it resets m_fd.
    const int fd = m_fd.get();
    while (!thread.stopRequest) {
        m_queueCv.wait_for(lock, std::chrono::milliseconds(kPollMs),
                           [&] { return thread.stopRequest || !m_queue.empty(); });
        while (!m_queue.empty() && !thread.stopRequest) {
            // Taken out of the queue before unlocking, so the text belongs to this thread while
            // others change the queue.
            std::string text = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            writeNow(fd, text);
            lock.lock();
        }
    }
}

void Uart::listenerLoop(Thread &thread) {
    log_debug("setting thread name: UART listener");
    ConnectionLog::Scope scope(m_log);
    SerialLineAssembler lines;
    log_info("Start thread %s", m_settings.name.c_str());
    client_ref_t ref{};
    ref.origin = m_settings.origin;
    // Both handles carry the port's own one. sendToClient() compares clientHandle with it, which
    // is how a reply finds its way back here.
    ref.serverHandle = m_handle;
    ref.clientHandle = m_handle;
    const int fd = [this] {
        std::lock_guard lock(m_queueMutex);
        return m_fd.get();
    }();
    uint8_t buffer[512];
    while (!thread.stopRequest) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The other end of a pseudo-terminal has gone; keep serving once it is back.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            // Bytes that arrived before the hang-up may still be waiting, so POLLIN together with
            // POLLHUP goes on to the read. Without the sleep above, poll would return at once each
            // time and the loop would spin.
            if (!(p.revents & POLLIN))
                continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            continue;
        // One read may hold part of a line or several lines. The assembler lives as long as the
        // loop and so carries an unfinished line over to the next read.
        lines.feed(buffer, static_cast<size_t>(n), [&](const char *line, size_t length) {
            m_onReceive(ref, reinterpret_cast<const uint8_t *>(line), length);
        });
    }
}

void Uart::stopThreads() {
    {
        std::lock_guard lock(m_queueMutex);
        // Set under the mutex so that the writer can't check its wait condition, miss the flag and
        // then sleep through the notification.
        m_listener.stopRequest = 1;
        m_writer.stopRequest = 1;
    }
    m_queueCv.notify_all();
    for (Thread *t : {&m_listener, &m_writer}) {
        if (t->running.load() != 0)
            Thread::stop(*t);
    }
}

// May run more than once, as the destructor calls it again. The threads must end first, because
// they use the descriptor and the GPIO line without a lock. Replies still queued are discarded.
void Uart::close() {
    stopThreads();
    m_log.flush();
    std::lock_guard lock(m_queueMutex);
    if (m_fd)
        ::tcflush(m_fd.get(), TCIOFLUSH);
    m_fd.reset();
    m_queue.clear();
    if (m_lineFd >= 0) {
        hal::devClose(m_lineFd);
        m_lineFd = -1;
    }
}

} // namespace comm
