// The "Rotary" thread: turns the expander's interrupts into dial events.
//
// A falling edge on the interrupt line means the expander captured a change
// of encoder channel A or of the push button. One read of INTFA, INTFB and
// INTCAPA tells which, and releases the line. Button and dial changes are
// kept 50 ms apart cross-wise (contact bounce of the one shakes the other),
// and turns while the button is held are dropped.
#include "front/front.hpp"

#include "devio/DeviceIo.hpp"
#include "hal/gpio.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

#include <linux/gpio.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

Rotary g_rotary{};
GuiContext g_context{&g_rotary, nullptr, nullptr};

constexpr uint64_t kSettleMs = 50;
constexpr int kPollMs = 2000;

void deliver(Rotary *rotary, uint32_t event) {
    rotary->event = event;
    if (auto hook = g_context.handleDial.load())
        hook(&g_context);
    rotary->event = 0;
}

void unlockRotary(void *arg) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t *>(arg));
}

// Takes and releases the rotary mutex (a wake-up that carries no dial change).
void touchMutex(Rotary *rotary) {
    thrd_lockRobustMutex(&rotary->mutex);
    pthread_mutex_unlock(&rotary->mutex);
}

} // namespace

GuiContext &GUI_context() {
    return g_context;
}

Rotary *front_rotary() {
    return &g_rotary;
}

void GUI_rotaryEvent(Rotary *rotary, uint32_t eventId) {
    if (eventId != GPIOEVENT_EVENT_FALLING_EDGE) {
        touchMutex(rotary);
        return;
    }
    thrd_lockRobustMutex(&rotary->mutex);
    pthread_cleanup_push(unlockRotary, &rotary->mutex);
    mcp23s17 *io = front_expander();
    const uint8_t tx[5] = {static_cast<uint8_t>(0x41 | ((io->address << 1) & 0x0E)), MCP23S17_INTFA, 0, 0, 0};
    uint8_t rx[5] = {};
    if (io->pSpi != nullptr)
        spi_ReadWrite(io->pSpi, tx, rx, sizeof tx);
    const uint8_t intfa = rx[2], intcapa = rx[4];
    rotary->intEncoderA = (intfa >> 3) & 1;
    rotary->intButton = (intfa >> 5) & 1;
    rotary->levelA = (intcapa >> 3) & 1;
    rotary->levelB = (intcapa >> 4) & 1;
    rotary->levelButton = (intcapa >> 5) & 1;
    const uint64_t now = thrd_getMonotonicMs();
    if (rotary->intButton) {
        rotary->lastButtonMs = now;
        if (now - rotary->lastTurnMs >= kSettleMs) {
            rotary->lastButton = rotary->levelButton ? GUI_DIAL_RELEASED : GUI_DIAL_PRESSED;
            deliver(rotary, rotary->lastButton);
        }
    } else if (rotary->intEncoderA) {
        rotary->lastTurnMs = now;
        if (now - rotary->lastButtonMs >= kSettleMs && rotary->lastButton == GUI_DIAL_RELEASED && !rotary->levelA)
            deliver(rotary, rotary->levelB ? GUI_DIAL_RIGHT : GUI_DIAL_LEFT);
    }
    pthread_cleanup_pop(1);
}

void GUI_rotaryWait(Rotary *rotary, int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    const int n = devio::devPoll(&p, 1, timeoutMs);
    if (n == 0)
        return;
    if (n < 0) {
        log_error(" gpio event calling poll %s", std::strerror(errno));
        touchMutex(rotary);
        return;
    }
    gpioevent_data event{};
    const ssize_t got = devio::devRead(fd, &event, sizeof event);
    if (got != static_cast<ssize_t>(sizeof event)) {
        log_error(" gpio event reading %s", got < 0 ? std::strerror(errno) : "short read");
        touchMutex(rotary);
        if (got <= 0) {
            // A line that keeps failing (closed, gone) must not make the
            // thread spin: wait as long as a quiet poll would.
            poll(nullptr, 0, timeoutMs);
        }
        return;
    }
    if (event.id != GPIOEVENT_EVENT_RISING_EDGE && event.id != GPIOEVENT_EVENT_FALLING_EDGE) {
        log_error(" gpio event unknown event %s", std::to_string(event.id).c_str());
        touchMutex(rotary);
        return;
    }
    GUI_rotaryEvent(rotary, event.id);
}

void front_stopDial() {
    Thread &thread = g_rotary.thread;
    if (thread.running.load() == 0)
        return;
    thread.stopRequest.store(1);
    for (int i = 0; i < 3000 && thread.running.load() != 0; ++i)
        usleep(1000);
    if (thread.running.load() != 0)
        log_error(" Timeout waiting for thread to stop");
}

void *GUI_rotaryThread(Thread *thread) {
    auto *rotary = static_cast<Rotary *>(thread->arg);
    log_info("Thread %s start", rotary->name);
    thread->stopRequest = 0;
    rotary->event = 0;
    rotary->lastButton = GUI_DIAL_RELEASED;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        GUI_rotaryWait(rotary, gpio_eventFd(FRONT_DIAL_CHIP, FRONT_DIAL_LINE), kPollMs);
    }
    thread->running = 0;
    return nullptr;
}
