#pragma once
// The simulated I/O-board MCU on the board SPI bus (multiplexer value 0).
//
// It answers every command of the board's command set from state that the
// control client sets, keeps what the firmware wrote (directions, enables,
// outputs, channel configurations, interrupt mask, flex relays), pulls GPIO
// chip 1 line 15 low while an enabled interrupt status bit is pending, and logs
// every frame with its arrival time. Malformed frames (unknown command, wrong
// prologue, a second byte that does not match the length, channels past 24)
// are logged and refused with a failed transfer.
//
// On the production fixture (`fedByBoard`) the MCU is powered by the I/O-board
// feed (GPIO chip 4 line 4) and watches its reset (chip 3 line 15, low holds
// it) and boot-select (chip 4 line 5) pins; unpowered, held in reset or in its
// boot loader it answers nothing (the bus reads zeros). The fixture's GPIO
// loop (LoopFixture) gives the analog inputs their voltages.
#include "sim/Board.hpp"
#include "sim/Module.hpp"
#include "simchips/ChipCommon.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace simio {

struct IoBoardConfig {
    uint8_t boardType = 1; // 1 model F, 2 model U
    uint8_t hwVersion = 1;
    bool fedByBoard = false; // the production fixture: powered by chip 4 line 4
};

class LoopFixture;

class IoBoard final : public sim::SpiChip, public sim::GpioListener {
public:
    static constexpr int kMux = 0;
    static constexpr int kIrqChip = 1;
    static constexpr int kIrqLine = 15;
    static constexpr int kChannels = 24;
    static constexpr int kVoltages = 12;

    IoBoard(sim::Board &board, IoBoardConfig config);
    ~IoBoard() override;

    bool transfer(sim::SpiMessage &message) override;
    void lineChanged(int chip, int line, int value) override;
    // Control verbs under "io" (see the module's README).
    std::string control(const std::vector<std::string> &args);
    // Raises the start-up news of a powered board.
    void powerOn();

private:
    bool handleWrite(uint8_t cmd, uint8_t second, const std::vector<uint8_t> &data, std::string &why);
    bool handleRead(uint8_t cmd, uint8_t second, size_t want, std::vector<uint8_t> &answer, std::string &why);
    void raise(uint16_t bits);
    void updateLine();
    bool answering() const { return !m_config.fedByBoard || (m_powered && !m_inReset && !m_bootLoader); }
    std::string mode() const;
    void start();
    uint16_t analogVoltage(int channel) const;
    std::string fixture(const std::vector<std::string> &args);
    std::string get(const std::vector<std::string> &args);
    std::string set(const std::vector<std::string> &args);

    sim::Board &m_board;
    std::recursive_mutex m_mutex;
    IoBoardConfig m_config;
    std::array<uint8_t, 4> m_fw{1, 4, 2, 0};
    uint8_t m_startupReason = 6; // POR
    uint8_t m_pll = 0;
    uint8_t m_stack = 0;
    std::array<uint32_t, kVoltages> m_voltages{};
    uint16_t m_voltageStatus = 0;
    std::array<uint8_t, 6> m_commErrors{};
    std::deque<std::array<uint8_t, 8>> m_events;
    uint32_t m_direction = 0;
    uint32_t m_enabled = 0;
    std::array<std::array<uint8_t, 5>, kChannels> m_outputConfig{};
    std::array<std::array<uint8_t, 15>, kChannels> m_analogConfig{};
    uint16_t m_intMask = 0;
    uint16_t m_intStatus = 0;
    uint8_t m_flexRelay = 0;
    std::array<uint16_t, kChannels> m_analogResult{};
    std::array<uint16_t, kChannels> m_analogVoltage{};
    uint32_t m_inputs = 0;
    uint32_t m_outputs = 0;
    uint32_t m_analogInputs = 0;
    uint64_t m_refused = 0;
    simchips::ChipLog m_log;
    simchips::Faults m_faults;
    std::unique_ptr<LoopFixture> m_loop;
    uint8_t m_reasonAfterStart = 1; // hardware reset
    bool m_powered = false;
    bool m_inReset = false;
    bool m_bootLoader = false;
};

// The module: registers the board at multiplexer value 0 and the "io" verbs.
std::unique_ptr<sim::Module> makeIoBoardModule(IoBoardConfig config);

} // namespace simio
