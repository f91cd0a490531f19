/*
 * Processes the board MCU's interrupts and offers a few direct calls to the MCU.
 * VORNMONMCU_Progress reads one word of cause bits and passes control to a handler for each cause
 * that needs more data; the handler reads its own register through the handle's callbacks, then
 * logs, answers the MCU or calls the application hooks. A failed read ends that handler without
 * stopping the remaining causes. VORNMCU_get_mac takes no handle and uses the one stored by
 * VORNMCU_register, so registration has to come first.
 */
#include "mcu/vorn_mcu.hpp"

#include "bsp/bsp_i2c.hpp"
#include "hal/Check.hpp"
#include "log/Log.hpp"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Bits of the interrupt status word. Several can be set in one read, and VORNMONMCU_Progress tests
// each on its own.
enum IrqBit : uint16_t {
    kStartupReason = 1u << 0,
    kParamSaved = 1u << 1,
    kPowerStatus3 = 1u << 3,
    kPowerStatus4 = 1u << 4,
    kSoftware = 1u << 5,
    kHardware = 1u << 6,
    kDefaultParam = 1u << 7,
    kPowerStatus8 = 1u << 8,
    kEvents = 1u << 9,
    kIncorrectParams = 1u << 10,
    kDeviceStatus = 1u << 11,
    kPowerButton = 1u << 12,
};

// Compared with the second byte of the power button register: 29 is only logged, 30 also requests
// the shutdown.
constexpr uint8_t kButtonShutdownDuration = 30;

// Holds the caller's pointer, not a copy, so the handle must stay alive while it is registered.
// The atomic covers the pointer, not the fields behind it.
std::atomic<VORNMCU_Handler_t *> g_registered{nullptr};

// Reads a register through the handle; false when there is no read function
// or the read failed (the bus layer has logged why).
bool readRegister(VORNMCU_Handler_t *h, uint8_t reg, void *out, uint32_t size) {
    if (!h->pFnc_read)
        return false;
    return h->pFnc_read(h->id, h->slaveAddr, reg, 0, static_cast<uint8_t *>(out), size) != 0;
}

void handleEvents(VORNMCU_Handler_t *h, const VORNMCU_AppHooks &hooks) {
    uint8_t count = 0;
    if (!readRegister(h, eVORNMCU_REG_EventCount, &count, 1))
        return;
    for (unsigned i = 0; i < count; ++i) {
        VornMcuEvent event{};
        // The bytes land in the packed struct unswapped, so its field order and size must match
        // the record the MCU sends. A failed read skips this event and the loop goes on with the
        // next.
        if (!readRegister(h, eVORNMCU_REG_Event, &event, sizeof event))
            continue;
        if (!hooks.appRunning())
            continue; // read to drain the MCU's queue, not logged before the application runs
        // Indexed by severity, giving syslog-style levels: severity 0 logs at 6 (info) and 3 at 2
        // (critical). From 4 on the index would leave the table, so level 8 is used, which lies
        // beyond the syslog range.
        static const int kLevelOfSeverity[] = {6, 4, 3, 2};
        int level = event.severity < 4 ? kLevelOfSeverity[event.severity] : 8;
        log_message(level, "MCU event: Error Code: 0x%04X - Dir: %s - data: 0x%08X", event.errorCode,
                    event.direction == 0 ? "RESET" : "SET", event.data);
    }
}

void handleStartupReason(VORNMCU_Handler_t *h) {
    uint8_t reason = 0;
    if (!readRegister(h, eVORNMCU_REG_StartupReason, &reason, 1))
        return;
    static const char *const kReasons[] = {"HW RESET",        "SOFT RESET",        "WDG RESET",
                                           "Low Power RESET", "Option Byte RESET", "POR RESET"};
    // Reasons count from 1, the table from 0: reason 3 gives kReasons[2], "WDG RESET". 0 and
    // values above 6 have no entry.
    log_info("startup_reason: %s", reason >= 1 && reason <= 6 ? kReasons[reason - 1] : "UnKnown");
}

// Asks the MCU for a shutdown after a long press but does not stop the application itself. That
// happens in handleDeviceStatus, once the MCU reports the shutdown state.
void handlePowerButton(VORNMCU_Handler_t *h, const VORNMCU_AppHooks &hooks) {
    uint8_t button[2] = {};
    if (!readRegister(h, eVORNMCU_REG_PowerButton, button, sizeof button))
        return;
    // Checked after the read, so the register is read in either case, but a press before the
    // application runs is neither logged nor able to request a shutdown.
    if (!hooks.appRunning())
        return;
    uint8_t state = button[0], duration = button[1];
    if (state == 0) {
        log_info("ON button state: released");
    } else if (state <= 2) {
        log_info("ON button state: pressed: %d", duration);
        if (duration >= kButtonShutdownDuration)
            VORNMCU_set_device_status(h, eVORNMCU_BOOT_StatM_Shutdown);
    } else {
        log_info("*");
    }
}

// Unlike the event and button handlers, this one does not ask whether the application runs: the
// booting state is answered and a shutdown passed on during start-up too.
void handleDeviceStatus(VORNMCU_Handler_t *h, VORNMCU_AppHooks &hooks) {
    uint8_t status = 0;
    if (!readRegister(h, eVORNMCU_REG_DeviceStatus, &status, 1))
        return;
    switch (status) {
    case eVORNMCU_BOOT_StatM_Init:
        log_info("device mode: INIT");
        break;
    case eVORNMCU_BOOT_StatM_Off:
        log_error("device mode: OFF");
        break;
    case eVORNMCU_BOOT_StatM_NormalBooting:
        // Answer first: the MCU waits for the operational state.
        VORNMCU_set_device_status(h, eVORNMCU_BOOT_StatM_Operational);
        log_info("device mode: IN NORMAL BOOTING");
        // Blocks the calling thread for 10 ms, which delays the causes that VORNMONMCU_Progress
        // handles after this one.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
    case eVORNMCU_BOOT_StatM_RecoveryBooting:
        log_info("device mode: IN RECOVERY BOOTING");
        break;
    case eVORNMCU_BOOT_StatM_Operational:
        log_info("device mode: OPERATIONAL");
        break;
    case eVORNMCU_BOOT_StatM_Shutdown:
        log_info("shutDown with power button");
        log_info("device mode: IN SHUTDOWN");
        hooks.shutdownByButton();
        break;
    case eVORNMCU_BOOT_StatM_Failsafe:
        log_error("device mode: FAILSAFE");
        break;
    case eVORNMCU_BOOT_StatM_Reboot:
        log_info("device mode: Reboot");
        break;
    default:
        log_warning("device mode: UnKnown");
        break;
    }
}

void handleVoltageStatus(VORNMCU_Handler_t *h) {
    VORNMCU_status_u status{};
    if (!readRegister(h, eVORNMCU_REG_VoltageStatus, &status.value, sizeof status.value))
        return;
    // The order the service staff reads them in: supply first, then temperatures, then rails.
    static const struct {
        // The bit position matches the member of the same name in VORNMCU_status_u. A status of
        // 0x0401 has bits 0 and 10 set and logs Pwr_24V_Main, then pwr_24V_Volt_INA. The reserved
        // bits 12 to 15 are ignored.
        int bit;
        const char *name;
    } kOrder[] = {{0, "Pwr_24V_Main"},    {10, "pwr_24V_Volt_INA"}, {11, "pwr_24V_Curr_INA"}, {9, "pwr_24V_FuseIO"},
                  {3, "Temperature_MCU"}, {1, "Temperature_NTC"},   {2, "VrefADC1"},          {4, "pwr_1V1"},
                  {5, "pwr_1V2"},         {6, "pwr_1V5"},           {7, "pwr_VDD_3V3"},       {8, "pwr_5V0"}};
    for (const auto &entry : kOrder)
        if (status.value & (1u << entry.bit))
            log_warning("%s", entry.name);
}

} // namespace

void VORNMCU_setupHandle(VORNMCU_Handler_t *pHdlr) {
    if (!HAL_CHECK(pHdlr != nullptr, "pHdlr != pNull"))
        return;
    pHdlr->id = VORNMCU_I2C_BUS;
    pHdlr->slaveAddr = VORNMCU_I2C_ADDRESS;
    // BSPI2C1_open is stored here, not called, so the bus must be opened separately before the
    // first transfer.
    pHdlr->pFnc_init = BSPI2C1_open;
    pHdlr->pFnc_deinit = BSPI2C_DeInit;
    pHdlr->pFnc_error = nullptr;
    pHdlr->pFnc_read = BSPI2C_Receive;
    pHdlr->pFnc_write = BSPI2C_Transmit;
}

void VORNMCU_register(VORNMCU_Handler_t *pHdlr) {
    g_registered = pHdlr;
}

void VORNMONMCU_Progress(VORNMCU_Handler_t *pHdlr, VORNMCU_AppHooks &hooks) {
    if (!HAL_CHECK(pHdlr != nullptr, "pHdlr != pNull"))
        return;
    uint16_t irq = 0;
    if (!readRegister(pHdlr, eVORNMCU_REG_IrqStatus, &irq, sizeof irq))
        return;
    if (irq & kEvents)
        handleEvents(pHdlr, hooks);
    if (irq & kStartupReason)
        handleStartupReason(pHdlr);
    if (irq & kDefaultParam)
        log_warning("interrupt default param bit");
    // Handled before the device status, so a shutdown request written for a long press goes out
    // before that register is read in the same pass.
    if (irq & kPowerButton)
        handlePowerButton(pHdlr, hooks);
    if (irq & kDeviceStatus)
        handleDeviceStatus(pHdlr, hooks);
    if (irq & kHardware)
        log_warning("interrupt hardware bit");
    // Three cause bits share one status register, so it is read once however many of them are set.
    if (irq & (kPowerStatus3 | kPowerStatus4 | kPowerStatus8))
        handleVoltageStatus(pHdlr);
    if (irq & kIncorrectParams)
        log_warning("interrupt incorrect params bit");
    if (irq & kParamSaved)
        log_warning("interrupt param saved bit");
    if (irq & kSoftware)
        log_warning("interrupt Software bit");
}

int VORNMCU_set_device_status(VORNMCU_Handler_t *pHdlr, uint8_t status) {
    if (!HAL_CHECK(pHdlr != nullptr, "pHdlr != pNull"))
        return 0;
    if (!pHdlr->pFnc_write)
        return 0;
    return pHdlr->pFnc_write(pHdlr->id, pHdlr->slaveAddr, eVORNMCU_REG_DeviceStatusSet, &status, 1);
}

// Success is 0 here, the reverse of the bus callbacks, where non-zero means success.
int VORNMCU_get_mac(uint8_t *pMac) {
    if (!HAL_CHECK(pMac != nullptr, "pMac != pNull"))
        return 0;
    uint8_t mac[6] = {};
    // Loaded once, so the null check and the read use the same handle even if another thread
    // registers a different one meanwhile.
    VORNMCU_Handler_t *h = g_registered;
    int result = 0;
    if (h == nullptr || h->pFnc_read == nullptr) {
        result = 256;
    } else if (!h->pFnc_read(h->id, h->slaveAddr, eVORNMCU_REG_Mac, 0, mac, sizeof mac)) {
        // A failed read may have filled part of the buffer, so it is cleared before being copied
        // out.
        std::memset(mac, 0, sizeof mac);
        result = 1024; // reported, so that nobody takes six zero bytes for the device's MAC
    }
    std::memcpy(pMac, mac, sizeof mac);
    return result;
}
