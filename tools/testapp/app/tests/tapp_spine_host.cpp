// tapp-spine-host: the start-up, main loop and exit of the test application
// with the property writers, the publisher and the Dante link of this tree,
// and small stand-ins of their own for the parts other folders provide (the
// board lines the spine reads, the I/O board's identification, worker
// threads that only keep the thread contract, and a monitor that serves the
// board MCU's interrupt line). The end-to-end tests of the spine run it
// until hwtest_f is complete.
#include "testapp/tapp_app.hpp"
#include "testapp/tapp_mcu.hpp"

#include "testapp/tcmd_values.hpp"
#include "testapp/tdante.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_publisher.hpp"
#include "testapp/tprop_store.hpp"

#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

// The property writers of this tree.
void taudio_installWriters(void (*scheduleSave)());

namespace {

constexpr uint32_t kIn = 1, kOut = 2;

// The lines the spine itself reads or drives.
int hostLines() {
    const struct {
        int chip, line;
        uint32_t flags;
    } lines[] = {{1, 4, kIn}, {3, 0, kIn}, {3, 11, kOut}, {4, 4, kOut}, {4, 5, kOut}};
    int ok = 1;
    for (const auto &l : lines)
        if (gpio_initPin(l.chip, l.line, l.flags) != 0)
            ok = 0;
    return ok;
}

// The I/O board's identification: firmware version (command 6), type and
// hardware version (command 8).
int hostIoBoard(tapp_context_t *ctx) {
    if (BSPSPI_Init() != 1)
        return 1024;
    (void)tio_receive(6, ctx->ioFwVersion, sizeof ctx->ioFwVersion);
    uint8_t board[2] = {};
    if (tio_receive(8, board, sizeof board) != 0)
        return 1024;
    ctx->ioBoardType = board[0];
    ctx->ioHwVersion = board[1];
    return 0;
}

// A worker that keeps the thread contract and does nothing else.
void *idleBody(Thread *thread) {
    thread->stopRequest = 0;
    while (thread->stopRequest.load() == 0) {
        thread->running = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread->running = 0;
    return nullptr;
}

// "Usrmain" as far as the spine needs it: the board MCU's interrupts.
void *monitorBody(Thread *thread) {
    auto *ctx = static_cast<tapp_context_t *>(thread->arg);
    thread->stopRequest = 0;
    while (thread->stopRequest.load() == 0) {
        thread->running = 1;
        if (gpio_getPin(VORNMCU_IRQ_CHIP, VORNMCU_IRQ_LINE) == 0)
            VORNMONMCU_Progress(&ctx->mcu);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    thread->running = 0;
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    static char stdoutBuffer[8192];
    std::setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer);
    tapp_parts_t parts{};
    parts.modelName = "Vorn_F";
    parts.boardDisplay = "Vorn F";
    parts.boardTypeText = "eVORNMCU_Type_F";
    parts.mcuBoardType = 3;
    parts.settingsLayout = TPROP_SETTINGS_LAYOUT;
    parts.ioBoardType = 1;
    parts.otherIoBoardType = 2;
    parts.deviceType = eCmd_deviceType_VORN_F;
    parts.otherDeviceType = eCmd_deviceType_VORN_U;
    parts.gpioInit = hostLines;
    parts.startIoBoard = hostIoBoard;
    parts.installWriters = taudio_installWriters;
    parts.startDante = dante_start;
    parts.agc = idleBody;
    parts.audio = idleBody;
    parts.paging = idleBody;
    parts.prio = idleBody;
    parts.ioEvents = idleBody;
    parts.monitor = monitorBody;
    parts.network = idleBody;
    parts.update = idleBody;
    parts.publisher = tprop_publishThread;
    tapp_main(argc, argv, parts);
}
