#pragma once
// The Dante module as a part of vorn-sim.
#include "sim/Module.hpp"

#include <cstdint>
#include <memory>

namespace simdante {

struct Config {
    bool fitted = true;     // false: the presence line (chip 3, line 0) reads high, nothing answers
    bool announce = true;   // send the power-on announcements
    uint16_t channels = 64; // Rx and Tx channels (model U: 32)
};

constexpr const char *kDevice = "/dev/spidev1.76";

std::unique_ptr<sim::Module> makeModule(const Config &config);

} // namespace simdante
