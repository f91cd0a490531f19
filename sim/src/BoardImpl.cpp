#include "BoardImpl.hpp"

#include "Text.hpp"
#include "hal/SimWire.hpp"

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace sim {
namespace fs = std::filesystem;

namespace {

constexpr size_t kLogDepth = 64;

// The board's SPI chip-select multiplexer: value bit n drives this line.
constexpr std::array<std::pair<int, int>, 4> kMuxLines = {{{2, 7}, {3, 1}, {2, 0}, {4, 1}}};

int listenAt(const std::string &path, int type) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        std::cerr << "vorn-sim: socket path too long: " << path << "\n";
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        std::cerr << "vorn-sim: cannot listen at " << path << ": " << std::strerror(errno) << "\n";
        ::close(fd);
        return -1;
    }
    return fd;
}

template <typename T> T fromBytes(const std::vector<uint8_t> &bytes, size_t offset = 0) {
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <typename T> std::vector<uint8_t> toBytes(const T &value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

bool writeFile(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

BoardImpl::BoardImpl(std::string root) : m_root(std::move(root)), m_lines(kGpioChips * kGpioLines) {
    while (!m_root.empty() && m_root.back() == '/')
        m_root.pop_back();
}

BoardImpl::~BoardImpl() {
    std::lock_guard lock(m_mutex);
    for (auto &[fd, endpoint] : m_endpoints)
        ::close(fd);
    m_endpoints.clear();
    for (auto &line : m_lines)
        if (line.eventFd >= 0)
            ::close(line.eventFd);
    for (auto &[p, len] : m_mappings)
        ::munmap(p, len);
    for (const auto &p : m_socketPaths)
        ::unlink(p.c_str());
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool BoardImpl::create() {
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    fs::create_directories(path("/dev"), ec);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return false;
    m_endpoints.insert_or_assign(m_wakeFd, Endpoint(Kind::Wake));

    for (int chip = 0; chip < kGpioChips; ++chip)
        if (!addNode(DeviceType::Gpio, "/dev/gpiochip" + std::to_string(chip), chip))
            return false;
    if (!addNode(DeviceType::Spi, kBoardSpi, 0) ||
        !addNode(DeviceType::I2c, "/dev/i2c-" + std::to_string(kBoardI2cBus), kBoardI2cBus))
        return false;

    // Physical memory: a sparse file the firmware and the modules map at the
    // physical address as offset.
    std::string mem = path("/dev/mem");
    int fd = ::open(mem.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kPhysicalSize)) != 0) {
        std::cerr << "vorn-sim: cannot create " << mem << ": " << std::strerror(errno) << "\n";
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);

    // remoteproc and the firmware loader's search path.
    fs::create_directories(path("/sys/module/firmware_class/parameters"), ec);
    writeFile(path("/sys/module/firmware_class/parameters/path"), "\n");
    m_inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotifyFd < 0)
        return false;
    m_endpoints.insert_or_assign(m_inotifyFd, Endpoint(Kind::Inotify));
    for (int core = 0; core < 2; ++core) {
        fs::path dir = path("/sys/class/remoteproc/remoteproc" + std::to_string(core));
        fs::create_directories(dir, ec);
        writeFile(dir / "state", "offline\n");
        writeFile(dir / "firmware", "\n");
        int wd = ::inotify_add_watch(m_inotifyFd, dir.c_str(), IN_CLOSE_WRITE);
        if (wd < 0)
            return false;
        m_watchCore[wd] = core;
    }
    return true;
}

bool BoardImpl::addNode(DeviceType type, const std::string &device, int number) {
    if (m_nodes.count(device))
        return true;
    std::string p = path(device);
    std::error_code ec;
    fs::create_directories(fs::path(p).parent_path(), ec);
    int fd = listenAt(p, SOCK_SEQPACKET);
    if (fd < 0)
        return false;
    auto node = std::make_shared<Node>();
    node->type = type;
    node->device = device;
    node->number = number;
    m_endpoints.insert_or_assign(fd, Endpoint(Kind::DeviceListen, node));
    m_nodes.insert(device);
    m_socketPaths.push_back(p);
    wake();
    return true;
}

bool BoardImpl::listenControl(const std::string &socketPath, ControlServer &control) {
    std::lock_guard lock(m_mutex);
    m_control = &control;
    std::error_code ec;
    fs::create_directories(fs::path(socketPath).parent_path(), ec);
    int fd = listenAt(socketPath, SOCK_STREAM);
    if (fd < 0)
        return false;
    m_endpoints.insert_or_assign(fd, Endpoint(Kind::ControlListen));
    m_socketPaths.push_back(socketPath);
    wake();
    return true;
}

void BoardImpl::addEndpoint(int fd, Endpoint endpoint) {
    m_endpoints.insert_or_assign(fd, std::move(endpoint));
}

void BoardImpl::wake() {
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void BoardImpl::requestStop() {
    m_stop = true;
    std::lock_guard lock(m_mutex);
    wake();
}

void BoardImpl::closeEndpoint(int fd) {
    auto it = m_endpoints.find(fd);
    if (it == m_endpoints.end())
        return;
    Endpoint &e = it->second;
    if (e.kind == Kind::LineHandle || e.kind == Kind::EventLine) {
        // Released lines keep their level but stop being driven by the firmware.
        for (int line : e.lines) {
            Line &l = lineAt(e.chip, line);
            if (l.owner != e.requestId)
                continue;
            l.owner = 0;
            l.output = false;
            l.activeLow = false;
            if (l.eventFd >= 0)
                ::close(l.eventFd);
            l.eventFd = -1;
            l.eventFlags = 0;
        }
    }
    ::close(fd);
    m_endpoints.erase(it);
}

void BoardImpl::run() {
    while (!m_stop) {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(m_mutex);
            fds.reserve(m_endpoints.size());
            for (const auto &[fd, e] : m_endpoints)
                fds.push_back({fd, POLLIN, 0});
        }
        int n = ::poll(fds.data(), fds.size(), 200);
        if (n < 0 && errno != EINTR) {
            std::cerr << "vorn-sim: poll: " << std::strerror(errno) << "\n";
            return;
        }
        if (n <= 0)
            continue;
        std::lock_guard lock(m_mutex);
        for (const auto &p : fds) {
            if (!p.revents)
                continue;
            auto it = m_endpoints.find(p.fd);
            if (it == m_endpoints.end())
                continue;
            Endpoint &e = it->second;
            switch (e.kind) {
            case Kind::Wake: {
                uint64_t v;
                [[maybe_unused]] auto r = ::read(p.fd, &v, sizeof v);
                break;
            }
            case Kind::DeviceListen: {
                int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    addEndpoint(c, Endpoint(Kind::Device, e.node));
                break;
            }
            case Kind::ControlListen: {
                int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    addEndpoint(c, Endpoint(Kind::Control));
                break;
            }
            case Kind::Device:
            case Kind::LineHandle:
            case Kind::EventLine:
                serveDevice(p.fd, e);
                break;
            case Kind::Control:
                serveControl(p.fd, e);
                break;
            case Kind::Inotify:
                handleInotify(p.fd);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- requests

BoardImpl::Reply BoardImpl::dispatch(Endpoint &endpoint, const uint8_t *packet, size_t size) {
    hal::wire::Request head{};
    if (size > hal::wire::kMaxPacket || size < sizeof head)
        return Reply::failure(EMSGSIZE);
    std::memcpy(&head, packet, sizeof head);
    size_t expected = sizeof head + size_t(head.argLen) + head.dataLen;
    if (expected != size)
        return Reply::failure(EINVAL);
    const uint8_t *p = packet + sizeof head;
    std::vector<uint8_t> arg(p, p + head.argLen);
    std::vector<uint8_t> data(p + head.argLen, p + head.argLen + head.dataLen);
    if (head.op < uint32_t(hal::wire::Op::Ioctl) || head.op > uint32_t(hal::wire::Op::Write))
        return Reply::failure(EINVAL);
    if (head.op == uint32_t(hal::wire::Op::Read) && head.request > hal::wire::kMaxData)
        return Reply::failure(EINVAL);
    if (endpoint.kind == Kind::LineHandle || endpoint.kind == Kind::EventLine)
        return head.op == uint32_t(hal::wire::Op::Ioctl) ? handleLine(endpoint, head.request, arg)
                                                         : Reply::failure(EINVAL);
    if (endpoint.node->type == DeviceType::Gpio)
        return head.op == uint32_t(hal::wire::Op::Ioctl) ? handleGpioChip(endpoint, head.request, arg)
                                                         : Reply::failure(EINVAL);
    if (endpoint.node->type == DeviceType::Spi)
        return handleSpi(endpoint, head.op, head.request, arg, data);
    return handleI2c(endpoint, head.op, head.request, arg, data);
}

std::vector<uint8_t> BoardImpl::encode(const Reply &reply) {
    hal::wire::Reply out{reply.result, reply.error, static_cast<uint32_t>(reply.arg.size()),
                         static_cast<uint32_t>(reply.data.size())};
    std::vector<uint8_t> bytes(sizeof out + reply.arg.size() + reply.data.size());
    std::memcpy(bytes.data(), &out, sizeof out);
    if (!reply.arg.empty())
        std::memcpy(bytes.data() + sizeof out, reply.arg.data(), reply.arg.size());
    if (!reply.data.empty())
        std::memcpy(bytes.data() + sizeof out + reply.arg.size(), reply.data.data(), reply.data.size());
    return bytes;
}

std::vector<uint8_t> BoardImpl::answer(const std::string &device, const uint8_t *packet, size_t size) {
    std::lock_guard lock(m_mutex);
    for (auto &[fd, e] : m_endpoints) {
        if (e.kind != Kind::DeviceListen || e.node->device != device)
            continue;
        Endpoint connection(Kind::Device, e.node);
        Reply reply = dispatch(connection, packet, size);
        for (int passed : reply.fds)
            ::close(passed);
        return encode(reply);
    }
    return {};
}

void BoardImpl::serveDevice(int fd, Endpoint &endpoint) {
    std::vector<uint8_t> packet(hal::wire::kMaxPacket);
    ssize_t got = ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        closeEndpoint(fd);
        return;
    }
    Reply reply = dispatch(endpoint, packet.data(), static_cast<size_t>(got));
    std::vector<uint8_t> bytes = encode(reply);
    iovec iov{bytes.data(), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
    if (!reply.fds.empty()) {
        msg.msg_control = control.data();
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * reply.fds.size());
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * reply.fds.size());
        std::memcpy(CMSG_DATA(c), reply.fds.data(), sizeof(int) * reply.fds.size());
    }
    if (::sendmsg(fd, &msg, MSG_NOSIGNAL) < 0)
        closeEndpoint(fd);
    for (int passed : reply.fds)
        ::close(passed);
}

void BoardImpl::serveControl(int fd, Endpoint &endpoint) {
    char buffer[4096];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        closeEndpoint(fd);
        return;
    }
    endpoint.pending.append(buffer, static_cast<size_t>(got));
    if (endpoint.pending.size() > 64 * 1024) {
        closeEndpoint(fd); // a client that never ends its line
        return;
    }
    size_t end;
    while ((end = endpoint.pending.find('\n')) != std::string::npos) {
        std::string line = endpoint.pending.substr(0, end);
        endpoint.pending.erase(0, end + 1);
        std::string answer = m_control ? m_control->execute(line) : "error no control";
        answer += "\n";
        // Answers are short; a client that does not read them is dropped.
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            static_cast<ssize_t>(answer.size())) {
            closeEndpoint(fd);
            return;
        }
    }
}

// ---------------------------------------------------------------- GPIO

BoardImpl::Reply BoardImpl::handleGpioChip(Endpoint &endpoint, uint64_t request, std::vector<uint8_t> &arg) {
    int chip = endpoint.node->number;
    Reply reply;
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
        gpiochip_info info{};
        std::snprintf(info.name, sizeof info.name, "gpiochip%d", chip);
        std::snprintf(info.label, sizeof info.label, "vorn-sim");
        info.lines = kGpioLines;
        reply.arg = toBytes(info);
        return reply;
    }
    if (request == GPIO_GET_LINEINFO_IOCTL && arg.size() == sizeof(gpioline_info)) {
        auto info = fromBytes<gpioline_info>(arg);
        if (info.line_offset >= uint32_t(kGpioLines))
            return Reply::failure(EINVAL);
        const Line &l = lineAt(chip, static_cast<int>(info.line_offset));
        info.flags = (l.owner ? GPIOLINE_FLAG_KERNEL : 0) | (l.output ? GPIOLINE_FLAG_IS_OUT : 0) |
                     (l.activeLow ? GPIOLINE_FLAG_ACTIVE_LOW : 0);
        reply.arg = toBytes(info);
        return reply;
    }
    if (request == GPIO_GET_LINEHANDLE_IOCTL && arg.size() == sizeof(gpiohandle_request)) {
        auto req = fromBytes<gpiohandle_request>(arg);
        bool in = req.flags & GPIOHANDLE_REQUEST_INPUT, out = req.flags & GPIOHANDLE_REQUEST_OUTPUT;
        if (req.lines == 0 || req.lines > GPIOHANDLES_MAX || (in && out))
            return Reply::failure(EINVAL);
        for (uint32_t i = 0; i < req.lines; ++i)
            if (req.lineoffsets[i] >= uint32_t(kGpioLines))
                return Reply::failure(EINVAL);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return Reply::failure(errno);
        Endpoint handle(Kind::LineHandle, endpoint.node);
        handle.requestId = m_nextRequestId++;
        handle.chip = chip;
        for (uint32_t i = 0; i < req.lines; ++i) {
            int line = static_cast<int>(req.lineoffsets[i]);
            handle.lines.push_back(line);
            Line &l = lineAt(chip, line);
            // A new request takes the line over (the old holder may not have
            // been seen closing yet).
            if (l.eventFd >= 0)
                ::close(l.eventFd);
            l.eventFd = -1;
            l.eventFlags = 0;
            l.owner = handle.requestId;
            l.activeLow = req.flags & GPIOHANDLE_REQUEST_ACTIVE_LOW;
            if (out) {
                int old = l.level();
                l.output = true;
                int logical = req.default_values[i] ? 1 : 0;
                l.outLevel = l.activeLow ? !logical : logical;
                if (old != l.level())
                    notifyLine(chip, line, l.level());
            } else if (in) {
                l.output = false;
            }
        }
        addEndpoint(pair[0], std::move(handle));
        req.fd = -1;
        reply.arg = toBytes(req);
        reply.fds.push_back(pair[1]);
        wake();
        return reply;
    }
    if (request == GPIO_GET_LINEEVENT_IOCTL && arg.size() == sizeof(gpioevent_request)) {
        auto req = fromBytes<gpioevent_request>(arg);
        if (req.lineoffset >= uint32_t(kGpioLines) || (req.handleflags & GPIOHANDLE_REQUEST_OUTPUT) ||
            req.eventflags == 0 || (req.eventflags & ~uint32_t(GPIOEVENT_REQUEST_BOTH_EDGES)))
            return Reply::failure(EINVAL);
        int data[2], control[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, data) != 0)
            return Reply::failure(errno);
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) {
            int error = errno;
            ::close(data[0]);
            ::close(data[1]);
            return Reply::failure(error);
        }
        int line = static_cast<int>(req.lineoffset);
        Line &l = lineAt(chip, line);
        if (l.eventFd >= 0)
            ::close(l.eventFd);
        Endpoint handle(Kind::EventLine, endpoint.node);
        handle.requestId = m_nextRequestId++;
        handle.chip = chip;
        handle.lines.push_back(line);
        l.owner = handle.requestId;
        l.output = false;
        l.activeLow = req.handleflags & GPIOHANDLE_REQUEST_ACTIVE_LOW;
        l.eventFd = data[0];
        ::fcntl(data[0], F_SETFL, O_NONBLOCK);
        l.eventFlags = req.eventflags;
        addEndpoint(control[0], std::move(handle));
        req.fd = -1;
        reply.arg = toBytes(req);
        reply.fds = {data[1], control[1]};
        wake();
        return reply;
    }
    return Reply::failure(ENOTTY);
}

BoardImpl::Reply BoardImpl::handleLine(Endpoint &endpoint, uint64_t request, std::vector<uint8_t> &arg) {
    if (arg.size() != sizeof(gpiohandle_data))
        return Reply::failure(ENOTTY);
    auto values = fromBytes<gpiohandle_data>(arg);
    // A line taken over by a newer request no longer answers to this handle.
    for (int line : endpoint.lines)
        if (lineAt(endpoint.chip, line).owner != endpoint.requestId)
            return Reply::failure(EBUSY);
    if (request == GPIOHANDLE_GET_LINE_VALUES_IOCTL) {
        for (size_t i = 0; i < endpoint.lines.size(); ++i) {
            const Line &l = lineAt(endpoint.chip, endpoint.lines[i]);
            values.values[i] = static_cast<uint8_t>(l.activeLow ? !l.level() : l.level());
        }
        Reply reply;
        reply.arg = toBytes(values);
        return reply;
    }
    if (request == GPIOHANDLE_SET_LINE_VALUES_IOCTL) {
        if (endpoint.kind != Kind::LineHandle)
            return Reply::failure(EPERM);
        for (int line : endpoint.lines)
            if (!lineAt(endpoint.chip, line).output)
                return Reply::failure(EPERM);
        for (size_t i = 0; i < endpoint.lines.size(); ++i) {
            const Line &l = lineAt(endpoint.chip, endpoint.lines[i]);
            int logical = values.values[i] ? 1 : 0;
            setLineOutput(endpoint.chip, endpoint.lines[i], l.activeLow ? !logical : logical);
        }
        Reply reply;
        reply.arg = toBytes(values);
        return reply;
    }
    return Reply::failure(ENOTTY);
}

void BoardImpl::setLineOutput(int chip, int line, int value) {
    Line &l = lineAt(chip, line);
    l.outLevel = value;
    // Listeners see every write: the multiplexer counts a re-selection of the
    // same value as a new selection.
    notifyLine(chip, line, l.level());
}

void BoardImpl::notifyLine(int chip, int line, int value) {
    if (chip == kMuxLines[0].first || chip == kMuxLines[1].first || chip == kMuxLines[3].first) {
        for (const auto &[c, l] : kMuxLines)
            if (c == chip && l == line)
                m_session.active = false;
    }
    for (const auto &listener : m_listeners)
        listener->lineChanged(chip, line, value);
}

void BoardImpl::raiseEdge(int chip, int line, int oldLevel, int newLevel) {
    Line &l = lineAt(chip, line);
    if (l.eventFd < 0 || oldLevel == newLevel)
        return;
    bool rising = (l.activeLow ? !newLevel : newLevel) != 0;
    uint32_t want = rising ? GPIOEVENT_REQUEST_RISING_EDGE : GPIOEVENT_REQUEST_FALLING_EDGE;
    if (!(l.eventFlags & want))
        return;
    gpioevent_data event{};
    event.timestamp = monotonicNs();
    event.id = rising ? GPIOEVENT_EVENT_RISING_EDGE : GPIOEVENT_EVENT_FALLING_EDGE;
    // The kernel keeps a bounded queue too: a reader that never reads loses events.
    [[maybe_unused]] auto n = ::send(l.eventFd, &event, sizeof event, MSG_DONTWAIT | MSG_NOSIGNAL);
}

int BoardImpl::gpioValue(int chip, int line) const {
    if (chip < 0 || chip >= kGpioChips || line < 0 || line >= kGpioLines)
        return -1;
    std::lock_guard lock(m_mutex);
    return lineAt(chip, line).level();
}

bool BoardImpl::gpioIsOutput(int chip, int line) const {
    if (chip < 0 || chip >= kGpioChips || line < 0 || line >= kGpioLines)
        return false;
    std::lock_guard lock(m_mutex);
    return lineAt(chip, line).output;
}

bool BoardImpl::gpioDrive(int chip, int line, int value) {
    if (chip < 0 || chip >= kGpioChips || line < 0 || line >= kGpioLines)
        return false;
    std::lock_guard lock(m_mutex);
    Line &l = lineAt(chip, line);
    int old = l.level();
    l.boardLevel = value ? 1 : 0;
    if (l.output || old == l.level())
        return true;
    raiseEdge(chip, line, old, l.level());
    notifyLine(chip, line, l.level());
    return true;
}

void BoardImpl::addGpioListener(std::shared_ptr<GpioListener> listener) {
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(std::move(listener));
}

int BoardImpl::spiMuxValue() const {
    std::lock_guard lock(m_mutex);
    int value = 0;
    for (size_t bit = 0; bit < kMuxLines.size(); ++bit)
        if (lineAt(kMuxLines[bit].first, kMuxLines[bit].second).level())
            value |= 1 << bit;
    return value;
}

// ---------------------------------------------------------------- SPI

void BoardImpl::addSpiChip(const std::string &device, int select, std::shared_ptr<SpiChip> chip) {
    std::lock_guard lock(m_mutex);
    addNode(DeviceType::Spi, device, 0);
    m_spiChips[{device, select}] = std::move(chip);
}

BoardImpl::Reply BoardImpl::handleSpi(Endpoint &endpoint, uint32_t op, uint64_t request, std::vector<uint8_t> &arg,
                                      const std::vector<uint8_t> &data) {
    SpiState &state = endpoint.node->spi;
    if (op == uint32_t(hal::wire::Op::Read) || op == uint32_t(hal::wire::Op::Write)) {
        // Half-duplex read() and write() of spidev: one transfer at the maximum speed.
        SpiMessage message;
        message.device = endpoint.node->device;
        message.mode = state.mode;
        SpiTransfer t;
        size_t len = op == uint32_t(hal::wire::Op::Read) ? request : data.size();
        t.tx = op == uint32_t(hal::wire::Op::Write) ? data : std::vector<uint8_t>(len, 0);
        t.rx.assign(len, 0);
        t.speedHz = state.maxSpeed;
        t.bitsPerWord = state.bits;
        message.transfers.push_back(std::move(t));
        if (!spiMessage(message))
            return Reply::failure(EIO);
        Reply reply;
        reply.result = static_cast<int32_t>(len);
        if (op == uint32_t(hal::wire::Op::Read))
            reply.data = message.transfers[0].rx;
        return reply;
    }
    if (op != uint32_t(hal::wire::Op::Ioctl))
        return Reply::failure(EINVAL);

    unsigned dir = _IOC_DIR(request), size = _IOC_SIZE(request);
    if (_IOC_TYPE(request) != SPI_IOC_MAGIC)
        return Reply::failure(ENOTTY);
    if (_IOC_NR(request) == 0 && dir == _IOC_WRITE) {
        // SPI_IOC_MESSAGE(n)
        if (size == 0 || size % sizeof(spi_ioc_transfer) != 0 || arg.size() != size)
            return Reply::failure(EINVAL);
        size_t count = size / sizeof(spi_ioc_transfer);
        uint64_t requested = 0;
        for (size_t i = 0; i < count; ++i)
            requested += fromBytes<spi_ioc_transfer>(arg, i * sizeof(spi_ioc_transfer)).len;
        if (requested > hal::wire::kMaxData)
            return Reply::failure(EMSGSIZE);
        SpiMessage message;
        message.device = endpoint.node->device;
        message.mode = state.mode;
        size_t offset = 0;
        for (size_t i = 0; i < count; ++i) {
            auto x = fromBytes<spi_ioc_transfer>(arg, i * sizeof(spi_ioc_transfer));
            SpiTransfer t;
            t.tx.assign(x.len, 0);
            if (x.tx_buf != 0) {
                if (offset + x.len > data.size())
                    return Reply::failure(EFAULT);
                std::memcpy(t.tx.data(), data.data() + offset, x.len);
                offset += x.len;
            }
            t.rx.assign(x.len, 0);
            t.speedHz = x.speed_hz ? x.speed_hz : state.maxSpeed;
            t.delayUs = x.delay_usecs;
            t.bitsPerWord = x.bits_per_word ? x.bits_per_word : state.bits;
            t.csChange = x.cs_change;
            message.transfers.push_back(std::move(t));
        }
        if (!spiMessage(message))
            return Reply::failure(EIO);
        Reply reply;
        size_t total = 0;
        for (const auto &t : message.transfers) {
            reply.data.insert(reply.data.end(), t.rx.begin(), t.rx.end());
            total += t.rx.size();
        }
        reply.result = static_cast<int32_t>(total);
        return reply;
    }

    // Settings: writes take the value, reads answer it.
    bool write = dir == _IOC_WRITE;
    if (write && m_spiSetupFailures > 0) {
        if (m_spiSetupSkip > 0) {
            --m_spiSetupSkip;
        } else {
            --m_spiSetupFailures;
            return Reply::failure(EINVAL);
        }
    }
    Reply reply;
    switch (_IOC_NR(request)) {
    case 1: // mode (8 bits)
        if (size != 1 || arg.size() != 1)
            return Reply::failure(EINVAL);
        if (write)
            state.mode = (state.mode & ~0xFFu) | arg[0];
        reply.arg = {static_cast<uint8_t>(state.mode)};
        break;
    case 5: // mode (32 bits)
        if (size != 4 || arg.size() != 4)
            return Reply::failure(EINVAL);
        if (write)
            state.mode = fromBytes<uint32_t>(arg);
        reply.arg = toBytes(state.mode);
        break;
    case 2: // LSB first
        if (size != 1 || arg.size() != 1)
            return Reply::failure(EINVAL);
        if (write)
            state.lsbFirst = arg[0];
        reply.arg = {state.lsbFirst};
        break;
    case 3: // bits per word
        if (size != 1 || arg.size() != 1)
            return Reply::failure(EINVAL);
        if (write) {
            uint8_t bits = arg[0] ? arg[0] : 8;
            if (bits > 32)
                return Reply::failure(EINVAL);
            state.bits = bits;
        }
        reply.arg = {state.bits};
        break;
    case 4: // maximum speed
        if (size != 4 || arg.size() != 4)
            return Reply::failure(EINVAL);
        if (write) {
            uint32_t hz = fromBytes<uint32_t>(arg);
            if (hz == 0)
                return Reply::failure(EINVAL);
            state.maxSpeed = hz;
        }
        reply.arg = toBytes(state.maxSpeed);
        break;
    default:
        return Reply::failure(ENOTTY);
    }
    return reply;
}

bool BoardImpl::spiMessage(SpiMessage &message) {
    ++m_counters.spiMessages;
    if (message.device == kBoardSpi) {
        message.select = spiMuxValue();
        // Between two selections every message goes to one chip with one mode
        // and one speed; anything else means two users shared the bus.
        uint32_t speed = message.transfers.empty() ? 0 : message.transfers.front().speedHz;
        bool mixed = false;
        for (const auto &t : message.transfers)
            mixed |= t.speedHz != speed;
        if (!m_session.active) {
            m_session = {true, message.select, message.mode, speed};
        } else if (m_session.select != message.select || m_session.mode != message.mode || m_session.speed != speed) {
            mixed = true;
        }
        if (mixed)
            ++m_counters.spiViolations;
    }
    m_spiLog.push_back(message);
    if (m_spiLog.size() > kLogDepth)
        m_spiLog.pop_front();
    auto it = m_spiChips.find({message.device, message.select});
    if (it == m_spiChips.end())
        return true; // nobody answers: the receive bytes stay zero
    bool ok = it->second->transfer(message);
    m_spiLog.back() = message;
    return ok;
}

// ---------------------------------------------------------------- I2C

void BoardImpl::addI2cChip(int bus, uint16_t address, std::shared_ptr<I2cChip> chip) {
    std::lock_guard lock(m_mutex);
    addNode(DeviceType::I2c, "/dev/i2c-" + std::to_string(bus), bus);
    m_i2cChips[{bus, address}] = std::move(chip);
}

BoardImpl::Reply BoardImpl::handleI2c(Endpoint &endpoint, uint32_t op, uint64_t request, std::vector<uint8_t> &arg,
                                      const std::vector<uint8_t> &data) {
    int bus = endpoint.node->number;
    if (op == uint32_t(hal::wire::Op::Read) || op == uint32_t(hal::wire::Op::Write)) {
        if (endpoint.i2cAddress == 0)
            return Reply::failure(EREMOTEIO);
        std::vector<I2cMessage> messages(1);
        messages[0].address = endpoint.i2cAddress;
        messages[0].read = op == uint32_t(hal::wire::Op::Read);
        messages[0].data = messages[0].read ? std::vector<uint8_t>(request, 0) : data;
        if (!i2cTransfer(bus, messages))
            return Reply::failure(EREMOTEIO);
        Reply reply;
        reply.result = static_cast<int32_t>(messages[0].data.size());
        if (messages[0].read)
            reply.data = messages[0].data;
        return reply;
    }
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        uint64_t address = fromBytes<uint64_t>(arg);
        if (m_i2cSelectFailures > 0) {
            --m_i2cSelectFailures;
            return Reply::failure(EBUSY);
        }
        if (address > 0x7F)
            return Reply::failure(EINVAL);
        endpoint.i2cAddress = static_cast<uint16_t>(address);
        return {};
    }
    case I2C_TENBIT:
    case I2C_PEC:
        return fromBytes<uint64_t>(arg) ? Reply::failure(EINVAL) : Reply{};
    case I2C_RETRIES:
    case I2C_TIMEOUT:
        return {};
    case I2C_FUNCS: {
        Reply reply;
        reply.arg = toBytes(uint64_t(I2C_FUNC_I2C));
        return reply;
    }
    case I2C_RDWR: {
        if (arg.empty() || arg.size() % sizeof(i2c_msg) != 0)
            return Reply::failure(EINVAL);
        size_t count = arg.size() / sizeof(i2c_msg);
        if (count > I2C_RDWR_IOCTL_MAX_MSGS)
            return Reply::failure(EINVAL);
        std::vector<I2cMessage> messages;
        size_t offset = 0, readTotal = 0;
        for (size_t i = 0; i < count; ++i) {
            auto m = fromBytes<i2c_msg>(arg, i * sizeof(i2c_msg));
            if (m.len > 8192 || (m.flags & I2C_M_TEN))
                return Reply::failure(EINVAL);
            if ((m.flags & I2C_M_RD) && (readTotal += m.len) > hal::wire::kMaxData)
                return Reply::failure(EMSGSIZE);
            I2cMessage msg;
            msg.address = m.addr;
            msg.read = m.flags & I2C_M_RD;
            if (msg.read) {
                msg.data.assign(m.len, 0);
            } else {
                if (offset + m.len > data.size())
                    return Reply::failure(EFAULT);
                msg.data.assign(data.begin() + offset, data.begin() + offset + m.len);
                offset += m.len;
            }
            messages.push_back(std::move(msg));
        }
        if (!i2cTransfer(bus, messages))
            return Reply::failure(EREMOTEIO);
        Reply reply;
        reply.result = static_cast<int32_t>(count);
        for (const auto &m : messages)
            if (m.read)
                reply.data.insert(reply.data.end(), m.data.begin(), m.data.end());
        return reply;
    }
    default:
        return Reply::failure(ENOTTY);
    }
}

bool BoardImpl::i2cTransfer(int bus, std::vector<I2cMessage> &messages) {
    ++m_counters.i2cTransfers;
    uint16_t address = messages.front().address;
    bool ok = true;
    auto fault = m_i2cFailures.find({bus, address});
    auto chip = m_i2cChips.find({bus, address});
    if (fault != m_i2cFailures.end() && fault->second > 0) {
        --fault->second;
        ++m_counters.i2cInjectedFailures;
        ok = false;
    } else if (chip == m_i2cChips.end()) {
        ok = false; // nobody acknowledges the address
    } else {
        for (const auto &m : messages)
            if (m.address != address)
                ok = false; // one chip per transaction on this board
        if (ok)
            ok = chip->second->transfer(messages);
    }
    m_i2cLog.push_back({bus, messages, ok});
    if (m_i2cLog.size() > kLogDepth)
        m_i2cLog.pop_front();
    return ok;
}

// ---------------------------------------------------------------- remoteproc

void BoardImpl::handleInotify(int fd) {
    alignas(inotify_event) char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    for (ssize_t off = 0; off < n;) {
        auto *ev = reinterpret_cast<inotify_event *>(buffer + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        auto core = m_watchCore.find(ev->wd);
        if (core == m_watchCore.end() || ev->len == 0 || std::string(ev->name) != "state")
            continue;
        fs::path file = fs::path(path("/sys/class/remoteproc/remoteproc" + std::to_string(core->second))) / "state";
        std::string command = text::trim(readFile(file));
        bool running;
        if (command == "start")
            running = true;
        else if (command == "stop")
            running = false;
        else
            continue; // our own answer, or something we do not understand
        m_coreRunning[core->second] = running;
        writeFile(file, running ? "running\n" : "offline\n");
        for (const auto &callback : m_remoteprocCallbacks)
            callback(core->second, running);
    }
}

bool BoardImpl::remoteprocRunning(int core) const {
    std::lock_guard lock(m_mutex);
    return core >= 0 && core < 2 && m_coreRunning[core];
}

std::string BoardImpl::remoteprocFirmware(int core) const {
    return text::trim(readFile(path("/sys/class/remoteproc/remoteproc" + std::to_string(core)) + "/firmware"));
}

void BoardImpl::onRemoteproc(std::function<void(int core, bool running)> callback) {
    std::lock_guard lock(m_mutex);
    m_remoteprocCallbacks.push_back(std::move(callback));
}

// ---------------------------------------------------------------- memory

void *BoardImpl::mapPhysical(uint64_t physAddr, size_t length) {
    if (physAddr + length > kPhysicalSize || physAddr % ::sysconf(_SC_PAGESIZE) != 0)
        return nullptr;
    int fd = ::open(path("/dev/mem").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(physAddr));
    ::close(fd);
    if (p == MAP_FAILED)
        return nullptr;
    std::lock_guard lock(m_mutex);
    m_mappings.emplace_back(p, length);
    return p;
}

void BoardImpl::unmapPhysical(void *p, size_t length) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_mappings.begin(); it != m_mappings.end(); ++it) {
        if (it->first == p && it->second == length) {
            ::munmap(p, length);
            m_mappings.erase(it);
            return;
        }
    }
}

Counters BoardImpl::counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

} // namespace sim
