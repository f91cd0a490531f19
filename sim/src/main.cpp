// vorn-sim: the simulated board under ORVEX_ROOT.
//
//   vorn-sim [--board-type F|U|<n>] [--hw-version <n>] [--mac aa:bb:cc:dd:ee:ff] [--serial <n>]
//            [--io-board-type <n>] [--io-hw-version <n>] [--without <module>]...
//            [--dante on|off|quiet] [--dante-channels <n>] [--fixture none|production]
//            [--sharc-mark on|off]
//
// --sharc-mark off: the SHARC cores keep their passes and the simulator's
// mark out of the shared window, as the device's cores do; the firmware's
// mailbox waits then run on the wall clock, as on the device.
//
// Creates the device nodes below the root, answers the firmware's requests on
// them and serves the control socket <root>/var/run/vorn-sim.sock (see
// vorn-simctl). Prints "vorn-sim: ready" once everything is in place.
#include "BoardImpl.hpp"
#include "BoardMcu.hpp"
#include "Text.hpp"
#include "sim/Module.hpp"
#include "utilities/DevicePath.hpp"
#ifdef ORVEX_SIM_HAS_DANTE
#include "simdante/DanteModule.hpp"
#endif

#ifdef ORVEX_SIM_HAS_IOBOARD
#include "simio/IoBoard.hpp"
#endif
#ifdef ORVEX_SIM_HAS_CONVERTERS
#include "simconv/Converters.hpp"
#endif
#ifdef ORVEX_SIM_HAS_ADAU
#include "simadau/Adau.hpp"
#endif
#ifdef ORVEX_SIM_HAS_SERIAL
#include "simserial/SerialModule.hpp"
#endif

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// A signal handler takes no context argument, so the board is reached through this pointer. It is
// null before the board exists and again after its loop has ended.
sim::BoardImpl *g_board = nullptr;

// Only asks the loop to stop; the modules are stopped in main once run() has returned.
void onSignal(int) {
    if (g_board)
        g_board->requestStopFromSignal();
}

int usage() {
    std::cerr << "usage: vorn-sim [--board-type F|U|<n>] [--hw-version <n>] [--mac aa:bb:cc:dd:ee:ff] "
                 "[--serial <n>] [--io-board-type <n>] [--io-hw-version <n>] [--without <module>] "
                 "[--dante on|off|quiet] [--dante-channels <n>] [--fixture none|production] "
                 "[--sharc-mark on|off]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    sim::McuConfig mcu;
    int ioBoardType = 1, ioHwVersion = 1; // a model-F I/O board
    std::vector<std::string> without;     // modules left out (tests of a bare bus)
    bool production = false;              // the production test fixture
    bool sharcMark = true;                // the SHARC cores' passes and mark in the window
#ifdef ORVEX_SIM_HAS_DANTE
    simdante::Config dante;
#endif
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Every option takes a value, so a last word without one ends in the usage text, whatever
        // the word is.
        if (i + 1 >= argc)
            return usage();
        std::string value = argv[++i];
        // The letters are short for fixed type numbers, F for 3 and U for 1; any other type is
        // given as a number from 0 to 255.
        if (opt == "--board-type") {
            if (value == "F" || value == "f") {
                mcu.boardType = 3;
            } else if (value == "U" || value == "u") {
                mcu.boardType = 1;
            } else if (auto n = sim::text::number(value, 0, 255)) {
                mcu.boardType = uint8_t(*n);
            } else {
                return usage();
            }
        } else if (opt == "--hw-version") {
            auto n = sim::text::number(value, 0, 0xFFFFFFFF);
            if (!n)
                return usage();
            mcu.hwVersion = uint32_t(*n);
        } else if (opt == "--mac") {
            auto mac = sim::text::mac(value);
            if (!mac)
                return usage();
            mcu.mac = *mac;
        } else if (opt == "--serial") {
            auto n = sim::text::number(value, 0, INT64_MAX);
            if (!n)
                return usage();
            mcu.serial = uint64_t(*n);
        } else if (opt == "--fixture") {
            if (value != "none" && value != "production")
                return usage();
            production = value == "production";
        } else if (opt == "--sharc-mark") {
            if (value != "on" && value != "off")
                return usage();
            sharcMark = value == "on";
        } else if (opt == "--without") {
            // Names are not checked here: one that matches no module has no effect.
            without.push_back(value);
        } else if (opt == "--io-board-type" || opt == "--io-hw-version") {
            // Both options share the range 0 to 255, so the values fit the uint8_t casts made when
            // the I/O board module is built.
            auto n = sim::text::number(value, 0, 255);
            if (!n)
                return usage();
            (opt == "--io-board-type" ? ioBoardType : ioHwVersion) = int(*n);
#ifdef ORVEX_SIM_HAS_DANTE
        } else if (opt == "--dante") {
            if (value != "on" && value != "off" && value != "quiet")
                return usage();
            // "on" sets both flags and "off" clears both, while "quiet" leaves the module fitted
            // but not announcing. Without Dante in the build, these options end in the usage text.
            dante.fitted = value != "off";
            dante.announce = value == "on";
        } else if (opt == "--dante-channels") {
            auto n = sim::text::number(value, 1, 64);
            if (!n)
                return usage();
            dante.channels = uint16_t(*n);
#endif
        } else {
            return usage();
        }
    }

    // Writing to a connection whose other end has closed then fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Declared before the board, so it is destroyed after it.
    sim::ControlServer control;
    sim::BoardImpl board(orvex::rootFolder());
    // Set before the handlers are installed, so a signal that arrives during start-up already
    // finds the board.
    g_board = &board;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!board.create()) {
        std::cerr << "vorn-sim: cannot create the device nodes below '" << orvex::rootFolder() << "'\n";
        return 1;
    }
    board.registerCommands(control);

    // These fields depend on options that may come in any order, so they are set after parsing,
    // and before the BoardMcu is built from mcu.
    mcu.ioBoardDrawMa = ioBoardType == 2 ? 550 : 700;
    mcu.powerGoodBit = production;
    // One object serves as I2C chip, GPIO listener and, where built in, the serial module's source
    // of the application state, hence the shared ownership.
    auto boardMcu = std::make_shared<sim::BoardMcu>(board, mcu);
    boardMcu->registerCommands(control);
    board.addI2cChip(sim::BoardImpl::kBoardI2cBus, sim::BoardMcu::kAddress, boardMcu);
    board.addGpioListener(boardMcu);
    // Comes after the MCU is attached to the I2C bus and the GPIO lines, so it is already
    // reachable there when it powers on.
    boardMcu->powerOn();

    std::vector<std::unique_ptr<sim::Module>> modules;
#ifdef ORVEX_SIM_HAS_SHARC
    modules.push_back(sim::makeSharcModule(sharcMark));
#endif
#ifdef ORVEX_SIM_HAS_FRONT
    modules.push_back(sim::makeFrontModule());
#endif
#ifdef ORVEX_SIM_HAS_IOBOARD
    modules.push_back(simio::makeIoBoardModule({uint8_t(ioBoardType), uint8_t(ioHwVersion), production}));
#endif
#ifdef ORVEX_SIM_HAS_CONVERTERS
    modules.push_back(simconv::makeConvertersModule());
#endif
#ifdef ORVEX_SIM_HAS_ADAU
    modules.push_back(simadau::makeAdauModule());
#endif
#ifdef ORVEX_SIM_HAS_SERIAL
    // The lambda holds its own shared_ptr and asks the MCU at each call, so the module sees the
    // current state, not the one at start-up.
    modules.push_back(simserial::makeSerialModule({[boardMcu] { return boardMcu->applicationRunning(); }}));
#endif
#ifdef ORVEX_SIM_HAS_DANTE
    modules.push_back(simdante::makeModule(dante));
#endif
    sim::Context context{orvex::rootFolder(), control, board};
    // A module's name is known only from the object, so all are built first and the unwanted ones
    // dropped before any is started.
    std::erase_if(modules, [&without](const std::unique_ptr<sim::Module> &m) {
        return std::find(without.begin(), without.end(), m->name()) != without.end();
    });
    // Modules start in the order they were added. The first failure ends the program with status
    // 1, before the control socket is opened.
    for (auto &module : modules) {
        if (!module->start(context)) {
            std::cerr << "vorn-sim: module " << module->name() << " did not start\n";
            return 1;
        }
    }

    // The socket is opened last, so no client can connect while modules are still starting.
    if (!board.listenControl(orvex::devicePath("/var/run/vorn-sim.sock"), control))
        return 1;
    // std::endl flushes, so a process reading this through a pipe sees the line at once.
    std::cout << "vorn-sim: ready" << std::endl;
    // Blocks until a stop is requested, for example by SIGINT or SIGTERM.
    board.run();
    // Stopped in reverse order of starting, so a module goes before those started ahead of it.
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        (*it)->stop();
    // Cleared before board is destroyed at the end of main, so a late signal finds null and does
    // nothing.
    g_board = nullptr;
    std::cout << "vorn-sim: stopped" << std::endl;
    return 0;
}
