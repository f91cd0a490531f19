// The application's entry points into the Dante link: thin adapters over the
// link of firmware/modules/dante.
#include "testapp/tdante.hpp"

namespace {

constexpr uint32_t kGroupInputDante = 0x48;
constexpr uint32_t kGroupOutputDante = 0x68;

} // namespace

int dante_start() {
    dante_config_t config{tdante_names()};
    config.roundMs = TDANTE_ROUND_MS;
    return dante_start(config);
}

int dante_setPendingRequests(uint32_t bits) {
    dante_buildRequests(bits);
    return 0;
}

void dante_queueChannelName(uint32_t address, const char *name) {
    const uint32_t group = address >> 24;
    if (group != kGroupInputDante && group != kGroupOutputDante)
        return;
    // A name the link writes from the module is not sent back to it.
    if (!dante_namePushAllowed.load() || !dante_isReady())
        return;
    dante_setChannelName(static_cast<uint16_t>(address & 0xFFFFu), name);
    dante_buildRequests(group == kGroupInputDante ? DANTE_REQ_RX_NAME : DANTE_REQ_TX_NAME);
}

int dante_sendPacket(const uint8_t *packet, uint16_t length) {
    return dante_transmit(packet, length);
}
