// Fuzz target: request packets of the device-I/O layer as the simulator's
// device nodes receive them. First byte: which node; the rest: the packet.
#include "BoardImpl.hpp"
#include "BoardMcu.hpp"
#include "sim/ControlServer.hpp"
#include "simserial/SerialModule.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A board with its MCU and serial ports but without the control verbs, as packets go straight to
// the board here. A failed create or start aborts at once.
struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/vorn-sim-fuzz-XXXXXX";
        root = ::mkdtemp(pattern);
        board = std::make_unique<sim::BoardImpl>(root);
        if (!board->create())
            std::abort();
        mcu = std::make_shared<sim::BoardMcu>(*board, sim::McuConfig{});
        board->addI2cChip(sim::BoardImpl::kBoardI2cBus, sim::BoardMcu::kAddress, mcu);
        mcu->powerOn();
        board->addGpioListener(mcu);
        serial = simserial::makeSerialModule({[m = mcu] { return m->applicationRunning(); }});
        sim::Context context{root, control, *board};
        if (!serial->start(context))
            std::abort();
    }
    ~Fixture() {
        // The serial module is stopped and destroyed while the board it was started on still
        // exists.
        serial->stop();
        serial.reset();
        board.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
    std::unique_ptr<sim::BoardImpl> board;
    std::shared_ptr<sim::BoardMcu> mcu;
    sim::ControlServer control;
    std::unique_ptr<sim::Module> serial;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Shared by all inputs of the run, so a packet can meet state that earlier ones left behind.
    static Fixture fixture;
    static const char *const kNodes[] = {"/dev/gpiochip1", sim::BoardImpl::kBoardSpi, "/dev/i2c-1", "/dev/ttySC2"};
    // Without a first byte there is no node to choose.
    if (size == 0)
        return 0;
    // A first byte of 6 gives 6 % 4 = 2, the node /dev/i2c-1. An input of one byte sends an empty
    // packet, which needs an answer too.
    std::vector<uint8_t> answer = fixture.board->answer(kNodes[data[0] % 4], data + 1, size - 1);
    // The shortest answer accepted is four 32-bit integers, 16 bytes.
    if (answer.size() < sizeof(int32_t) * 4)
        std::abort(); // every packet gets an answer
    return 0;
}
