// Fuzz target: what the device-I/O layer reads from a simulator it does not
// control: answer packets (first byte even) and line pages (first byte odd;
// with bit 1 set the view expects the generation the bytes name, so sound
// headers are reached). Nothing may crash or read outside the bytes given.
#include "LinePage.hpp"
#include "devio/SimWire.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace wire = devio::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if ((mode & 1) == 0) {
        wire::Packet<wire::Reply> reply;
        if (wire::split(data, size, reply)) {
            // The parts lie inside the packet.
            const uint8_t *end = data + size;
            if (reply.arg + reply.head.argLen > end || reply.data + reply.head.dataLen != end)
                std::abort();
        }
        return 0;
    }
    // The page as a simulator left it: the bytes given, zeros behind them.
    std::vector<uint64_t> page(wire::kLinePageSize / sizeof(uint64_t), 0);
    const size_t used = std::min(size, wire::kLinePageSize);
    std::memcpy(page.data(), data, used);
    wire::LinePageHeader header{};
    std::memcpy(&header, page.data(), sizeof header);
    const uint64_t generation = (mode & 2) ? header.generation : 0x5A5A5A5A5A5A5A5Aull;
    const size_t viewSize = (mode & 4) ? used : wire::kLinePageSize;
    devio::LinePage view(page.data(), viewSize, generation);
    for (uint32_t chip = 0; chip < 9; ++chip) {
        for (uint32_t line = 0; line < 40; ++line) {
            uint64_t word = 0;
            view.load(chip, line, word);
        }
    }
    uint64_t word = 0;
    if (view.load(UINT32_MAX, UINT32_MAX, word))
        std::abort();
    return 0;
}
