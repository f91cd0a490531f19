#include "devio/DeviceIo.hpp"

#include "LinePage.hpp"
#include "devio/SimWire.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/UniqueFd.hpp"

#include <asm/ioctls.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace devio {
namespace {

// Structures that cross the wire as the kernel defines them: the same size
// and layout for a 32-bit and a 64-bit program (the kernel takes them from
// either without conversion), so a firmware of another architecture than the
// simulator's reaches it unchanged.
static_assert(sizeof(spi_ioc_transfer) == 32 && offsetof(spi_ioc_transfer, len) == 16);
static_assert(sizeof(gpiohandle_request) == 364 && offsetof(gpiohandle_request, fd) == 360);
static_assert(sizeof(gpioevent_request) == 48 && offsetof(gpioevent_request, fd) == 44);
static_assert(sizeof(gpiohandle_data) == 64);
static_assert(sizeof(gpioevent_data) == 16 && offsetof(gpioevent_data, id) == 8);
static_assert(sizeof(gpiochip_info) == 68 && sizeof(gpioline_info) == 72);

// A descriptor that talks to the simulator. For a device node and a GPIO line
// handle the descriptor itself carries the requests; for an edge-event line
// the descriptor is the event stream and `control` carries the requests.
struct Forwarded {
    int control = -1;             // the descriptor requests go on
    orvex::UniqueFd eventControl; // an edge-event line's own control connection
    bool eventLine = false;
    std::mutex mutex; // one request/answer at a time on the control socket
    // A device node: where its simulator's line page is (below the root the
    // node was opened under).
    std::string pagePath;
    // A granted line handle or edge-event line: its values are read from the
    // page while its words name this owner.
    std::shared_ptr<const LinePage> page;
    uint64_t owner = 0;
    uint32_t chip = 0;
    std::vector<uint32_t> lines;
};

std::mutex g_tableMutex;
std::map<int, std::shared_ptr<Forwarded>> g_table;

std::shared_ptr<Forwarded> lookup(int fd) {
    std::lock_guard lock(g_tableMutex);
    auto it = g_table.find(fd);
    return it == g_table.end() ? nullptr : it->second;
}

void remember(int fd, std::shared_ptr<Forwarded> entry) {
    std::lock_guard lock(g_tableMutex);
    g_table[fd] = std::move(entry);
}

int fail(int error) {
    errno = error;
    return -1;
}

// Sends one request and waits for its answer. Received descriptors are
// appended to `fds`.
struct Answer {
    wire::Reply reply{};
    std::vector<uint8_t> arg;
    std::vector<uint8_t> data;
    std::vector<orvex::UniqueFd> fds;
};

bool exchange(Forwarded &fwd, wire::Op op, uint64_t request, const void *arg, uint32_t argLen, const uint8_t *data,
              size_t dataLen, Answer &answer) {
    if (argLen + dataLen > wire::kMaxData) {
        errno = EINVAL;
        return false;
    }
    wire::Request head{static_cast<uint32_t>(op), argLen, request, static_cast<uint32_t>(dataLen), 0};
    std::array<iovec, 3> parts{
        {{&head, sizeof head}, {const_cast<void *>(arg), argLen}, {const_cast<uint8_t *>(data), dataLen}}};
    msghdr out{};
    out.msg_iov = parts.data();
    out.msg_iovlen = parts.size();
    const size_t size = sizeof head + argLen + dataLen;
    // Each thread keeps its own buffer for the answers it waits for.
    thread_local std::vector<uint8_t> buffer(wire::kMaxPacket);

    std::lock_guard lock(fwd.mutex);
    ssize_t sent;
    do {
        sent = ::sendmsg(fwd.control, &out, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(size)) {
        if (sent >= 0)
            errno = EIO;
        return false;
    }

    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    ssize_t got;
    do {
        got = ::recvmsg(fwd.control, &msg, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            answer.fds.emplace_back(fd);
        }
    }
    wire::Packet<wire::Reply> reply;
    if ((msg.msg_flags & MSG_TRUNC) || !wire::split(buffer.data(), static_cast<size_t>(got), reply)) {
        answer.fds.clear(); // descriptors of a broken answer are closed
        errno = EIO;
        return false;
    }
    answer.reply = reply.head;
    answer.arg.assign(reply.arg, reply.arg + reply.head.argLen);
    answer.data.assign(reply.data, reply.data + reply.head.dataLen);
    return true;
}

bool exchange(Forwarded &fwd, wire::Op op, uint64_t request, const void *arg, uint32_t argLen,
              const std::vector<uint8_t> &data, Answer &answer) {
    return exchange(fwd, op, request, arg, argLen, data.data(), data.size(), answer);
}

// Copies the answer's argument structure back into the caller's, when sizes agree.
void copyArgBack(const Answer &answer, void *arg, size_t size) {
    if (arg && answer.arg.size() == size)
        std::memcpy(arg, answer.arg.data(), size);
}

int finish(const Answer &answer) {
    if (answer.reply.result < 0)
        return fail(answer.reply.error ? answer.reply.error : EIO);
    return answer.reply.result;
}

int forwardSpiMessage(Forwarded &fwd, unsigned long request, void *arg) {
    size_t size = _IOC_SIZE(request);
    if (!arg || size % sizeof(spi_ioc_transfer) != 0)
        return fail(EINVAL);
    size_t count = size / sizeof(spi_ioc_transfer);
    auto *transfers = static_cast<spi_ioc_transfer *>(arg);
    // The transfers go as they are, but with 1 (a buffer) or 0 (none) in
    // place of the caller's addresses, which mean nothing to the simulator.
    std::vector<spi_ioc_transfer> sent(transfers, transfers + count);
    std::vector<uint8_t> data;
    for (auto &t : sent) {
        const uint64_t tx = t.tx_buf;
        t.tx_buf = tx != 0;
        t.rx_buf = t.rx_buf != 0;
        if (tx == 0 || t.len == 0)
            continue;
        if (data.size() + t.len > wire::kMaxData)
            return fail(EMSGSIZE);
        auto *src = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(tx));
        data.insert(data.end(), src, src + t.len);
    }
    Answer answer;
    if (!exchange(fwd, wire::Op::Ioctl, request, sent.data(), size, data, answer))
        return -1;
    if (answer.reply.result >= 0) {
        // The answer holds the receive bytes of every transfer, in order.
        size_t offset = 0;
        for (size_t i = 0; i < count; ++i) {
            const auto &t = transfers[i];
            if (offset + t.len > answer.data.size())
                return fail(EIO);
            if (t.rx_buf != 0 && t.len)
                std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(t.rx_buf)), answer.data.data() + offset,
                            t.len);
            offset += t.len;
        }
    }
    return finish(answer);
}

int forwardI2cRdwr(Forwarded &fwd, unsigned long request, void *arg) {
    auto *rdwr = static_cast<i2c_rdwr_ioctl_data *>(arg);
    if (!rdwr || !rdwr->msgs || rdwr->nmsgs == 0 || rdwr->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS)
        return fail(EINVAL);
    std::vector<i2c_msg> msgs(rdwr->msgs, rdwr->msgs + rdwr->nmsgs);
    // The messages without their buffer pointers (wire::I2cMessage), the
    // written bytes behind them.
    std::vector<wire::I2cMessage> sent;
    std::vector<uint8_t> data;
    for (const auto &m : msgs) {
        if (m.len && !m.buf)
            return fail(EFAULT);
        sent.push_back({m.addr, m.flags, m.len, 0});
        if (m.flags & I2C_M_RD)
            continue;
        if (data.size() + m.len > wire::kMaxData)
            return fail(EMSGSIZE);
        data.insert(data.end(), m.buf, m.buf + m.len);
    }
    Answer answer;
    if (!exchange(fwd, wire::Op::Ioctl, request, sent.data(), uint32_t(sent.size() * sizeof(wire::I2cMessage)), data,
                  answer))
        return -1;
    if (answer.reply.result >= 0) {
        // The answer holds the bytes of every read message, in order.
        size_t offset = 0;
        for (const auto &m : msgs) {
            if (!(m.flags & I2C_M_RD))
                continue;
            if (offset + m.len > answer.data.size())
                return fail(EIO);
            std::memcpy(m.buf, answer.data.data() + offset, m.len);
            offset += m.len;
        }
    }
    return finish(answer);
}

// I2C_SMBUS: the structure without its pointer, the data block beside it.
int forwardSmbus(Forwarded &fwd, unsigned long request, void *arg) {
    auto *smbus = static_cast<i2c_smbus_ioctl_data *>(arg);
    if (!smbus)
        return fail(EFAULT);
    const bool needsBlock =
        smbus->size != I2C_SMBUS_QUICK && !(smbus->size == I2C_SMBUS_BYTE && smbus->read_write == I2C_SMBUS_WRITE);
    if (needsBlock && !smbus->data)
        return fail(EFAULT);
    wire::SmbusRequest head{smbus->read_write, smbus->command, 0, smbus->size};
    std::vector<uint8_t> block;
    if (needsBlock && smbus->read_write == I2C_SMBUS_WRITE) {
        block.resize(wire::kSmbusBlockSize);
        std::memcpy(block.data(), smbus->data, block.size());
    }
    Answer answer;
    if (!exchange(fwd, wire::Op::Ioctl, request, &head, sizeof head, block, answer))
        return -1;
    if (answer.reply.result >= 0 && needsBlock && smbus->read_write == I2C_SMBUS_READ) {
        if (answer.data.size() != wire::kSmbusBlockSize)
            return fail(EIO);
        std::memcpy(smbus->data, answer.data.data(), answer.data.size());
    }
    return finish(answer);
}

// The page of a granted line request, when the answer names one this client
// can map; the line handle then reads its values there.
void attachPage(Forwarded &line, const Forwarded &chip, const Answer &answer, std::vector<uint32_t> offsets) {
    wire::LineGrant grant{};
    if (answer.data.size() != sizeof grant || chip.pagePath.empty())
        return; // an older simulator: values come over the socket
    std::memcpy(&grant, answer.data.data(), sizeof grant);
    auto page = LinePage::attach(chip.pagePath, grant.generation);
    if (!page || grant.owner == 0)
        return;
    line.page = std::move(page);
    line.owner = grant.owner;
    line.chip = grant.chip;
    line.lines = std::move(offsets);
}

int forwardGpioRequest(Forwarded &fwd, unsigned long request, void *arg, size_t size, bool eventLine) {
    Answer answer;
    if (!exchange(fwd, wire::Op::Ioctl, request, arg, size, {}, answer))
        return -1;
    if (answer.reply.result < 0)
        return finish(answer); // descriptors sent along close with the answer
    size_t expected = eventLine ? 2 : 1;
    if (answer.fds.size() != expected || answer.arg.size() != size)
        return fail(EIO);
    copyArgBack(answer, arg, size);
    // The line's descriptor goes to the caller, who closes it with devClose.
    int lineFd = answer.fds[0].release();
    auto entry = std::make_shared<Forwarded>();
    std::vector<uint32_t> offsets;
    if (eventLine) {
        entry->eventControl = std::move(answer.fds[1]);
        entry->control = entry->eventControl.get();
        entry->eventLine = true;
        offsets.push_back(static_cast<gpioevent_request *>(arg)->lineoffset);
    } else {
        entry->control = lineFd;
        const auto *req = static_cast<gpiohandle_request *>(arg);
        offsets.assign(req->lineoffsets, req->lineoffsets + std::min<uint32_t>(req->lines, GPIOHANDLES_MAX));
    }
    attachPage(*entry, fwd, answer, std::move(offsets));
    remember(lineFd, std::move(entry));
    if (eventLine)
        static_cast<gpioevent_request *>(arg)->fd = lineFd;
    else
        static_cast<gpiohandle_request *>(arg)->fd = lineFd;
    return finish(answer);
}

// GPIOHANDLE_GET_LINE_VALUES from the page: true when answered. A line that
// another request has taken over is left to the simulator, which answers
// with the kernel's error.
bool readLineValues(const Forwarded &fwd, void *arg) {
    if (!fwd.page || !arg)
        return false;
    gpiohandle_data values{};
    for (size_t i = 0; i < fwd.lines.size(); ++i) {
        uint64_t word = 0;
        if (!fwd.page->load(fwd.chip, fwd.lines[i], word) || wire::lineOwner(word) != fwd.owner)
            return false;
        values.values[i] = (word & wire::kLineValueBit) ? 1 : 0;
    }
    std::memcpy(arg, &values, sizeof values);
    return true;
}

// ioctls whose argument is passed by value (i2c-dev, terminal flush, drain
// and flow control).
bool isValueRequest(unsigned long request) {
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
    case I2C_TENBIT:
    case I2C_PEC:
    case I2C_RETRIES:
    case I2C_TIMEOUT:
    case TCFLSH:
    case TCSBRK:
    case TCXONC:
        return true;
    default:
        return false;
    }
}

// Terminal requests carry no size in their number: the kernel's termios
// structure, or an int of modem bits or a byte count.
struct TtyRequest {
    unsigned long request;
    uint32_t size;
    bool in;  // the structure goes to the simulator
    bool out; // and comes back
};
constexpr TtyRequest kTtyRequests[] = {
    {TCGETS, wire::kKernelTermiosSize, false, true},
    {TCSETS, wire::kKernelTermiosSize, true, false},
    {TCSETSW, wire::kKernelTermiosSize, true, false},
    {TCSETSF, wire::kKernelTermiosSize, true, false},
    {TIOCMGET, sizeof(int), false, true},
    {TIOCMSET, sizeof(int), true, false},
    {TIOCMBIS, sizeof(int), true, false},
    {TIOCMBIC, sizeof(int), true, false},
    {FIONREAD, sizeof(int), false, true},
    {TIOCOUTQ, sizeof(int), false, true},
};

const TtyRequest *ttyRequest(unsigned long request) {
    for (const auto &t : kTtyRequests)
        if (t.request == request)
            return &t;
    return nullptr;
}

int forwardIoctl(Forwarded &fwd, unsigned long request, void *arg) {
    if (request == GPIOHANDLE_GET_LINE_VALUES_IOCTL && readLineValues(fwd, arg))
        return 0;
    if (request == GPIO_GET_LINEHANDLE_IOCTL)
        return arg ? forwardGpioRequest(fwd, request, arg, sizeof(gpiohandle_request), false) : fail(EFAULT);
    if (request == GPIO_GET_LINEEVENT_IOCTL)
        return arg ? forwardGpioRequest(fwd, request, arg, sizeof(gpioevent_request), true) : fail(EFAULT);
    if (request == I2C_RDWR)
        return forwardI2cRdwr(fwd, request, arg);
    if (request == I2C_SMBUS)
        return forwardSmbus(fwd, request, arg);
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE)
        return forwardSpiMessage(fwd, request, arg);

    Answer answer;
    if (isValueRequest(request)) {
        uint64_t value = reinterpret_cast<uintptr_t>(arg);
        if (!exchange(fwd, wire::Op::Ioctl, request, &value, sizeof value, {}, answer))
            return -1;
        return finish(answer);
    }
    if (request == I2C_FUNCS) {
        if (!arg)
            return fail(EFAULT);
        uint64_t value = 0;
        if (!exchange(fwd, wire::Op::Ioctl, request, &value, sizeof value, {}, answer))
            return -1;
        if (answer.reply.result >= 0 && answer.arg.size() == sizeof value) {
            std::memcpy(&value, answer.arg.data(), sizeof value);
            *static_cast<unsigned long *>(arg) = value;
        }
        return finish(answer);
    }
    // Requests encoded with direction and size (GPIO values, spidev settings),
    // and the terminal requests: the structure goes out when the kernel would
    // read it and comes back when it would write it.
    unsigned dir = _IOC_DIR(request);
    size_t size = _IOC_SIZE(request);
    if (const TtyRequest *tty = ttyRequest(request)) {
        dir = (tty->in ? _IOC_WRITE : 0) | (tty->out ? _IOC_READ : 0);
        size = tty->size;
    }
    if (dir == _IOC_NONE || size == 0)
        return fail(ENOTTY);
    if (!arg)
        return fail(EFAULT);
    std::vector<uint8_t> out(size, 0);
    if (dir & _IOC_WRITE)
        std::memcpy(out.data(), arg, size);
    if (!exchange(fwd, wire::Op::Ioctl, request, out.data(), size, {}, answer))
        return -1;
    if (answer.reply.result >= 0 && (dir & _IOC_READ))
        copyArgBack(answer, arg, size);
    return finish(answer);
}

// A simulated board is a process of the PC, not hardware that interrupts:
// the drivers' short polls (the SHARC mailbox every 20 us, lines and the Dante
// module every 1 ms) are answered only when they wake. The PC's default timer
// slack (50 us) would add to each of them; the thread that first reaches the
// simulator (and every thread it starts later) sleeps for the periods its
// code asks instead.
void keepPollPeriods() {
    thread_local bool done = false;
    if (!done) {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        done = true;
    }
}

} // namespace

int devOpen(const char *path, int flags) {
    if (!path)
        return fail(EFAULT);
    std::string real = orvex::devicePath(path);
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (real.size() >= sizeof addr.sun_path)
            return fail(ENAMETOOLONG);
        std::memcpy(addr.sun_path, real.c_str(), real.size() + 1);
        orvex::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (!fd)
            return -1;
        if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return fail(errno == ECONNREFUSED ? ENXIO : errno);
        auto entry = std::make_shared<Forwarded>();
        entry->control = fd.get();
        entry->pagePath = orvex::devicePath(wire::kLinePagePath);
        remember(fd.get(), std::move(entry));
        keepPollPeriods();
        return fd.release();
    }
    return ::open(real.c_str(), flags | O_CLOEXEC);
}

int devClose(int fd) {
    std::shared_ptr<Forwarded> entry;
    {
        std::lock_guard lock(g_tableMutex);
        auto it = g_table.find(fd);
        if (it != g_table.end()) {
            entry = it->second;
            g_table.erase(it);
        }
    }
    if (entry && entry->eventControl) {
        // Not while a request is on its way over it.
        std::lock_guard lock(entry->mutex);
        entry->eventControl.reset();
    }
    return ::close(fd);
}

int devIoctl(int fd, unsigned long request, void *arg) {
    auto fwd = lookup(fd);
    if (!fwd)
        return ::ioctl(fd, request, arg);
    return forwardIoctl(*fwd, request, arg);
}

int devIoctl(int fd, unsigned long request, unsigned long value) {
    return devIoctl(fd, request, reinterpret_cast<void *>(value));
}

ssize_t devRead(int fd, void *buf, size_t len) {
    auto fwd = lookup(fd);
    if (!fwd || fwd->eventLine)
        return ::read(fd, buf, len);
    if (!buf && len)
        return fail(EFAULT);
    if (len > wire::kMaxData)
        return fail(EINVAL);
    Answer answer;
    if (!exchange(*fwd, wire::Op::Read, len, nullptr, 0, {}, answer))
        return -1;
    if (answer.reply.result < 0)
        return finish(answer);
    size_t n = std::min(answer.data.size(), len);
    if (n)
        std::memcpy(buf, answer.data.data(), n);
    return static_cast<ssize_t>(n);
}

ssize_t devWrite(int fd, const void *buf, size_t len) {
    auto fwd = lookup(fd);
    if (!fwd || fwd->eventLine)
        return ::write(fd, buf, len);
    if (!buf && len)
        return fail(EFAULT);
    if (len > wire::kMaxData)
        return fail(EINVAL);
    Answer answer;
    if (!exchange(*fwd, wire::Op::Write, len, nullptr, 0, static_cast<const uint8_t *>(buf), len, answer))
        return -1;
    return finish(answer);
}

int devPoll(struct pollfd *fds, nfds_t count, int timeoutMs) {
    return ::poll(fds, count, timeoutMs);
}

void *devMmap(size_t length, int prot, int flags, int fd, off_t offset) {
    void *p = ::mmap(nullptr, length, prot, flags, fd, offset);
    return p == MAP_FAILED ? nullptr : p;
}

int devMunmap(void *addr, size_t length) {
    return ::munmap(addr, length);
}

void *mapPhysical(uint64_t physAddr, size_t length) {
    long page = ::sysconf(_SC_PAGESIZE);
    uint64_t base = physAddr & ~static_cast<uint64_t>(page - 1);
    if (base != physAddr) {
        errno = EINVAL; // the windows this system maps are page aligned
        return nullptr;
    }
    int fd = devOpen("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0)
        return nullptr;
    void *p = devMmap(length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(physAddr));
    int error = errno;
    devClose(fd);
    errno = error;
    return p;
}

bool devIsForwarded(int fd) {
    return lookup(fd) != nullptr;
}

} // namespace devio
