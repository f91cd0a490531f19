/*
 * Runs the simulated board as one epoll loop over local sockets. create and the add functions turn
 * device names into listening sockets under the root; run accepts a client, decodes its packet in
 * dispatch, hands it to the class that owns the device and sends back the encoded reply. Text
 * clients take a parallel path through serveControl to the ControlServer. Both paths share
 * m_endpoints, keyed by descriptor: other threads may add entries under m_mutex, but removal
 * during the run is left to the loop's thread. create must succeed before run is called.
 */
#include "BoardImpl.hpp"

#include "devio/SimWire.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace sim {

namespace {

bool sendWhole(int fd, const std::string &data) {
    for (size_t sent = 0; sent < data.size();) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full socket buffer is waited out for up to 5000 ms. The wait starts anew after
            // each bit of progress, so the limit applies to a single stall, not to the whole
            // answer. A timeout or a hang-up without POLLOUT falls through to the false below.
            pollfd out{fd, POLLOUT, 0};
            if (::poll(&out, 1, 5000) == 1 && (out.revents & POLLOUT) != 0)
                continue;
        }
        return false;
    }
    return true;
}

} // namespace

namespace fs = std::filesystem;

namespace {

// The board's SPI chip-select multiplexer: value bit n drives this line.
constexpr std::array<std::pair<int, int>, 4> kMuxLines = {{{2, 7}, {3, 1}, {2, 0}, {4, 1}}};

// Strips trailing slashes so that path can append a name that begins with one: "/tmp/b//" becomes
// "/tmp/b". A root of "/" becomes empty, and path then returns the device name itself.
std::string trimmedRoot(std::string root) {
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

orvex::UniqueFd listenAt(const std::string &path, int type) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero needs a byte too: with the 108 bytes Linux
    // gives sun_path, 107 characters still fit.
    if (path.size() >= sizeof addr.sun_path) {
        std::cerr << "vorn-sim: socket path too long: " << path << "\n";
        return {};
    }
    // Copies the terminator along with the path. The unlink after it removes a socket file left
    // from an earlier run, since bind fails when the name exists.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // Non-blocking, because run may call accept4 on readiness that is already stale; it then gets
    // EAGAIN instead of stalling the loop.
    orvex::UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return {};
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0) {
        std::cerr << "vorn-sim: cannot listen at " << path << ": " << std::strerror(errno) << "\n";
        return {};
    }
    return fd;
}

// A write of a multiplexer line ends the current selection of the board SPI bus.
class MuxWatcher : public GpioListener {
public:
    explicit MuxWatcher(SpiBuses &spi) : m_spi(spi) {}
    void lineChanged(int chip, int line, int) override {
        for (const auto &[c, l] : kMuxLines)
            if (c == chip && l == line)
                m_spi.selectionEnded();
    }

private:
    SpiBuses &m_spi;
};

} // namespace

// m_root is declared first and so is ready when m_remoteproc and m_memory build their paths from
// it; reordering the members would break that. The lambda reads the multiplexer lines at each
// call, so the SPI side sees their current levels.
BoardImpl::BoardImpl(std::string root)
    : m_root(trimmedRoot(std::move(root))), m_spi(kBoardSpi, [this] { return spiMuxValue(); }), m_i2c(kBoardI2cBus),
      m_remoteproc(m_root), m_memory(m_root + "/dev/mem"), m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_packet(devio::wire::kMaxPacket) {
    m_gpio.addListener(std::make_shared<MuxWatcher>(m_spi));
}

BoardImpl::~BoardImpl() {
    std::lock_guard lock(m_mutex);
    m_endpoints.clear();
    for (const auto &p : m_socketPaths)
        ::unlink(p.c_str());
}

bool BoardImpl::create() {
    std::error_code ec;
    fs::create_directories(path("/dev"), ec);
    if (!m_epoll)
        return false;
    // The line page exists before any node a client could open.
    fs::create_directories(fs::path(path(devio::wire::kLinePagePath)).parent_path(), ec);
    m_gpio.publishLines(path(devio::wire::kLinePagePath));
    orvex::UniqueFd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd)
        return false;
    // The number is kept before ownership moves into the endpoint: wake needs it in a signal
    // handler, where m_mutex must not be taken to search the table.
    m_wakeFd = wakeFd.get();
    addEndpoint(std::make_unique<Endpoint>(Kind::Wake, std::move(wakeFd)));

    for (int chip = 0; chip < kGpioChips; ++chip)
        if (!addNode(DeviceType::Gpio, "/dev/gpiochip" + std::to_string(chip), chip))
            return false;
    if (!addNode(DeviceType::Spi, kBoardSpi, 0) ||
        !addNode(DeviceType::I2c, "/dev/i2c-" + std::to_string(kBoardI2cBus), kBoardI2cBus))
        return false;
    if (!m_memory.create() || !m_remoteproc.create())
        return false;
    // The loop waits on the watch; the remoteproc object keeps owning it.
    {
        std::lock_guard lock(m_mutex);
        // The entry is keyed by the watch's number but holds an empty descriptor, so erasing it
        // cannot close what remoteproc owns. addEndpoint takes its key from the endpoint's own
        // descriptor, so the epoll registration is done by hand below.
        m_endpoints[m_remoteproc.fd()] = std::make_unique<Endpoint>(Kind::Inotify, orvex::UniqueFd());
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_remoteproc.fd();
    return ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_remoteproc.fd(), &ev) == 0;
}

void BoardImpl::registerCommands(ControlServer &control) {
    control.registerCommand("help", [&control](const std::vector<std::string> &) {
        std::string out = "ok";
        for (const auto &verb : control.verbs())
            out += " " + verb;
        return out;
    });
    // The whole simulated hardware in one fixed text form: each request of
    // the list with its answer, "<request> = <answer>", separated by " | ".
    // A module that is left out answers with its error, which is part of
    // the form too.
    control.registerCommand("state", [&control](const std::vector<std::string> &) {
        std::vector<std::string> requests = {"sharc-blocks",   "io get direction", "io get output",
                                             "io get enabled", "io get relay",     "io get mask"};
        for (int c = 0; c < 24; ++c) {
            requests.push_back("io get outconfig " + std::to_string(c));
            requests.push_back("io get anaconfig " + std::to_string(c));
        }
        for (int chip = 0; chip < 2; ++chip)
            for (const char *param : {"0x019A", "0x01FF"})
                requests.push_back("adau " + std::to_string(chip) + " mem 0 " + param);
        for (int exp = 0; exp < 2; ++exp)
            requests.push_back("exp 6 reg " + std::to_string(exp) + " 0x0A");
        for (int chip = 0; chip < 4; ++chip)
            for (int reg = 0; reg <= 0x60; reg += 0x10)
                requests.push_back("vol reg " + std::to_string(chip) + " " + std::to_string(reg));
        for (int dac = 0; dac < 8; ++dac)
            requests.push_back("dac " + std::to_string(dac) + " reg 0 3");
        std::string out = "ok";
        // A size of 2 means out still holds just "ok", so the first entry gets a space instead of
        // the separator. execute is entered again from inside a running command here and must
        // allow that; "state" itself must stay out of the list.
        for (const auto &request : requests)
            out += (out.size() == 2 ? " " : " | ") + request + " = " + control.execute(request);
        return out;
    });
    m_gpio.registerCommands(control);
    m_spi.registerCommands(control);
    m_i2c.registerCommands(control);
    m_memory.registerCommands(control);
    m_remoteproc.registerCommands(control);
}

// Reserves the name under the lock, then makes the socket without it. A name already present
// returns true with no second listener, which lets several chips share one device. The endpoint is
// added last, because a running loop may serve it at once.
bool BoardImpl::addNode(DeviceType type, const std::string &device, int number, std::shared_ptr<CharDevice> chardev) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_nodes.insert(device).second)
            return true;
    }
    std::string p = path(device);
    std::error_code ec;
    fs::create_directories(fs::path(p).parent_path(), ec);
    orvex::UniqueFd fd = listenAt(p, SOCK_SEQPACKET);
    if (!fd) {
        // Gives the name back, so a later call for this device tries again instead of being told
        // that the node exists.
        std::lock_guard lock(m_mutex);
        m_nodes.erase(device);
        return false;
    }
    auto node = std::make_shared<Node>(Node{type, device, number, std::move(chardev)});
    {
        std::lock_guard lock(m_mutex);
        m_socketPaths.push_back(p);
    }
    addEndpoint(std::make_unique<Endpoint>(Kind::DeviceListen, std::move(fd), std::move(node)));
    return true;
}

void BoardImpl::addSpiChip(const std::string &device, int select, std::shared_ptr<SpiChip> chip) {
    addNode(DeviceType::Spi, device, 0);
    m_spi.addChip(device, select, std::move(chip));
}

// Checks the name itself because addNode answers true for a known device, which would report
// success here for a handler that was dropped.
bool BoardImpl::addCharDevice(const std::string &device, std::shared_ptr<CharDevice> chardev) {
    if (!chardev)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_nodes.count(device))
            return false; // one handler per node
    }
    return addNode(DeviceType::Char, device, 0, std::move(chardev));
}

void BoardImpl::addI2cChip(int bus, uint16_t address, std::shared_ptr<I2cChip> chip) {
    addNode(DeviceType::I2c, "/dev/i2c-" + std::to_string(bus), bus);
    m_i2c.addChip(bus, address, std::move(chip));
}

int BoardImpl::spiMuxValue() const {
    int value = 0;
    for (size_t bit = 0; bit < kMuxLines.size(); ++bit)
        if (m_gpio.value(kMuxLines[bit].first, kMuxLines[bit].second) > 0)
            value |= 1 << bit;
    return value;
}

Counters BoardImpl::counters() const {
    Counters c;
    c.spiMessages = m_spi.messages();
    c.spiViolations = m_spi.violations();
    c.i2cTransfers = m_i2c.transfers();
    c.i2cInjectedFailures = m_i2c.injectedFailures();
    return c;
}

bool BoardImpl::listenControl(const std::string &socketPath, ControlServer &control) {
    // Set before the socket exists, so a client accepted by a running loop finds the server there.
    // The pointer is borrowed: control has to outlive the serving of clients.
    m_control = &control;
    std::error_code ec;
    fs::create_directories(fs::path(socketPath).parent_path(), ec);
    orvex::UniqueFd fd = listenAt(socketPath, SOCK_STREAM);
    if (!fd)
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_socketPaths.push_back(socketPath);
    }
    addEndpoint(std::make_unique<Endpoint>(Kind::ControlListen, std::move(fd)));
    return true;
}

// ---------------------------------------------------------------- the loop

void BoardImpl::addEndpoint(std::unique_ptr<Endpoint> endpoint) {
    int fd = endpoint->fd.get();
    {
        std::lock_guard lock(m_mutex);
        // The table is filled before epoll learns of the descriptor; the other way round, a
        // running loop could be woken for a number that find does not know yet.
        m_endpoints[fd] = std::move(endpoint);
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &ev) != 0)
        std::cerr << "vorn-sim: epoll: " << std::strerror(errno) << "\n";
}

// The pointer stays good after the lock is released, because entries live behind unique_ptr and
// insertions do not move them. Null covers a descriptor closed earlier in the same round.
BoardImpl::Endpoint *BoardImpl::find(int fd) {
    std::lock_guard lock(m_mutex);
    auto it = m_endpoints.find(fd);
    return it == m_endpoints.end() ? nullptr : it->second.get();
}

// Takes the endpoint out under the lock and lets it die at the end of the function, so its
// descriptor is still open for EPOLL_CTL_DEL and m_gpio.release runs without m_mutex. A caller's
// Endpoint reference dangles afterwards, which is why callers copy fd first and return at once.
void BoardImpl::closeEndpoint(int fd) {
    std::unique_ptr<Endpoint> gone;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_endpoints.find(fd);
        if (it == m_endpoints.end())
            return;
        gone = std::move(it->second);
        m_endpoints.erase(it);
    }
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
    if (gone->kind == Kind::LineHandle || gone->kind == Kind::EventLine)
        m_gpio.release(gone->handle);
}

void BoardImpl::wake() {
    // Until create has set it, the number is -1 and nothing is written. Each write adds 1 to the
    // eventfd's counter, and one read in serve clears wakes that piled up.
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void BoardImpl::requestStop() {
    // The flag goes first: in the other order the loop could wake, find m_stop still false and
    // sleep again.
    m_stop = true;
    wake();
}

void BoardImpl::run() {
    std::array<epoll_event, 32> events{};
    while (!m_stop) {
        // Sleeps without a timeout until a descriptor is ready. Readiness is level-triggered, so
        // events beyond the 32 slots are reported again in the next round.
        int n = ::epoll_wait(m_epoll.get(), events.data(), static_cast<int>(events.size()), -1);
        if (n < 0 && errno != EINTR) {
            std::cerr << "vorn-sim: epoll: " << std::strerror(errno) << "\n";
            return;
        }
        for (int i = 0; i < n && !m_stop; ++i) {
            // An endpoint served earlier in this round may have closed this
            // one (and a new one may have its number): every read below is
            // non-blocking, so a stale readiness costs one EAGAIN.
            if (Endpoint *e = find(events[size_t(i)].data.fd))
                serve(*e);
        }
    }
}

void BoardImpl::serve(Endpoint &e) {
    switch (e.kind) {
    case Kind::Wake: {
        uint64_t v;
        // The read resets the counter; left unread, it would keep the descriptor ready and the
        // loop would spin.
        [[maybe_unused]] auto r = ::read(e.fd.get(), &v, sizeof v);
        break;
    }
    case Kind::DeviceListen: {
        orvex::UniqueFd c(::accept4(e.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (c)
            addEndpoint(std::make_unique<Endpoint>(Kind::Device, std::move(c), e.node));
        break;
    }
    case Kind::ControlListen: {
        orvex::UniqueFd c(::accept4(e.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (c)
            addEndpoint(std::make_unique<Endpoint>(Kind::Control, std::move(c)));
        break;
    }
    case Kind::Device:
    case Kind::LineHandle:
    case Kind::EventLine:
        serveDevice(e);
        break;
    case Kind::Control:
        serveControl(e);
        break;
    case Kind::Inotify:
        m_remoteproc.handleEvents();
        break;
    }
}

// ---------------------------------------------------------------- requests

DeviceReply BoardImpl::dispatch(Endpoint &endpoint, const uint8_t *packet, size_t size) {
    namespace wire = devio::wire;
    // Checked before split looks for a header in the packet. serveDevice can pass a size larger
    // than its buffer, for a packet that was cut short, and that one has to be refused before its
    // bytes are used.
    if (size > wire::kMaxPacket || size < sizeof(wire::Request))
        return DeviceReply::failure(EMSGSIZE);
    wire::Packet<wire::Request> request;
    if (!wire::split(packet, size, request))
        return DeviceReply::failure(EINVAL);
    const wire::Request &head = request.head;
    std::vector<uint8_t> arg(request.arg, request.arg + head.argLen);
    std::vector<uint8_t> data(request.data, request.data + head.dataLen);
    // Admits the range from Ioctl to Write, so charRequest may take whatever is neither ioctl nor
    // read as a write.
    if (head.op < uint32_t(wire::Op::Ioctl) || head.op > uint32_t(wire::Op::Write))
        return DeviceReply::failure(EINVAL);
    // For a read, request carries the number of bytes wanted, and it is bounded before a device is
    // asked for them.
    if (head.op == uint32_t(wire::Op::Read) && head.request > wire::kMaxData)
        return DeviceReply::failure(EINVAL);
    bool ioctl = head.op == uint32_t(wire::Op::Ioctl);
    // Has to come before the switch: a handle's endpoint keeps the node of its chip and would be
    // taken for the chip itself there.
    if (endpoint.kind == Kind::LineHandle || endpoint.kind == Kind::EventLine)
        return ioctl ? m_gpio.lineRequest(endpoint.handle, head.request, arg) : DeviceReply::failure(EINVAL);
    switch (endpoint.node->type) {
    case DeviceType::Gpio: {
        if (!ioctl)
            return DeviceReply::failure(EINVAL);
        GpioChips::NewHandle created;
        DeviceReply reply = m_gpio.chipRequest(endpoint.node->number, head.request, arg, created);
        // created.fd stays with the board as an endpoint of its own. It is registered before the
        // reply goes out, so the loop knows the handle by the time the client can use it.
        if (created.fd) {
            Kind kind = created.handle.eventLine ? Kind::EventLine : Kind::LineHandle;
            auto handle = std::make_unique<Endpoint>(kind, std::move(created.fd), endpoint.node);
            handle->handle = std::move(created.handle);
            addEndpoint(std::move(handle));
        }
        return reply;
    }
    case DeviceType::Spi:
        return m_spi.request(endpoint.node->device, head.op, head.request, arg, data);
    case DeviceType::I2c:
        return m_i2c.request(endpoint.node->number, endpoint.i2cAddress, head.op, head.request, arg, data);
    case DeviceType::Char:
        return charRequest(*endpoint.node->chardev, head.op, head.request, arg, data);
    }
    return DeviceReply::failure(ENOTTY);
}

DeviceReply BoardImpl::charRequest(CharDevice &chardev, uint32_t op, uint64_t request, const std::vector<uint8_t> &arg,
                                   const std::vector<uint8_t> &data) {
    namespace wire = devio::wire;
    DeviceAnswer answer = op == uint32_t(wire::Op::Ioctl)  ? chardev.ioctl(request, arg)
                          : op == uint32_t(wire::Op::Read) ? chardev.read(size_t(request))
                                                           : chardev.write(data);
    DeviceReply reply;
    reply.result = answer.result;
    reply.error = answer.error;
    reply.arg = std::move(answer.arg);
    reply.data = std::move(answer.data);
    return reply;
}

// Lays out header, arg and data without gaps: with 4 bytes of arg and 10 of data, data starts at
// sizeof out + 4. Descriptors in reply.fds are left out; serveDevice sends them beside the bytes.
std::vector<uint8_t> BoardImpl::encode(const DeviceReply &reply) {
    devio::wire::Reply out{reply.result, reply.error, static_cast<uint32_t>(reply.arg.size()),
                           static_cast<uint32_t>(reply.data.size())};
    std::vector<uint8_t> bytes(sizeof out + reply.arg.size() + reply.data.size());
    std::memcpy(bytes.data(), &out, sizeof out);
    if (!reply.arg.empty())
        std::memcpy(bytes.data() + sizeof out, reply.arg.data(), reply.arg.size());
    if (!reply.data.empty())
        std::memcpy(bytes.data() + sizeof out + reply.arg.size(), reply.data.data(), reply.data.size());
    return bytes;
}

// Finds the node through its listening endpoint and lets the lock go before dispatch, which may
// reach addEndpoint and take m_mutex itself. The connection made here has no descriptor and ends
// with the call, so its I2C address starts at 0 each time.
std::vector<uint8_t> BoardImpl::answer(const std::string &device, const uint8_t *packet, size_t size) {
    std::shared_ptr<const Node> node;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[fd, e] : m_endpoints) {
            if (e->kind == Kind::DeviceListen && e->node->device == device) {
                node = e->node;
                break;
            }
        }
    }
    if (!node)
        return {};
    Endpoint connection(Kind::Device, orvex::UniqueFd(), node);
    return encode(dispatch(connection, packet, size));
}

void BoardImpl::serveDevice(Endpoint &endpoint) {
    int fd = endpoint.fd.get();
    std::vector<uint8_t> &packet = m_packet;
    // MSG_TRUNC makes recv return the packet's real length even when the buffer was too small, so
    // dispatch can tell an oversized packet from a full one.
    ssize_t got = ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        closeEndpoint(fd);
        return;
    }
    DeviceReply reply = dispatch(endpoint, packet.data(), static_cast<size_t>(got));
    std::vector<uint8_t> bytes = encode(reply);
    iovec iov{bytes.data(), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
    if (!reply.fds.empty() && reply.fds.size() <= 4) {
        msg.msg_control = control.data();
        // CMSG_SPACE counts the padding after the payload and CMSG_LEN does not: on 64-bit Linux
        // one descriptor gives 24 and 20 bytes.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * reply.fds.size());
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * reply.fds.size());
        for (size_t i = 0; i < reply.fds.size(); ++i) {
            int passed = reply.fds[i].get();
            std::memcpy(CMSG_DATA(c) + i * sizeof(int), &passed, sizeof passed);
        }
    }
    // The client holds its copies now; ours close with the reply.
    if (::sendmsg(fd, &msg, MSG_NOSIGNAL) < 0)
        closeEndpoint(fd);
}

void BoardImpl::serveControl(Endpoint &endpoint) {
    int fd = endpoint.fd.get();
    char buffer[4096];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        closeEndpoint(fd);
        return;
    }
    // A stream has no message borders: a request may arrive as "he" and then "lp" with its
    // newline, and the first part waits in pending.
    endpoint.pending.append(buffer, static_cast<size_t>(got));
    if (endpoint.pending.size() > 64 * 1024) {
        closeEndpoint(fd); // a client that never ends its line
        return;
    }
    size_t end;
    while ((end = endpoint.pending.find('\n')) != std::string::npos) {
        std::string line = endpoint.pending.substr(0, end);
        endpoint.pending.erase(0, end + 1);
        ControlServer *control = m_control;
        std::string answer = control ? control->execute(line) : "error no control";
        answer += "\n";
        // A long answer (a log or the state of all blocks) can exceed the
        // socket's buffer: it goes out whole while the client reads it. A
        // client that reads nothing for 5 s is dropped.
        if (!sendWhole(fd, answer)) {
            closeEndpoint(fd);
            return;
        }
    }
}

} // namespace sim
