#pragma once
// Test helper: the real vorn-sim under a private root with the device's audio
// side brought up against it, as the audio start-up does for the I/O board
// (model F's unless the options name model U's): the SHARC window mapped and attached, both cores started and running,
// the board bus open, the ADAU1466 DSPs loaded (unless left out) and the I/O
// board's GPIO table set up. One per test suite or benchmark program: the
// firmware's handlers it sets up are process-wide.
#include "sharc/Clock.hpp"
#include "simtest/SimProcess.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boardtest {

struct SimBoardOptions {
    // Load the ADAU1466 DSPs from ORVEX_BIN_DIR.
    bool adau = true;
    // The clock of the SHARC mailboxes (the system clock when null).
    sharc::Clock *clock = nullptr;
    // The mailbox waits run on a clock paced by the simulator's cores: it
    // follows the wall clock, but moves on by at most one of the cores' idle
    // pauses for each pass their loop made (sharc::PacedClock, the passes
    // the simulator keeps in the window).
    // While the machine keeps the simulator off a CPU the clock stands, so
    // a request times out only once the cores had a time-out's worth of
    // looks at it. Takes the place of clock.
    bool pacedBySim = false;
    // The I/O board the simulator reports and the table set up for it (1
    // model F, 2 model U).
    uint8_t ioBoardType = 1;
    // More arguments of vorn-sim ("--board-type", "U", "--dante-channels", "32").
    std::vector<std::string> simArguments{};
    // The cores run the hardware test application's firmware: the window
    // carries its structure size before the cores start, and the device's
    // mailboxes are not attached (the test attaches window() to its own).
    bool testFirmware = false;
};

// The options of a simulated Vorn U board: main board U, I/O board 2, 32
// Dante channels.
SimBoardOptions simBoardU(SimBoardOptions options = {});

class SimBoard {
public:
    explicit SimBoard(SimBoardOptions options = {});
    ~SimBoard();
    SimBoard(const SimBoard &) = delete;
    SimBoard &operator=(const SimBoard &) = delete;

    // True once every step succeeded; otherwise error() names the step.
    bool ready() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }

    simtest::SimProcess &sim() { return m_sim; }
    // The mapped SHARC window (sharc::kWindowSize bytes), or null.
    std::uint8_t *window() const { return m_window; }

private:
    std::string bringUp(const SimBoardOptions &options);

    simtest::SimProcess m_sim;
    std::uint8_t *m_window = nullptr;
    std::unique_ptr<sharc::Clock> m_pacedClock; // before m_error: bringUp() sets it
    std::string m_error;
};

} // namespace boardtest
