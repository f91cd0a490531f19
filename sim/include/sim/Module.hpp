#pragma once
// A simulated part of the board that plugs into vorn-sim (the SHARC cores, and
// later the converters, the I/O board, the front panel ...).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class ControlServer;
class Board;

// What a module gets from vorn-sim when it starts.
struct Context {
    std::string root;       // ORVEX_ROOT of this run ("" = "/")
    ControlServer &control; // register control verbs here
    Board &board;           // GPIO chips, SPI and I2C buses, remoteproc, physical memory
};

class Module {
public:
    virtual ~Module() = default;
    virtual std::string name() const = 0;
    // Called once after the board's device nodes exist. false stops vorn-sim.
    virtual bool start(Context &context) = 0;
    // Called once at shutdown, before the board goes away.
    virtual void stop() = 0;
};

// Provided by the target orvex_sim_sharc when it is built. markWindow: the
// cores keep their passes and the simulator's mark in the window's last
// words (false: the window holds only what the device's cores write).
std::unique_ptr<Module> makeSharcModule(bool markWindow = true);
// Provided by the target orvex_sim_front when it is built.
std::unique_ptr<Module> makeFrontModule();

} // namespace sim
