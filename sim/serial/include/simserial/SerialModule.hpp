#pragma once
// The board's external serial ports as vorn-sim shows them: /dev/ttySC1
// (RS-232) and /dev/ttySC2 (RS-485), looped to each other by the production
// fixture through its fail-safe relay.
#include "sim/Module.hpp"

#include <functional>
#include <memory>

namespace simserial {

struct Config {
    // True while the relay is energised: the main-board MCU runs its
    // application (in its boot loader the relay cuts the ports).
    std::function<bool()> mcuRunning;
};

std::unique_ptr<sim::Module> makeSerialModule(Config config);

} // namespace simserial
