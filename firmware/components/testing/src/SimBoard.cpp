/*
 * Starts the simulator with arguments built from the options, then takes the board through its
 * start-up in one function that returns an empty string on success or the text of the failed step.
 * That text becomes m_error, which ready() tests. The order matters: the simulator must run before
 * the window is mapped, and the window must be prepared before the cores start. The last step
 * waits for both cores to report their state.
 */
#include "boardtest/SimBoard.hpp"

#include "adau/adau1466.hpp"
#include "audioports/aumain.hpp"
#include "bsp/bsp_spi.hpp"
#include "devio/DeviceIo.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/PacedClock.hpp"
#include "sharc/SharcCore.hpp"
#include "sharc/TestWindowLayout.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace boardtest {

namespace {

// The I/O board type goes after the caller's arguments; ioBoardType 2 adds "--io-board-type" "2".
std::vector<std::string> simArguments(const SimBoardOptions &options) {
    std::vector<std::string> arguments = options.simArguments;
    arguments.push_back("--io-board-type");
    arguments.push_back(std::to_string(options.ioBoardType));
    return arguments;
}

} // namespace

// Replaces the board type and the whole argument list and passes the other options through, so
// further arguments belong in the returned value.
SimBoardOptions simBoardU(SimBoardOptions options) {
    options.ioBoardType = 2;
    options.simArguments = {"--board-type", "U", "--dante-channels", "32"};
    return options;
}

// Members are initialised in declaration order: m_sim runs first, and m_error comes last so that
// the window and clock bringUp() sets are not reset by their own initialisers.
SimBoard::SimBoard(SimBoardOptions options) : m_sim(simArguments(options)), m_error(bringUp(options)) {}

std::string SimBoard::bringUp(const SimBoardOptions &options) {
    if (!m_sim.ready())
        return "vorn-sim did not start";
    void *window = hal::mapPhysical(sharc::kWindowPhysAddress, sharc::kWindowSize);
    if (window == nullptr)
        return "the SHARC window could not be mapped";
    m_window = static_cast<std::uint8_t *>(window);
    const sharc::Window w(m_window, sharc::kWindowSize);
    // The choices exclude each other in this order: test firmware, paced clock, the caller's
    // clock, default clock.
    if (options.testFirmware)
        w.store(sharc::testfw::off::kCheckParamSize, sharc::testfw::kStructSize); // read at each core's start
    else if (options.pacedBySim) {
        // Held in a member because the mailboxes go on using the clock after this function
        // returns.
        m_pacedClock = std::make_unique<sharc::PacedClock>(sharc::windowPasses(w));
        MCDATA_attach(static_cast<std::uint8_t *>(window), sharc::kWindowSize, *m_pacedClock);
    } else if (options.clock != nullptr)
        MCDATA_attach(static_cast<std::uint8_t *>(window), sharc::kWindowSize, *options.clock);
    else
        MCDATA_attach(static_cast<std::uint8_t *>(window), sharc::kWindowSize);
    const char *binDir = std::getenv("ORVEX_BIN_DIR");
    if (binDir == nullptr)
        return "ORVEX_BIN_DIR is not set";
    for (unsigned i = 0; i < sharc::kCoreCount; ++i) {
        auto core = sharc_createCore(i, sharc::kCoreCount, binDir);
        if (sharc_startCore(&core) != 0)
            return "SHARC core " + std::to_string(i) + " did not start";
    }
    if (BSPSPI_Init() != 1)
        return "the board bus did not open";
    if (options.adau && adaudsp_setup(binDir) != 0)
        return "the ADAU1466 DSPs were not loaded";
    // What the audio start-up sets up for the I/O board.
    AUMAIN_Handler.daiBrd.hwBrdVersion.boardType = options.ioBoardType;
    AUMAIN_Handler.daiBrd.hwBrdVersion.HWversion = 2;
    AUMAIN_SelectTable(&AUMAIN_Handler, options.ioBoardType);
    if (AUINPGPIO_Init(&AUMAIN_Handler) != 0)
        return "the I/O board's GPIO table was not set up";
    // Both cores report running; the limit only bounds a start that failed
    // (a sanitized simulator on a loaded machine can take many seconds).
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
        // The two firmwares keep their state words in different layouts and report different ready
        // values.
        const bool running = options.testFirmware
                                 ? w.load(sharc::testfw::kCoreFields[0].state) == sharc::testfw::kCoreReady &&
                                       w.load(sharc::testfw::kCoreFields[1].state) == sharc::testfw::kCoreReady
                                 : w.load(sharc::kCoreFields[0].state) == sharc::kCoreRunning &&
                                       w.load(sharc::kCoreFields[1].state) == sharc::kCoreRunning;
        if (running)
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "the simulated cores did not start";
}

// The body runs before the members are destroyed, so the paced clock is still alive while the
// mailboxes change over.
SimBoard::~SimBoard() {
    // The mailboxes must not keep a clock that goes with this board.
    if (m_pacedClock != nullptr && m_window != nullptr)
        MCDATA_attach(m_window, sharc::kWindowSize);
}

} // namespace boardtest
