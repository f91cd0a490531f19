#pragma once
// The simulated board: device nodes under the root, one loop that serves them
// and the control socket, and the state the chips and tests look at.
#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class BoardImpl : public Board {
public:
    // The board's own device nodes: GPIO chips 0 to 6, the board SPI bus, I2C bus 1.
    static constexpr const char *kBoardSpi = "/dev/spidev0.66";
    static constexpr int kBoardI2cBus = 1;
    // Physical memory file size: covers every window the firmware maps.
    static constexpr uint64_t kPhysicalSize = 0x40000000;

    explicit BoardImpl(std::string root);
    ~BoardImpl() override;
    BoardImpl(const BoardImpl &) = delete;
    BoardImpl &operator=(const BoardImpl &) = delete;

    // Creates the device nodes, /dev/mem and the sysfs files. false on failure (logged to stderr).
    bool create();
    // Registers the board's control verbs (gpio, spi, i2c, remoteproc).
    void registerCommands(ControlServer &control);
    // Listens for control clients at path.
    bool listenControl(const std::string &path, ControlServer &control);
    // Serves requests until stop is set (or requestStop is called).
    void run();
    void requestStop();
    // Async-signal-safe form: only sets the flag the loop checks every 200 ms.
    void requestStopFromSignal() { m_stop = true; }

    // Board
    int gpioValue(int chip, int line) const override;
    bool gpioIsOutput(int chip, int line) const override;
    bool gpioDrive(int chip, int line, int value) override;
    void addGpioListener(std::shared_ptr<GpioListener> listener) override;
    void addSpiChip(const std::string &device, int select, std::shared_ptr<SpiChip> chip) override;
    void addI2cChip(int bus, uint16_t address, std::shared_ptr<I2cChip> chip) override;
    int spiMuxValue() const override;
    void *mapPhysical(uint64_t physAddr, size_t length) override;
    bool remoteprocRunning(int core) const override;
    std::string remoteprocFirmware(int core) const override;
    void onRemoteproc(std::function<void(int core, bool running)> callback) override;
    Counters counters() const override;
    // Releases a mapping made by mapPhysical (for short-lived ones).
    void unmapPhysical(void *p, size_t length);

    std::string path(const std::string &devicePath) const { return m_root + devicePath; }

    // Answers one request packet as if it came on a new connection to the
    // device node; the encoded answer ({} for an unknown node). For fuzzing.
    std::vector<uint8_t> answer(const std::string &device, const uint8_t *packet, size_t size);

private:
    struct Line {
        int boardLevel = 0; // what the board drives on an input
        int outLevel = 0;   // what the firmware drives on an output
        bool output = false;
        bool activeLow = false;
        uint64_t owner = 0; // request id holding the line, 0 = free
        int eventFd = -1;   // our end of the event stream of an edge-event line
        uint32_t eventFlags = 0;
        int level() const { return output ? outLevel : boardLevel; }
    };

    enum class Kind { DeviceListen, Device, LineHandle, EventLine, ControlListen, Control, Inotify, Wake };
    enum class DeviceType { Gpio, Spi, I2c };

    struct SpiState {
        uint32_t mode = 0;
        uint8_t bits = 8;
        uint32_t maxSpeed = 500000;
        uint8_t lsbFirst = 0;
    };

    struct Node {
        DeviceType type;
        std::string device; // "/dev/gpiochip1"
        int number = 0;     // gpio chip or i2c bus number
        SpiState spi;
    };

    struct Endpoint {
        explicit Endpoint(Kind k, std::shared_ptr<Node> n = nullptr) : kind(k), node(std::move(n)) {}
        Kind kind;
        std::shared_ptr<Node> node;
        // Device connections
        uint16_t i2cAddress = 0;
        // Line handles and event lines
        uint64_t requestId = 0;
        int chip = 0;
        std::vector<int> lines;
        // Control connections
        std::string pending;
    };

    struct Reply {
        int32_t result = 0;
        int32_t error = 0;
        std::vector<uint8_t> arg;
        std::vector<uint8_t> data;
        std::vector<int> fds; // passed to the client, then closed here
        static Reply failure(int error) { return Reply{-1, error, {}, {}, {}}; }
    };

    struct SpiSession {
        bool active = false;
        int select = -1;
        uint32_t mode = 0;
        uint32_t speed = 0;
    };

    struct I2cRecord {
        int bus;
        std::vector<I2cMessage> messages;
        bool ok;
    };

    // Node and endpoint management (board mutex held).
    bool addNode(DeviceType type, const std::string &device, int number);
    void addEndpoint(int fd, Endpoint endpoint);
    void closeEndpoint(int fd);
    void wake();

    // Request handling (board mutex held).
    void serveDevice(int fd, Endpoint &endpoint);
    Reply dispatch(Endpoint &endpoint, const uint8_t *packet, size_t size);
    static std::vector<uint8_t> encode(const Reply &reply);
    void serveControl(int fd, Endpoint &endpoint);
    Reply handleGpioChip(Endpoint &endpoint, uint64_t request, std::vector<uint8_t> &arg);
    Reply handleLine(Endpoint &endpoint, uint64_t request, std::vector<uint8_t> &arg);
    Reply handleSpi(Endpoint &endpoint, uint32_t op, uint64_t request, std::vector<uint8_t> &arg,
                    const std::vector<uint8_t> &data);
    Reply handleI2c(Endpoint &endpoint, uint32_t op, uint64_t request, std::vector<uint8_t> &arg,
                    const std::vector<uint8_t> &data);
    bool i2cTransfer(int bus, std::vector<I2cMessage> &messages);
    bool spiMessage(SpiMessage &message);
    void handleInotify(int fd);
    void setLineOutput(int chip, int line, int value);
    void notifyLine(int chip, int line, int value);
    void raiseEdge(int chip, int line, int oldLevel, int newLevel);
    Line &lineAt(int chip, int line) { return m_lines[chip * kGpioLines + line]; }
    const Line &lineAt(int chip, int line) const { return m_lines[chip * kGpioLines + line]; }

    std::string m_root;
    mutable std::recursive_mutex m_mutex;
    std::map<int, Endpoint> m_endpoints;
    std::vector<Line> m_lines;
    std::vector<std::shared_ptr<GpioListener>> m_listeners;
    std::map<std::pair<std::string, int>, std::shared_ptr<SpiChip>> m_spiChips;
    std::map<std::pair<int, uint16_t>, std::shared_ptr<I2cChip>> m_i2cChips;
    std::set<std::string> m_nodes;
    uint64_t m_nextRequestId = 1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    Counters m_counters;
    SpiSession m_session;
    std::deque<SpiMessage> m_spiLog;
    std::deque<I2cRecord> m_i2cLog;
    // Injected faults
    std::map<std::pair<int, uint16_t>, int> m_i2cFailures; // (bus, address) -> transactions left to fail
    int m_i2cSelectFailures = 0;
    int m_spiSetupFailures = 0;
    int m_spiSetupSkip = 0;
    // remoteproc
    int m_inotifyFd = -1;
    std::map<int, int> m_watchCore; // inotify watch -> core
    bool m_coreRunning[2] = {false, false};
    std::vector<std::function<void(int, bool)>> m_remoteprocCallbacks;
    // physical memory
    std::vector<std::pair<void *, size_t>> m_mappings;
    std::vector<std::string> m_socketPaths;
    ControlServer *m_control = nullptr;
};

} // namespace sim
