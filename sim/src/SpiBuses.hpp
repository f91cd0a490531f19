#pragma once
// The SPI device nodes: their settings (mode, word size, speed), the chips
// registered on them, the board bus's chip-select sessions, the message log
// and injected setting failures, and the "spi" verbs.
//
// Chips are called without the buses' lock held.
#include "DeviceReply.hpp"
#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class SpiBuses {
public:
    // The board SPI bus (behind the chip-select multiplexer) and the reader of
    // the multiplexer's value.
    SpiBuses(std::string boardDevice, std::function<int()> muxValue);

    void addChip(const std::string &device, int select, std::shared_ptr<SpiChip> chip);
    // One request of the device-I/O layer on `device` (wire operation, request, argument, data).
    DeviceReply request(const std::string &device, uint32_t op, uint64_t request, const std::vector<uint8_t> &arg,
                        const std::vector<uint8_t> &data);
    // A multiplexer line was written: the current chip selection ends.
    void selectionEnded();

    uint64_t messages() const;
    uint64_t violations() const;

    void registerCommands(ControlServer &control);

private:
    struct Settings {
        uint32_t mode = 0;
        uint8_t bits = 8;
        uint32_t maxSpeed = 500000;
        uint8_t lsbFirst = 0;
    };
    struct Session {
        bool active = false;
        int select = -1;
        uint32_t mode = 0;
        uint32_t speed = 0;
    };

    DeviceReply transfer(const std::string &device, const Settings &settings, uint32_t op, uint64_t request,
                         const std::vector<uint8_t> &data);
    DeviceReply message(const std::string &device, const Settings &settings, uint64_t request,
                        const std::vector<uint8_t> &arg, const std::vector<uint8_t> &data);
    DeviceReply setting(const std::string &device, uint64_t request, const std::vector<uint8_t> &arg);
    bool send(SpiMessage &message);

    const std::string m_boardDevice;
    const std::function<int()> m_muxValue;
    mutable std::mutex m_mutex;
    std::map<std::string, Settings> m_settings;
    std::map<std::pair<std::string, int>, std::shared_ptr<SpiChip>> m_chips;
    Session m_session;
    std::deque<SpiMessage> m_log;
    uint64_t m_messages = 0;
    uint64_t m_violations = 0;
    int m_setupFailures = 0;
    int m_setupSkip = 0;
};

} // namespace sim
