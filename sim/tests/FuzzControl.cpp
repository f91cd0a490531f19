// Fuzz target: control-socket request lines with the board's and the MCU's
// verbs, the I/O board's and the serial ports'.
#include "BoardImpl.hpp"
#include "BoardMcu.hpp"
#include "sim/ControlServer.hpp"
#include "simio/IoBoard.hpp"
#include "simserial/SerialModule.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A board with its MCU, I/O board and serial ports in a temporary root, all registering their
// verbs on one control server. A step of the setup that fails aborts, so the fuzzer never runs
// against half a simulator.
struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/vorn-sim-fuzz-XXXXXX";
        root = ::mkdtemp(pattern);
        board = std::make_unique<sim::BoardImpl>(root);
        if (!board->create())
            std::abort();
        board->registerCommands(control);
        mcu = std::make_shared<sim::BoardMcu>(*board, sim::McuConfig{});
        mcu->registerCommands(control);
        board->addI2cChip(sim::BoardImpl::kBoardI2cBus, sim::BoardMcu::kAddress, mcu);
        board->addGpioListener(mcu);
        modules.push_back(simio::makeIoBoardModule({1, 1, true}));
        // The lambda holds its own shared pointer, so the MCU lives at least as long as the module
        // that asks it.
        modules.push_back(simserial::makeSerialModule({[m = mcu] { return m->applicationRunning(); }}));
        sim::Context context{root, control, *board};
        for (auto &module : modules)
            if (!module->start(context))
                std::abort();
    }
    ~Fixture() {
        // Every module is stopped before the first is destroyed, and all are gone before the board
        // they were started on.
        for (auto &module : modules)
            module->stop();
        modules.clear();
        board.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
    sim::ControlServer control;
    std::unique_ptr<sim::BoardImpl> board;
    std::shared_ptr<sim::BoardMcu> mcu;
    std::vector<std::unique_ptr<sim::Module>> modules;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Built at the first input and kept for the whole run, so state left by one line carries over
    // to the next.
    static Fixture fixture;
    // Built with the length, so zero bytes inside the input stay part of the line.
    std::string line(reinterpret_cast<const char *>(data), size);
    std::string answer = fixture.control.execute(line);
    if (answer.rfind("ok", 0) != 0 && answer.rfind("error", 0) != 0)
        std::abort(); // every answer starts with ok or error
    return 0;
}
