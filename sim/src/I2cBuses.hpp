#pragma once
// The I2C buses: the chips by bus and address, the transaction log, injected
// failures (no acknowledge, failed address selection) and the "i2c" verbs.
//
// Chips are called without the buses' lock held.
#include "DeviceReply.hpp"
#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

class I2cBuses {
public:
    // The verbs inject faults on the board's own bus.
    explicit I2cBuses(int boardBus) : m_boardBus(boardBus) {}

    void addChip(int bus, uint16_t address, std::shared_ptr<I2cChip> chip);
    // One request on /dev/i2c-<bus>; `address` is the connection's selected address (I2C_SLAVE).
    DeviceReply request(int bus, uint16_t &address, uint32_t op, uint64_t request, const std::vector<uint8_t> &arg,
                        const std::vector<uint8_t> &data);

    uint64_t transfers() const;
    uint64_t injectedFailures() const;

    void registerCommands(ControlServer &control);

private:
    struct Record {
        int bus;
        std::vector<I2cMessage> messages;
        bool ok;
    };

    DeviceReply combined(int bus, const std::vector<uint8_t> &arg, const std::vector<uint8_t> &data);
    DeviceReply smbus(int bus, uint16_t address, const std::vector<uint8_t> &arg, const std::vector<uint8_t> &data);
    bool transfer(int bus, std::vector<I2cMessage> &messages);

    const int m_boardBus;
    mutable std::mutex m_mutex;
    std::map<std::pair<int, uint16_t>, std::shared_ptr<I2cChip>> m_chips;
    std::deque<Record> m_log;
    uint64_t m_transfers = 0;
    uint64_t m_injected = 0;
    std::map<std::pair<int, uint16_t>, int> m_failures; // (bus, address) -> transactions left to fail
    int m_selectFailures = 0;
};

} // namespace sim
