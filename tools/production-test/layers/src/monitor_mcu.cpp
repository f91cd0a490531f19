// The monitor-MCU module of the production build.
#include "prodlayers/monitor_mcu.hpp"

#include "bsp/bsp_i2c.hpp"
#include "prodlayers/board.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Reads the monitor MCU's identity at start-up and then serves its interrupts by polling.
// VORNMONMCU_Progress checks the interrupt line, fetches the status word and runs a step for each
// known bit group that is set. The VORNMCU_ driver calls return 0 on failure, whereas init,
// set_device_state and Progress here return 0 on success, so results are inverted in between.
// Button presses reach the program through g_buttonCallback, on the thread that calls Progress.
constexpr uint16_t kIrqStartup = 0x0001;
constexpr uint16_t kIrqEvents = 0x0200;
constexpr uint16_t kIrqDeviceStatus = 0x0800;
constexpr uint16_t kIrqButton = 0x1000;
// Covers three bits, 0x0100, 0x0010 and 0x0008; any one of them triggers the voltage status read.
constexpr uint16_t kIrqVoltages = 0x0118;
constexpr uint8_t kStatusBooting = 3, kStatusOperational = 5, kStatusShutdown = 6;

std::atomic<void (*)(uint8_t, uint8_t)> g_buttonCallback{nullptr};

int handleEvents(VORNMCU_Handler_t *mcu) {
    uint8_t count = 0;
    if (VORNMCU_get_event_counter(mcu, &count) == 0)
        return 1;
    int result = 0;
    for (unsigned i = 0; i < count; ++i) {
        VornMcuEvent event{};
        // A failed read is remembered but does not end the loop, so up to 255 reads are attempted.
        if (VORNMCU_get_event(mcu, &event) == 0)
            result = 1;
    }
    return result;
}

void handleDeviceStatus(VORNMCU_Handler_t *mcu) {
    uint8_t status = 0;
    if (VORNMCU_get_device_status(mcu, &status) == 0)
        return;
    if (status == kStatusBooting) {
        VORNMCU_set_device_status(mcu, kStatusOperational);
        // Holds up the caller of VORNMONMCU_Progress for these 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (status == kStatusShutdown) {
        VORNMONMCU_linux_shutDown_callBack();
    }
}

} // namespace

int VORNMONMCU_init(VORNMONMCU_Handler_t *h, uint8_t id, uint8_t slaveAddr) {
    if (h == nullptr)
        return 1;
    h->comm_error_counter = 0;
    VORNMCU_Handler_t *mcu = &h->mcu_handler;
    const bool bus =
        VORNMCU_init(mcu, id, slaveAddr, BSPI2C_Init, BSPI2C_DeInit, nullptr, BSPI2C_Receive, BSPI2C_Transmit) != 0;
    // Each result is kept in its own variable so that every query is made even after one fails.
    // Several failures still raise the error counter by just 1.
    const bool mac = VORNMCU_get_mac(mcu, &h->MAC_ethernet) != 0;
    const bool fw = VORNMCU_get_FW_version(mcu, &h->mcu_fw_version) != 0;
    const bool board = VORNMCU_get_board_info(mcu, &h->mcu_hw_info) != 0;
    const bool serial = VORNMCU_get_serial_number(mcu, &h->serialNbr) != 0;
    if (bus && mac && fw && board && serial)
        return 0;
    ++h->comm_error_counter;
    return 1;
}

int VORNMONMCU_set_device_state(VORNMONMCU_Handler_t *h, uint8_t state) {
    if (h == nullptr)
        return 1;
    // Passes on 2 and 5 to 8; any other state, such as 4, returns 0 without being sent.
    if (state != 2 && (state < 5 || state > 8))
        return 0;
    return VORNMCU_set_device_status(&h->mcu_handler, state) != 0 ? 0 : 1;
}

int VORNMONMCU_get_interruptState() {
    return BSPGPIO_get_mcu_interrupt_state();
}

int VORNMONMCU_Progress(VORNMONMCU_Handler_t *h) {
    if (h == nullptr || VORNMONMCU_get_interruptState() == 1)
        return 0;
    VORNMCU_Handler_t *mcu = &h->mcu_handler;
    uint16_t irq = 0;
    if (VORNMCU_get_interrupt_status(mcu, &irq) == 0)
        return 1;
    // The return value reflects the event reads; failures in the steps below do not change it.
    const int result = (irq & kIrqEvents) ? handleEvents(mcu) : 0;
    if (irq & kIrqStartup) {
        uint8_t reason = 0;
        VORNMCU_get_startup_reason(mcu, &reason);
    }
    if (irq & kIrqButton) {
        uint8_t button = 0, state = 0;
        if (VORNMCU_get_button_status(mcu, &button, &state) != 0)
            VORNMONMCU_linux_on_button_pressed_callBack(button, state);
    }
    if (irq & kIrqDeviceStatus)
        handleDeviceStatus(mcu);
    if (irq & kIrqVoltages) {
        VORNMCU_status_u status{};
        VORNMCU_get_monitored_volt_status(mcu, &status);
    }
    return result;
}

void VORNMONMCU_linux_shutDown_callBack() {}

void VORNMONMCU_setButtonCallback(void (*callback)(uint8_t button, uint8_t state)) {
    g_buttonCallback = callback;
}

void VORNMONMCU_linux_on_button_pressed_callBack(uint8_t button, uint8_t state) {
    // Loaded once into a local, so a callback cleared from another thread cannot turn null between
    // test and call.
    if (auto callback = g_buttonCallback.load())
        callback(button, state);
}

uint64_t VORNMONMCU_Get_HW_MCU_Serial(VORNMONMCU_Handler_t *h) {
    // Reads the number afresh and stores it in the handle; 0 stands for a failed read.
    if (h == nullptr || VORNMCU_get_serial_number(&h->mcu_handler, &h->serialNbr) == 0)
        return 0;
    return h->serialNbr;
}
