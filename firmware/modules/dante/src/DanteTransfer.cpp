// Word transfers with the module: every exchange is four bytes; what the
// module sends while the data-ready line is high goes into the receive ring.
// A burst reads while the module has data; a frame goes out word by word.
#include "DanteState.hpp"

#include "hal/gpio.hpp"
#include "hal/spi.hpp"
#include "log/Log.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace dante {

namespace {

// Moves bytes between the module and the link, four at a time. SPI sends and receives at once, so
// bytes arrive both in readBurst, which clocks out zeros, and while dante_sendFrame sends; both
// store them in the one ring that ringTake empties. The receive mutex guards the ring and the send
// buffers; dante_transmit takes it itself, the others expect it held.
constexpr int kBurstWords = 65;

uint32_t ringRoom() {
    return g_state.ringCapacity - g_state.ringCount;
}

// Does not check for room, so the caller must. With a capacity of 3016 the index after 3015 is 0.
void ringPush(const uint8_t *bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        g_state.ring[g_state.ringWrite] = bytes[i];
        g_state.ringWrite = static_cast<uint16_t>((g_state.ringWrite + 1) % g_state.ringCapacity);
    }
    g_state.ringCount = static_cast<uint16_t>(g_state.ringCount + n);
}

} // namespace

uint32_t ringTake(uint8_t *out, uint32_t max) {
    const uint32_t n = std::min<uint32_t>(max, g_state.ringCount);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = g_state.ring[g_state.ringRead];
        g_state.ringRead = static_cast<uint16_t>((g_state.ringRead + 1) % g_state.ringCapacity);
    }
    g_state.ringCount = static_cast<uint16_t>(g_state.ringCount - n);
    return n;
}

bool exchangeWord(const uint8_t *tx, bool ready) {
    uint8_t rx[4] = {};
    if (spi_ReadWrite(g_state.module->device, tx, rx, 4) != 0)
        return false;
    if (ready && ringRoom() >= 4)
        ringPush(rx, 4);
    return true;
}

bool dataReady() {
    return gpio_getPin(kReadyChip, kReadyLine) == 1;
}

bool readBurst() {
    // Bytes kept while a frame was being sent are handled before more are read.
    if (g_state.ringCount != 0)
        return true;
    if (g_state.ringCapacity <= 3 || g_state.module == nullptr)
        return false;
    static const uint8_t zero[4] = {};
    int words = 0;
    while (words < kBurstWords && ringRoom() >= 4 && dataReady()) {
        if (!exchangeWord(zero, true))
            break;
        ++words;
    }
    // A transfer that fails after some words still gives true, so that those words get assembled.
    return words != 0;
}

} // namespace dante

using dante::g_state;

int dante_sendFrame(uint16_t length) {
    if (length > DANTE_MAX_PACKET)
        return DANTE_FULL;
    const size_t n = dante_buildLinkFrame(&g_state.tx, length, g_state.frameOut, sizeof g_state.frameOut);
    if (n == 0)
        return DANTE_FULL;
    if (g_state.module == nullptr)
        return DANTE_OK;
    // Each step reads four bytes, so n must be a multiple of 4. The ready line is sampled before
    // each word to keep what the module sends meanwhile.
    for (size_t i = 0; i < n; i += 4)
        if (!dante::exchangeWord(g_state.frameOut + i, dante::dataReady()))
            return DANTE_BAD_PACKET;
    return DANTE_OK;
}

int dante_transmit(const uint8_t *packet, uint16_t length) {
    // Has to come before the copy; the same test in dante_sendFrame would be too late to protect
    // the buffer.
    if (length > DANTE_MAX_PACKET)
        return DANTE_FULL;
    dante::Lock lock(&g_state.rxMutex);
    std::memcpy(g_state.tx.packetArea(), packet, length);
    return dante_sendFrame(length);
}
