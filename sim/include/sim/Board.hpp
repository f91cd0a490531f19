#pragma once
// The simulated board as the modules of vorn-sim see it: GPIO chips, the SPI
// and I2C buses with their chips, remoteproc and the physical memory file.
//
// Chips register on a bus by device node and select (SPI: the value of the
// board's chip-select multiplexer, or -1 for a device node without one) or by
// bus and address (I2C). Everything here is thread-safe; chip callbacks run on
// the simulator's device thread, one request at a time, and must not call back
// into the bus they are registered on.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// ---- SPI ----
struct SpiTransfer {
    std::vector<uint8_t> tx; // what the master sent (zeros when it sent nothing)
    std::vector<uint8_t> rx; // what the chip answers; same size as tx, preset to zeros
    uint32_t speedHz = 0;
    uint16_t delayUs = 0;
    uint8_t bitsPerWord = 8;
    bool csChange = false;
};

struct SpiMessage {
    std::string device; // "/dev/spidev0.66"
    int select = -1;    // multiplexer value at the time of the message (-1: no multiplexer)
    uint32_t mode = 0;  // SPI mode bits of the device node
    std::vector<SpiTransfer> transfers;
};

class SpiChip {
public:
    virtual ~SpiChip() = default;
    // Answers one message (fills rx). false fails the ioctl with EIO.
    virtual bool transfer(SpiMessage &message) = 0;
};

// ---- I2C ----
struct I2cMessage {
    uint16_t address = 0;
    bool read = false;
    std::vector<uint8_t> data; // written bytes, or the buffer to fill for a read
};

class I2cChip {
public:
    virtual ~I2cChip() = default;
    // One combined transaction (I2C_RDWR) or a plain read()/write(): messages in
    // order, all to this chip's address. false = no acknowledge (EREMOTEIO).
    virtual bool transfer(std::vector<I2cMessage> &messages) = 0;
};

// ---- character devices (serial ports) ----
// What a character device answers to one call of the device-I/O layer.
struct DeviceAnswer {
    int32_t result = 0;        // what the call returns
    int32_t error = 0;         // errno when result < 0
    std::vector<uint8_t> arg;  // the ioctl's argument structure as the call leaves it
    std::vector<uint8_t> data; // bytes read
    static DeviceAnswer failure(int error) { return {-1, error, {}, {}}; }
};

class CharDevice {
public:
    virtual ~CharDevice() = default;
    // An ioctl with the kernel's request number; arg holds the argument
    // structure (a by-value argument as a 64-bit number).
    virtual DeviceAnswer ioctl(uint64_t request, const std::vector<uint8_t> &arg) = 0;
    virtual DeviceAnswer read(size_t length) = 0;
    virtual DeviceAnswer write(const std::vector<uint8_t> &data) = 0;
};

// ---- GPIO ----
class GpioListener {
public:
    virtual ~GpioListener() = default;
    // The firmware wrote an output line (even with an unchanged level), or the
    // board changed the level of a line.
    virtual void lineChanged(int chip, int line, int value) = 0;
};

struct Counters {
    uint64_t spiMessages = 0;
    uint64_t spiViolations = 0; // mux, mode or speed changed within one chip selection
    uint64_t i2cTransfers = 0;
    uint64_t i2cInjectedFailures = 0;
};

class Board {
public:
    static constexpr int kGpioChips = 7;
    static constexpr int kGpioLines = 32;

    virtual ~Board() = default;

    // ---- GPIO ----
    // Current level of a line (output: what the firmware drives; input: what the board drives).
    virtual int gpioValue(int chip, int line) const = 0;
    // True when the firmware holds the line as an output.
    virtual bool gpioIsOutput(int chip, int line) const = 0;
    // Drives an input line from the board side; raises edge events where requested.
    virtual bool gpioDrive(int chip, int line, int value) = 0;
    virtual void addGpioListener(std::shared_ptr<GpioListener> listener) = 0;

    // ---- buses ----
    virtual void addSpiChip(const std::string &device, int select, std::shared_ptr<SpiChip> chip) = 0;
    virtual void addI2cChip(int bus, uint16_t address, std::shared_ptr<I2cChip> chip) = 0;
    // A character device node ("/dev/ttySC1"); false when it cannot be made.
    virtual bool addCharDevice(const std::string &device, std::shared_ptr<CharDevice> chardev) = 0;
    // Value of the board's SPI chip-select multiplexer (lines 2/7, 3/1, 2/0, 4/1).
    virtual int spiMuxValue() const = 0;

    // ---- physical memory (/dev/mem under the root, a sparse file) ----
    // Maps length bytes at physAddr, shared with the firmware. nullptr on failure.
    // The mapping lives as long as the board.
    virtual void *mapPhysical(uint64_t physAddr, size_t length) = 0;

    // ---- remoteproc (/sys/class/remoteproc/remoteproc<n>) ----
    virtual bool remoteprocRunning(int core) const = 0;
    virtual std::string remoteprocFirmware(int core) const = 0;
    // Called on the watcher thread when a core is started or stopped.
    virtual void onRemoteproc(std::function<void(int core, bool running)> callback) = 0;

    virtual Counters counters() const = 0;
};

} // namespace sim
