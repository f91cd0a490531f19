#pragma once
// The production fixture's serial loop: the RS-232 port's transmit line to
// the RS-485 transceiver and back, through the fail-safe relay.
//
// One write is one message. A message from the RS-485 port goes out only while
// its transceiver transmits (GPIO chip 4 line 10 high); one to it is received
// only while the transceiver receives (the line low). The relay cuts both ways
// while the main-board MCU is in its boot loader. Two ports whose speed or
// character format differ read each other's bytes garbled.
//
// Knobs: the loop taken away, messages of a direction lost by a repeating
// pattern (every other one, or any other), each message echoed (it arrives
// twice), a fixture without the relay.
#include "SerialPort.hpp"
#include "sim/Board.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace simserial {

class SerialLoop {
public:
    static constexpr int kDirectionChip = 4;
    static constexpr int kDirectionLine = 10; // 1: the RS-485 transceiver transmits

    SerialLoop(sim::Board &board, std::function<bool()> mcuRunning, std::shared_ptr<SerialPort> rs232,
               std::shared_ptr<SerialPort> rs485);
    // Control verbs under "serial" (see the module's README).
    std::string control(const std::vector<std::string> &args);

private:
    void carry(SerialPort &from, const std::vector<uint8_t> &bytes);
    bool relayClosed() const;
    std::string portVerb(SerialPort &port, const std::vector<std::string> &args);
    std::string loseVerb(const std::vector<std::string> &args);

    sim::Board &m_board;
    std::function<bool()> m_mcuRunning;
    std::shared_ptr<SerialPort> m_rs232, m_rs485;
    std::mutex m_mutex;
    bool m_loop = true;
    // One character per message of a direction, repeating, counted from the
    // knob's setting: 'x' lost, '.' carried. Empty: nothing lost.
    std::string m_losePattern;
    bool m_echo = false;
    bool m_relayFitted = true;
    std::array<uint64_t, 2> m_sent{}; // messages per direction (0: from RS-232)
    uint64_t m_delivered = 0;
    uint64_t m_lost = 0; // no loop, the relay open, the transceiver turned the wrong way, or the knob
};

} // namespace simserial
