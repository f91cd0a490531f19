// Names the module reported (its friendly name, Rx and Tx channel names),
// written into the application's NAME properties through DanteNames. The
// "Dante" thread runs this after each pass, outside the receive mutex.
#include "dante/DanteLink.hpp"

#include "DanteState.hpp"

#include "log/Log.hpp"

#include <algorithm>
#include <cstring>

namespace dante {

// Writes the names the module reported, once the settings mutex is free.
// Never waits for it: a NAME callback may hold it while it waits for this
// thread to receive an answer.
void applyModuleNames() {
    DanteNames *names = g_state.names;
    if (names == nullptr)
        return;
    {
        Lock lock(&g_state.stateMutex);
        if (!g_state.friendlyPending && g_state.rxNamePending == 0 && g_state.txNamePending == 0)
            return;
    }
    if (!names->tryLockSettings())
        return;
    bool friendly;
    uint64_t rxBits, txBits;
    char friendlyName[DANTE_TEXT_LEN + 1];
    char rxNames[DANTE_MAX_CHANNELS][DANTE_TEXT_LEN + 1];
    char txNames[DANTE_MAX_CHANNELS][DANTE_TEXT_LEN + 1];
    {
        Lock lock(&g_state.stateMutex);
        friendly = g_state.friendlyPending;
        rxBits = g_state.rxNamePending;
        txBits = g_state.txNamePending;
        g_state.friendlyPending = false;
        g_state.rxNamePending = g_state.txNamePending = 0;
        std::memcpy(friendlyName, g_state.identity.friendlyName, DANTE_TEXT_LEN); // the first 31 characters
        friendlyName[DANTE_TEXT_LEN] = '\0';
        for (unsigned i = 0; i < DANTE_MAX_CHANNELS; ++i) {
            std::memcpy(rxNames[i], g_state.rx[i].name, sizeof rxNames[i]);
            std::memcpy(txNames[i], g_state.txChannels[i].name, sizeof txNames[i]);
        }
    }
    dante_namePushAllowed = 0;
    char current[33];
    if (friendly && names->getName(0, current) && std::strncmp(current, friendlyName, 32) != 0) {
        log_info("Change dante device friendly name");
        names->setName(0, friendlyName);
    }
    const unsigned channels = std::min<unsigned>(names->channels(), DANTE_MAX_CHANNELS);
    for (unsigned i = 0; i < channels; ++i) {
        if ((rxBits >> i) & 1) {
            const uint32_t address = DANTE_RX_NAME_BASE + i;
            if (names->getName(address, current) && std::strncmp(current, rxNames[i], 32) != 0) {
                log_info("Change dante Rx channel name");
                names->setName(address, rxNames[i]);
            }
        }
        if ((txBits >> i) & 1) {
            const uint32_t address = DANTE_TX_NAME_BASE + i;
            if (names->getName(address, current) && std::strncmp(current, txNames[i], 32) != 0) {
                log_info("Change dante Tx channel name");
                names->setName(address, txNames[i]);
            }
        }
    }
    dante_namePushAllowed = 1;
    names->unlockSettings();
}

} // namespace dante
