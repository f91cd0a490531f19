#pragma once
// The board's monitor MCU at I2C address 0x62: its register protocol, its
// news (interrupt status, events, power button, device status) and the
// interrupt line (GPIO chip 1 line 4, low while there is news).
#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace sim {

struct McuConfig {
    uint8_t boardType = 3; // 1 model U, 3 model F, 4 not defined
    uint32_t hwVersion = 0;
    std::vector<uint8_t> mac = {0x00, 0x1b, 0x5e, 0x00, 0x00, 0x01};
    uint64_t serial = 1;
    uint8_t fwVersion[4] = {1, 0, 0, 0};
    uint8_t startupReason = 6; // power on
};

class BoardMcu : public I2cChip {
public:
    static constexpr uint16_t kAddress = 0x62;
    static constexpr int kIrqChip = 1;
    static constexpr int kIrqLine = 4;

    BoardMcu(Board &board, McuConfig config);

    // Raises the news the MCU has at power-on (start-up reason, booting state).
    void powerOn();
    void registerCommands(ControlServer &control);

    bool transfer(std::vector<I2cMessage> &messages) override;

    // The bytes a read of the register answers (parameter for 18 and 20).
    std::vector<uint8_t> readRegister(uint8_t reg, uint16_t parameter);

private:
    bool writeRegister(uint8_t reg, const std::vector<uint8_t> &data);
    void raise(uint16_t bits);
    void updateLine();

    Board &m_board;
    McuConfig m_config;
    std::recursive_mutex m_mutex;
    uint16_t m_irq = 0;
    uint16_t m_powerStatus = 0;
    uint8_t m_deviceStatus = 1;
    uint8_t m_buttonState = 0;
    uint8_t m_buttonDuration = 0;
    std::deque<std::vector<uint8_t>> m_events;
    std::vector<uint8_t> m_statusWrites; // every value written to register 35
    unsigned m_restartRequests = 0;
    std::map<uint8_t, unsigned> m_failingReads; // register -> reads still to fail
};

} // namespace sim
