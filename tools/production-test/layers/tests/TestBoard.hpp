#pragma once
// The simulated board of the production layers' tests and benchmark: one
// simulator per suite with the production board lines up, and the chip logs
// as golden traces (the time stamps that lead each entry dropped, so a trace
// compares as the bytes alone).
#include "bsp/bsp_i2c.hpp"
#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"
#include "prodlayers/board.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace prodtest {

// Starts a simulator for one test suite and brings the production board
// lines up against it. The buses are process-wide: whatever an earlier suite
// opened against its own simulator is closed first.
inline std::unique_ptr<simtest::SimProcess> startBoard(std::vector<std::string> arguments = {}) {
    BSPSPI_DeInit();
    BSPI2C_DeInit();
    gpio_closeAll();
    auto sim = std::make_unique<simtest::SimProcess>(std::move(arguments));
    if (sim->ready() && BSPgpio_init() != 1)
        return nullptr;
    return sim;
}

// A test suite on one simulated board: the suite's SetUpTestSuite calls
// startSuite with the simulator's options; the board goes with the suite.
class BoardSuite : public ::testing::Test {
protected:
    static bool startSuite(std::vector<std::string> arguments = {}) {
        sim = startBoard(std::move(arguments));
        return sim && sim->ready();
    }
    static void TearDownTestSuite() { sim.reset(); }
    static inline std::unique_ptr<simtest::SimProcess> sim;
};

// "<us> cmd 52 7 r 01 02; <us> ..." -> "cmd 52 7 r 01 02; ...".
inline std::string withoutTimes(const std::string &log) {
    std::string out;
    std::istringstream in(log);
    std::string entry;
    while (std::getline(in, entry, ';')) {
        const size_t start = entry.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        const size_t space = entry.find(' ', start);
        if (!out.empty())
            out += "; ";
        out += space == std::string::npos ? "" : entry.substr(space + 1);
    }
    return out;
}

// The chip log of a request ("io log", "adau 0 log"), without times, then cleared.
inline std::string takeTrace(const simtest::SimProcess &sim, const std::string &request) {
    const std::string trace = withoutTimes(sim.value(request));
    sim.control(request + " clear");
    return trace;
}

} // namespace prodtest
