// The module's start-up exchange, the push of the application's names to the
// module, and the life cycle of the link.
#include "dante/DanteLink.hpp"

#include "DanteState.hpp"

#include "hal/gpio.hpp"
#include "hal/spi.hpp"
#include "log/Log.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using dante::g_state;
using dante::kReadyChip;
using dante::kReadyLine;
using dante::sleepMs;

namespace {

// Brings the module up and takes it down again. dante_open prepares the mutexes, the SPI device
// and the thread; dante_start builds on it, waits for readiness, asks a silent module for its
// state and then queries the channels one at a time. The thread reaches the module through
// g_state.module, which is published under the receive mutex and withdrawn by dante_stop after the
// thread. dante_updateNames needs an earlier open, which sets the names pointer.
constexpr int kPresenceChip = 3; // low while a module is fitted
constexpr int kPresenceLine = 0;
constexpr uint32_t kSpiSpeed = 8000000;
constexpr uint8_t kSpiMode = 3;
constexpr uint32_t kFailed = 1024;

// The requests that bring a silent module up, in this order.
constexpr uint32_t kStartupRequests[] = {DANTE_REQ_DEVICE_INFO, DANTE_REQ_CHANNEL_COUNTS, DANTE_REQ_NETWORK,
                                         DANTE_REQ_CLOCK,       DANTE_REQ_IDENTITY,       DANTE_REQ_INTERFACE};

Thread g_thread;
bool g_mutexesReady = false;

uint16_t channelCount(bool rx) {
    thrd_lockRobustMutex(&g_state.stateMutex);
    const uint16_t n = rx ? g_state.counts.rxCount : g_state.counts.txCount;
    pthread_mutex_unlock(&g_state.stateMutex);
    return std::min<uint16_t>(n, DANTE_MAX_CHANNELS);
}

// All three or none: a failure destroys the mutexes made before it, so the next call can begin
// again from the first. Once they exist they are kept, and a later open reuses them.
bool initMutexes() {
    if (g_mutexesReady)
        return true;
    if (thrd_initRobustMutex(&g_state.rxMutex) != 0)
        return false;
    if (thrd_initRobustMutex(&g_state.cmdMutex) != 0) {
        pthread_mutex_destroy(&g_state.rxMutex);
        return false;
    }
    if (thrd_initRobustMutex(&g_state.stateMutex) != 0) {
        pthread_mutex_destroy(&g_state.rxMutex);
        pthread_mutex_destroy(&g_state.cmdMutex);
        return false;
    }
    g_mutexesReady = true;
    return true;
}

void releaseModule(dante_module_t *module) {
    if (module == nullptr)
        return;
    spi_destroy(module->device);
    std::free(module);
}

void ensureInput(int chip, int line) {
    if (!gpio_isRequested(chip, line))
        gpio_initPin(chip, line, 1);
}

// Asks the module for everything the readiness test needs.
void askModule() {
    {
        thrd_lockRobustMutex(&g_state.stateMutex);
        g_state.initBits |= DANTE_INIT_INTERFACE;
        pthread_mutex_unlock(&g_state.stateMutex);
    }
    for (uint32_t bits : kStartupRequests) {
        // The first call lets an earlier request finish before new bits are set, the second waits
        // for the answer to this one. The results are ignored because dante_start tests readiness
        // afterwards.
        dante_execCommand();
        dante_buildRequests(bits);
        dante_execCommand();
    }
}

void queryChannels(uint32_t bit, uint16_t count) {
    // Channels are numbered from 1 here and asked for singly: a count of 3 gives the ranges 1-1,
    // 2-2 and 3-3, and a count of 0 sends nothing.
    for (uint16_t k = 1; k <= count; ++k) {
        dante_execCommand();
        dante_setChannelRange(k, k);
        dante_buildRequests(bit);
        dante_execCommand();
        sleepMs(1);
    }
}

} // namespace

int dante_open(const dante_config_t &config) {
    log_info("Create Dante module");
    // The old thread has to be gone before resetState, which clears the record without taking a
    // lock.
    if (g_state.module != nullptr)
        dante_stop();
    if (!initMutexes())
        return kFailed;
    dante::resetState();
    g_state.startupDone = false;
    // Only the address is kept, so the names object must outlive the link.
    g_state.names = &config.names;
    g_state.roundMs = config.roundMs;
    thrd_setDanteMutexes(&g_state.rxMutex, &g_state.stateMutex);

    auto *module = static_cast<dante_module_t *>(std::calloc(1, sizeof(dante_module_t)));
    if (module == nullptr) {
        log_error(" allocating brooklyn");
        return kFailed;
    }
    module->owned = 1;
    module->fd = -1;
    std::snprintf(module->name, sizeof module->name, "%s", "Brooklyn");
    module->device = spi_create(nullptr);
    if (module->device == nullptr) {
        releaseModule(module);
        return kFailed;
    }
    ensureInput(kPresenceChip, kPresenceLine);
    ensureInput(kReadyChip, kReadyLine);
    module->present = gpio_getPin(kPresenceChip, kPresenceLine) == 0;
    if (!module->present) {
        releaseModule(module);
        return kFailed;
    }
    log_info("%s module installed", module->name);
    spi_setSpeed(module->device, kSpiSpeed);
    // The two calls signal success differently: spi_open by 0, spi_setMode by true.
    if (spi_open(module->device, config.device) != 0 || !spi_setMode(module->device, kSpiMode)) {
        log_error("%s init failed", module->name);
        releaseModule(module);
        return kFailed;
    }
    module->fd = module->device->fd;

    {
        thrd_lockRobustMutex(&g_state.rxMutex);
        thrd_lockRobustMutex(&g_state.cmdMutex);
        g_state.pending = 0;
        g_state.outstanding = 0;
        pthread_mutex_unlock(&g_state.cmdMutex);
        g_state.module = module;
        g_state.ringCapacity = dante::kRingCapacity;
        pthread_mutex_unlock(&g_state.rxMutex);
        thrd_lockRobustMutex(&g_state.stateMutex);
        g_state.present = 1;
        pthread_mutex_unlock(&g_state.stateMutex);
    }
    thrd_setName(&g_thread, "Dante");
    // Started last, since the thread reads g_state.module at once. On failure dante_stop withdraws
    // and frees the module, so it must not be released here as well.
    if (Thread::start(g_thread, dante_rxTxThread, module) != 0) {
        dante_stop();
        return kFailed;
    }
    log_info("dante init done");
    return 0;
}

int dante_start(const dante_config_t &config) {
    if (dante_open(config) != 0)
        return kFailed;
    if (dante_waitInterfaceReady() != 0) {
        // The last init bits may have arrived between the final poll and this test, and then
        // nothing has to be asked.
        if (dante_isReady()) {
            log_info("*** dante interface ready ***");
        } else {
            askModule();
            if (dante_isReady())
                log_info("*** dante interface now ready ***");
        }
    }
    // Returns at once when the module is ready, otherwise gives it about one more second. After a
    // time-out the thread and the module stay up until dante_stop or the next dante_open.
    if (dante_waitInterfaceReady() != 0)
        return DANTE_BAD_PACKET;
    queryChannels(DANTE_REQ_RX_CHANNELS, channelCount(true));
    queryChannels(DANTE_REQ_TX_CHANNELS, channelCount(false));
    g_state.startupDone = true;
    return 0;
}

bool dante_startupDone() {
    return g_state.startupDone.load();
}

void dante_stop() {
    g_state.startupDone = false;
    // The thread uses the module, so it stops before the pointer is cleared and the memory freed.
    // No mutex is held here, because the thread needs the receive mutex to finish its pass.
    if (g_thread.tid != pthread_t{})
        Thread::stop(g_thread);
    if (!g_mutexesReady)
        return;
    thrd_lockRobustMutex(&g_state.rxMutex);
    dante_module_t *module = g_state.module;
    g_state.module = nullptr;
    pthread_mutex_unlock(&g_state.rxMutex);
    thrd_lockRobustMutex(&g_state.stateMutex);
    g_state.present = 0;
    g_state.initBits = 0;
    pthread_mutex_unlock(&g_state.stateMutex);
    releaseModule(module);
}

int dante_updateNames() {
    DanteNames *names = g_state.names;
    if (names == nullptr)
        return kFailed;
    const unsigned channels = std::min<unsigned>(names->channels(), DANTE_MAX_CHANNELS);
    char device[33] = {};
    char rx[DANTE_MAX_CHANNELS][33] = {};
    char tx[DANTE_MAX_CHANNELS][33] = {};
    bool failed = false;
    // The names are copied in one go and the settings mutex is released before the first push,
    // because a push waits for the module and would block the settings meanwhile.
    names->lockSettings();
    // A binding that does not offer the device name keeps the module's friendly name.
    const bool haveDevice = names->getName(0, device);
    failed |= !haveDevice;
    for (unsigned i = 0; i < channels; ++i) {
        failed |= !names->getName(DANTE_RX_NAME_BASE + i, rx[i]);
        failed |= !names->getName(DANTE_TX_NAME_BASE + i, tx[i]);
    }
    names->unlockSettings();

    auto push = [&](uint32_t bit) {
        dante_buildRequests(bit);
        // An answer can arrive in time and still carry an error, so both are checked: a wait of 0
        // with a result of 1024 counts as failed.
        if (dante_execCommand() != 0 || dante_commandResult() != 0)
            failed = true;
    };
    if (haveDevice && dante_isReady() && dante_namePushAllowed) {
        dante_setFriendlyName(device);
        push(DANTE_REQ_FRIENDLY_NAME);
    }
    // Only the channels the module has: a request for any other is refused
    // before it is sent and would cost its full time-out.
    const unsigned moduleChannels[2] = {channelCount(true), channelCount(false)};
    for (int direction = 0; direction < 2; ++direction) {
        for (unsigned i = 0; i < channels && i < moduleChannels[direction]; ++i) {
            // Tested again for each name, as readiness and the guard may change while earlier
            // pushes wait. A skipped name does not set failed.
            if (!dante_isReady() || !dante_namePushAllowed)
                continue;
            dante_setChannelName(static_cast<uint16_t>(i), direction == 0 ? rx[i] : tx[i]);
            push(direction == 0 ? DANTE_REQ_RX_NAME : DANTE_REQ_TX_NAME);
        }
    }
    return failed ? kFailed : 0;
}
