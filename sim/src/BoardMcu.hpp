#pragma once
// The board's monitor MCU at I2C address 0x62: its register protocol, its
// news (interrupt status, events, power button, device status) and the
// interrupt line (GPIO chip 1 line 4, low while there is news).
//
// It also measures the board: the supply rails (register 18), the external
// supply (register 20, its current including the I/O board's draw while the
// I/O-board feed on chip 4 line 4 is on), and it watches its own boot and
// reset pins (chip 3 lines 4 and 6): releasing the reset with the boot line
// high starts the boot loader, which answers nothing until a reset with the
// boot line low restarts the application.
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
    // Supply current of the I/O board (mA), added to the supply current while
    // the I/O-board feed is on.
    int32_t ioBoardDrawMa = 700;
    // The production fixture: interrupt status bit 4 reports the I/O board's
    // power-good pin while the feed is on.
    bool powerGoodBit = false;
};

class BoardMcu : public I2cChip, public GpioListener {
public:
    static constexpr uint16_t kAddress = 0x62;
    static constexpr int kIrqChip = 1;
    static constexpr int kIrqLine = 4;
    static constexpr int kReadings = 10; // register 18, indexes 0-9

    BoardMcu(Board &board, McuConfig config);

    // Raises the news the MCU has at power-on (start-up reason, booting state).
    void powerOn();
    void registerCommands(ControlServer &control);

    bool transfer(std::vector<I2cMessage> &messages) override;
    void lineChanged(int chip, int line, int value) override;

    // True while the MCU runs its application (not held in reset, not in its
    // boot loader): it keeps the fixture's fail-safe relay closed.
    bool applicationRunning() {
        std::lock_guard lock(m_mutex);
        return answering();
    }

    // The bytes a read of the register answers (parameter for 18 and 20).
    std::vector<uint8_t> readRegister(uint8_t reg, uint16_t parameter);

private:
    bool writeRegister(uint8_t reg, const std::vector<uint8_t> &data);
    void raise(uint16_t bits);
    void updateLine();
    void restart(bool bootLoader);
    bool answering() const { return !m_inReset && !m_bootLoader; }
    bool fed() const;
    uint16_t irqStatus() const;
    int32_t reading(int index) const;
    std::string setCommand(const std::vector<std::string> &a);
    std::string afterRestartCommand(const std::vector<std::string> &a);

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
    // Rails of register 18 (mV; index 1 in 0.1 degrees C). Index 7 is what the
    // feed measures while it is on, index 9 the USB HS port while it is on.
    int32_t m_readings[kReadings] = {24000, 250, 1100, 1200, 1500, 3300, 5000, 24000, 5000, 5000};
    int32_t m_feedOff = 0;  // reading 7 while the feed is off
    int32_t m_usbHsOff = 0; // reading 9 while the port's switch is off
    int32_t m_supplyMv = 24000;
    int32_t m_supplyMa; // without the I/O board
    uint8_t m_commErrors[6] = {};
    bool m_corruptSerialWrites = false;
    bool m_inReset = false; // reset line (chip 3 line 6) high
    bool m_bootLoader = false;
    // What the application reports after a restart by its pins.
    struct AfterRestart {
        uint8_t reason = 1; // reset
        uint16_t eventCode = 301;
        uint32_t eventData = 1;
        uint8_t events = 1;
        uint16_t irq = 0;
    } m_afterRestart;
};

} // namespace sim
