#pragma once
// The simulated board: device nodes under the root and the one loop that
// serves them and the control socket. Each device class keeps its own state
// behind its own lock (GpioChips, SpiBuses, I2cBuses, Remoteproc,
// PhysicalMemory); the board accepts connections, decodes the requests of the
// device-I/O layer and hands each to its class. Requests and control verbs run
// on the loop's thread without the loop's lock.
#include "DeviceReply.hpp"
#include "GpioChips.hpp"
#include "I2cBuses.hpp"
#include "PhysicalMemory.hpp"
#include "Remoteproc.hpp"
#include "SpiBuses.hpp"
#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"

#include "utilities/UniqueFd.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

class BoardImpl : public Board {
public:
    // The board's own device nodes: GPIO chips 0 to 6, the board SPI bus, I2C bus 1.
    static constexpr const char *kBoardSpi = "/dev/spidev0.66";
    static constexpr int kBoardI2cBus = 1;
    static constexpr uint64_t kPhysicalSize = PhysicalMemory::kSize;

    explicit BoardImpl(std::string root);
    ~BoardImpl() override;
    BoardImpl(const BoardImpl &) = delete;
    BoardImpl &operator=(const BoardImpl &) = delete;

    // Creates the device nodes, /dev/mem and the sysfs files. false on failure (logged to stderr).
    bool create();
    // Registers the board's control verbs (help, gpio, spi, i2c, mem, remoteproc).
    void registerCommands(ControlServer &control);
    // Listens for control clients at path.
    bool listenControl(const std::string &path, ControlServer &control);
    // Serves requests until requestStop (or requestStopFromSignal) is called.
    // The loop sleeps until a descriptor is ready: nothing runs while the
    // board is idle.
    void run();
    void requestStop();
    // Async-signal-safe form: sets the flag and wakes the loop (write(2)).
    void requestStopFromSignal() {
        m_stop = true;
        wake();
    }

    // Board
    int gpioValue(int chip, int line) const override { return m_gpio.value(chip, line); }
    bool gpioIsOutput(int chip, int line) const override { return m_gpio.isOutput(chip, line); }
    bool gpioDrive(int chip, int line, int value) override { return m_gpio.drive(chip, line, value); }
    void addGpioListener(std::shared_ptr<GpioListener> listener) override { m_gpio.addListener(std::move(listener)); }
    void addSpiChip(const std::string &device, int select, std::shared_ptr<SpiChip> chip) override;
    void addI2cChip(int bus, uint16_t address, std::shared_ptr<I2cChip> chip) override;
    bool addCharDevice(const std::string &device, std::shared_ptr<CharDevice> chardev) override;
    int spiMuxValue() const override;
    void *mapPhysical(uint64_t physAddr, size_t length) override { return m_memory.map(physAddr, length); }
    bool remoteprocRunning(int core) const override { return m_remoteproc.running(core); }
    std::string remoteprocFirmware(int core) const override { return m_remoteproc.firmware(core); }
    void onRemoteproc(std::function<void(int core, bool running)> callback) override {
        m_remoteproc.onChange(std::move(callback));
    }
    Counters counters() const override;
    // Releases a mapping made by mapPhysical (for short-lived ones).
    void unmapPhysical(void *p, size_t length) { m_memory.unmap(p, length); }

    std::string path(const std::string &devicePath) const { return m_root + devicePath; }

    // Answers one request packet as if it came on a new connection to the
    // device node; the encoded answer ({} for an unknown node). For fuzzing.
    std::vector<uint8_t> answer(const std::string &device, const uint8_t *packet, size_t size);

private:
    enum class Kind { DeviceListen, Device, LineHandle, EventLine, ControlListen, Control, Inotify, Wake };
    enum class DeviceType { Gpio, Spi, I2c, Char };

    struct Node {
        DeviceType type;
        std::string device;                  // "/dev/gpiochip1"
        int number = 0;                      // gpio chip or i2c bus number
        std::shared_ptr<CharDevice> chardev; // a character device's handler
    };

    // One descriptor the loop serves. Only the loop's thread touches an
    // endpoint's contents and removes endpoints; others only add them.
    struct Endpoint {
        Endpoint(Kind k, orvex::UniqueFd f, std::shared_ptr<const Node> n = nullptr)
            : kind(k), fd(std::move(f)), node(std::move(n)) {}
        Kind kind;
        orvex::UniqueFd fd;
        std::shared_ptr<const Node> node;
        uint16_t i2cAddress = 0;  // device connections of an I2C bus
        GpioChips::Handle handle; // line handles and event lines
        std::string pending;      // control connections
    };

    bool addNode(DeviceType type, const std::string &device, int number, std::shared_ptr<CharDevice> chardev = nullptr);
    static DeviceReply charRequest(CharDevice &chardev, uint32_t op, uint64_t request, const std::vector<uint8_t> &arg,
                                   const std::vector<uint8_t> &data);
    void addEndpoint(std::unique_ptr<Endpoint> endpoint);
    void closeEndpoint(int fd);
    Endpoint *find(int fd);
    void wake();

    void serve(Endpoint &endpoint);
    void serveDevice(Endpoint &endpoint);
    void serveControl(Endpoint &endpoint);
    DeviceReply dispatch(Endpoint &endpoint, const uint8_t *packet, size_t size);
    static std::vector<uint8_t> encode(const DeviceReply &reply);

    const std::string m_root;
    GpioChips m_gpio;
    SpiBuses m_spi;
    I2cBuses m_i2c;
    Remoteproc m_remoteproc;
    PhysicalMemory m_memory;

    // The loop's lock: the endpoint table and the node names.
    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<Endpoint>> m_endpoints;
    std::set<std::string> m_nodes;
    std::vector<std::string> m_socketPaths;
    orvex::UniqueFd m_epoll;
    int m_wakeFd = -1; // owned by its endpoint
    // The loop's receive buffer (only the loop's thread uses it).
    std::vector<uint8_t> m_packet;
    std::atomic<bool> m_stop{false};
    std::atomic<ControlServer *> m_control{nullptr};
};

} // namespace sim
