// Feeds the simulated cores what reaches them from outside: control lines
// from the socket, and mailbox requests of any content from the firmware.
#include "simsharc/SharcControl.hpp"
#include "simsharc/SharcCores.hpp"

#include "sharc/CheckValue.hpp"
#include "sim/ControlServer.hpp"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace sharc;
    static auto words = std::make_unique<std::uint32_t[]>(kWindowSize / 4);
    static const Window window{reinterpret_cast<std::uint8_t *>(words.get()), kWindowSize};
    if (size == 0)
        return 0;
    window.fill(0, 0, kWindowSize);
    // Bit 2 loads the test firmware: its structure size at offset 0 before the cores start.
    const bool test = (data[0] & 4) != 0;
    if (test)
        window.store(testfw::off::kCheckParamSize, testfw::kStructSize);
    simsharc::SharcCores cores(window);
    cores.setCoreRunning(0, true);
    cores.setCoreRunning(1, true);
    sim::ControlServer control;
    simsharc::registerSharcCommands(control, cores);

    if ((data[0] & 1) == 0) {
        const std::string answer = control.execute(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
        check(answer.rfind("ok", 0) == 0 || answer.rfind("error", 0) == 0);
        return 0;
    }

    // A request of arbitrary content posted in the mailbox picked by bit 1.
    const unsigned mailbox = (data[0] >> 1) & 1u;
    const std::size_t base = test ? testfw::mailboxOf(mailbox == 1 ? testfw::kZoneStage : 0) : mailboxOffset(mailbox);
    const std::uint32_t posted = test ? testfw::kPosted : kHandshakePosted;
    const std::uint32_t done = test ? testfw::kDone : kHandshakeDone;
    const std::uint32_t error = test ? testfw::kError : kHandshakeError;
    window.copyIn(base, data + 1, std::min(size - 1, test ? testfw::mbox::kSize : mbox::kSize));
    window.store(base + mbox::kHandshake, posted);
    cores.service(1);
    const std::uint32_t handshake = window.load(base + mbox::kHandshake);
    check(handshake == done || handshake == error);
    if (handshake == done) {
        // Whatever was accepted is well formed and can be read back.
        std::array<std::uint8_t, kBlockSize> block;
        window.copyOut(base + mbox::kBlock, block.data(), kBlockSize);
        const std::uint32_t type = blockWord(block.data(), 0);
        const std::uint32_t stage = window.load(base + mbox::kStage);
        check(type >= 1 && type <= 33 && stage <= kMaxStage && mailboxOfStage(stage) == mailbox);
        const std::uint32_t direction =
            test ? window.load(base + mbox::kDirection) : window.loadByte(base + mbox::kDirection);
        check(cores.block(type, window.load(base + mbox::kChannel), stage).has_value() || direction == kDirGet);
    }
    return 0;
}
