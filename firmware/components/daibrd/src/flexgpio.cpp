// The I/O board's GPIO channels.
#include "daibrd/flexgpio.hpp"

#include "app/settings_state.hpp"
#include "hal/Check.hpp"
#include "log/Log.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/SendData.hpp"
#include "properties/set/Callbacks.hpp"
#include "properties/set/SetPath.hpp"
#include "utilities/ThreadUtils.hpp"

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr uint32_t kAllChannels = 0x00FFFFFF;
constexpr uint32_t kTypeUOutputs = 0x00FFF000;

flexgpio_state_t g_state{};
std::atomic<DAIBRD_Handler_t *> g_handler{nullptr};

uint32_t nowMs() {
    return static_cast<uint32_t>(thrd_getMonotonicMs());
}

uint8_t boardType(const DAIBRD_Handler_t *pHdlr) {
    return pHdlr != nullptr ? pHdlr->hwBrdVersion.boardType : uint8_t(eDAIBRD_Board_NotDefined);
}

uint8_t modeCode(uint8_t mode) {
    switch (mode) {
    case 1:
        return FLEXGPIO_MODE_PULSE;
    case 2:
        return FLEXGPIO_MODE_TOGGLE;
    default:
        return 0;
    }
}

} // namespace

const flexgpio_state_t &flexgpio_state() {
    return g_state;
}

void flexgpio_reset() {
    g_state = flexgpio_state_t{};
}

void flexgpio_setHandler(DAIBRD_Handler_t *pHdlr) {
    g_handler = pHdlr;
}

void flexgpio_pace() {
    uint32_t now = nowMs();
    while (now - g_state.lastCommandMs < FLEXGPIO_PACE_MS) {
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
        now = nowMs();
    }
    g_state.lastCommandMs = now;
}

void flexgpio_markCommand() {
    g_state.lastCommandMs = nowMs();
}

uint32_t flexgpio_direction() {
    return g_state.direction;
}

void flexgpio_setDirection(uint32_t direction) {
    g_state.direction = direction;
}

int flexgpio_setInterruptConfig(int on, uint16_t mask) {
    uint8_t raw[2] = {};
    uint16_t value = g_state.interruptMask; // a failed read starts from the last known mask
    if (BSPSPI_DAIBRD_Receive(eDaiCmd_IntMaskGet, 2 + 5, raw, sizeof raw) == 1)
        value = static_cast<uint16_t>(raw[0] | raw[1] << 8);
    else
        log_error("Get interrupt config");
    value = on == 1 ? static_cast<uint16_t>(value | mask) : static_cast<uint16_t>(value & ~mask);
    daibrd_putLe16(raw, value);
    if (DAIBRD_Transmit(eDaiCmd_IntMaskSet, raw, sizeof raw) != 0)
        log_error("Set interrupt config");
    else
        g_state.interruptMask = value;
    return 0;
}

int flexgpio_initPins() {
    DAIBRD_Handler_t *pHdlr = g_handler;
    flexgpio_setInterruptConfig(1, 0x0004);
    uint8_t word[4];
    daibrd_putLe32(word, kAllChannels);
    if (DAIBRD_Transmit(eDaiCmd_EnableSet, word, sizeof word) != 0)
        log_error("Enable gpio pins");
    if (boardType(pHdlr) == eDAIBRD_Board_U) {
        daibrd_putLe32(word, kTypeUOutputs);
        if (BSPSPI_DAIBRD_Transmit(eDaiCmd_DirectionSet, 4 + 2, word, sizeof word) != 1)
            log_error("Set gpio direction to 0x00fff000");
        g_state.direction = kTypeUOutputs;
        flexgpio_markCommand();
    }
    flexgpio_doInterrupt(pHdlr, 1, 0);
    return 0;
}

int flexgpio_setOutput(uint8_t channel, int on) {
    flexgpio_pace();
    const uint32_t bit = channel < 32 ? 1u << channel : 0;
    if ((g_state.direction & bit) == 0 || bit == 0) {
        if (settings_state & eSettings_valid)
            log_warning("Chan %d, Not an output", channel);
        return 0;
    }
    const uint8_t type = boardType(g_handler);
    if (type == eDAIBRD_Board_U) {
        if (g_state.outputImage & 0x00000FFF) {
            log_warning("gpio is not an output %d", channel);
            return 0;
        }
    } else if (type != eDAIBRD_Board_F) {
        return 1024;
    }
    const uint32_t next = on ? g_state.outputImage | bit : g_state.outputImage & ~bit;
    uint8_t word[4];
    daibrd_putLe32(word, next);
    // A refused or failed command leaves image and time as they were: the
    // board did not take the output, so the caller must not store it.
    if ((type == eDAIBRD_Board_U && (next & ~kTypeUOutputs) != 0) ||
        BSPSPI_DAIBRD_Transmit(eDaiCmd_OutputSet, 4 + 2, word, sizeof word) != 1) {
        log_warning("Set gpio output Chan %d", channel);
        return 1024;
    }
    if (channel >= DAICMD_MAX_GPIO_CHAN || (g_state.outputConfig[channel][0] >> 4) != FLEXGPIO_MODE_PULSE)
        g_state.outputImage = next;
    flexgpio_markCommand();
    return 0;
}

void flexgpio_outputConfig(const prop_gpoType_t &type, const prop_gpoTrigger2_t &config, uint8_t out[5]) {
    out[0] = static_cast<uint8_t>(modeCode(type.type) << 4 | (config.option ? 0x02 : 0));
    daibrd_putLe16(out + 1, static_cast<uint16_t>(type.time1 / 1000));
    daibrd_putLe16(out + 3, static_cast<uint16_t>(type.time2 / 1000));
}

int flexgpio_setOutputPinConfig(uint8_t channel, const prop_gpoType_t *outputType,
                                const prop_gpoTrigger2_t *newConfig) {
    if (outputType == nullptr) {
        lib_assertFailed("pType != NULL", __FILE__, __LINE__);
        return 1024;
    }
    flexgpio_pace();
    const prop_gpoTrigger2_t noConfig{};
    uint8_t cfg[5];
    flexgpio_outputConfig(*outputType, newConfig != nullptr ? *newConfig : noConfig, cfg);
    int result = 0;
    const bool typeU = boardType(g_handler) == eDAIBRD_Board_U;
    if ((typeU && (channel < 12 || channel > 23)) ||
        BSPSPI_DAIBRD_Transmit(eDaiCmd_OutputConfig, channel, cfg, sizeof cfg) != 1) {
        log_error("Chan %d, config GPIO output", channel);
        result = 1024;
    }
    if (channel < DAICMD_MAX_GPIO_CHAN)
        std::memcpy(g_state.outputConfig[channel], cfg, sizeof cfg);
    flexgpio_markCommand();
    return result;
}

void flexgpio_analogConfig(const prop_triggerVoltage_t &value, uint8_t out[15]) {
    std::memset(out, 0, 15);
    out[0] = value.mode != 0 ? 1 : 2;
    daibrd_putLe16(out + 1, static_cast<uint16_t>(value.param4));
    daibrd_putLe16(out + 7, static_cast<uint16_t>(value.param6));
    daibrd_putLe16(out + 9, static_cast<uint16_t>(value.param5));
    daibrd_putLe16(out + 11, static_cast<uint16_t>(value.voltage2));
    daibrd_putLe16(out + 13, static_cast<uint16_t>(value.voltage1));
}

uint32_t prop_setGpioAnalogConfig(prop_address_t address, prop_triggerVoltage_t *pVal, prop_triggerVoltage_t *pNewVal) {
    bool bad = false;
    if (pVal == nullptr) {
        lib_assertFailed("pVal != PNULL", __FILE__, __LINE__);
        bad = true;
    }
    if (pNewVal == nullptr) {
        lib_assertFailed("pNewVal != PNULL", __FILE__, __LINE__);
        bad = true;
    }
    if (bad)
        return 1024;
    if (!prop_hwApply) {
        *pVal = *pNewVal;
        return 0;
    }
    const uint8_t group = prop_addressGroup(address);
    if (group != eCmd_channelType_GPIO && group != eCmd_channelType_GPI)
        return 16;
    flexgpio_pace();
    uint8_t cfg[15];
    flexgpio_analogConfig(*pNewVal, cfg);
    const uint8_t channel = static_cast<uint8_t>(address & 0xFF);
    if (BSPSPI_DAIBRD_Transmit(eDaiCmd_AnalogConfig, channel, cfg, sizeof cfg) != 1) {
        log_error("Chan %d, Init GPIO as input", channel);
        flexgpio_markCommand();
        return 1024;
    }
    flexgpio_markCommand();
    *pVal = *pNewVal;
    prop_markChanged();
    return 0;
}

uint32_t flexgpio_doInterrupt(DAIBRD_Handler_t *pHdlr, int force, int lock) {
    if (pHdlr == nullptr) {
        lib_assertFailed("pHdlr != NULL", __FILE__, __LINE__);
        lib_assertFailed("pHdlr", __FILE__, __LINE__);
    }
    uint8_t raw[4] = {};
    // A failed read publishes nothing: the inputs keep their last known state.
    if (BSPSPI_DAIBRD_Receive(eDaiCmd_DigitalInputs, 4 + 5, raw, sizeof raw) != 1)
        return 1024;
    const uint32_t word = daibrd_le32(raw);
    log_info("flexgpio_doInterrupt I/O digital input status: 0x%08X", word);

    uint32_t result = 0;
    const uint8_t group = boardType(pHdlr) == eDAIBRD_Board_U ? eCmd_channelType_GPI : eCmd_channelType_GPIO;
    prop_settings_t *store = &properties_settingsStore;
    auto owned = std::make_unique<cmd_sendData_t>(); // several KiB: not on the thread's stack
    cmd_sendData_t *sendData = prop_initSendData(owned.get());
    for (uint8_t i = 0; i < DAICMD_MAX_GPIO_CHAN; ++i) {
        const uint32_t bit = 1u << i;
        if (!force && ((word ^ g_state.previousInputs) & bit) == 0)
            continue;
        prop_gpiValue_t value{};
        value.state = (word & bit) ? 1 : 0;
        value.value = value.state ? 1000 : 0;
        const prop_address_t address = prop_addressMake(group, eCmd_memberType_GPI, 0, i);
        if (lock)
            pthread_mutex_lock(&settings_mutex);
        cmd_msgBegin(sendData, store);
        if (properties_getAccessLevel(eCmd_code_GPI_VALUE, address) <= eCmd_accessLevel_internal) {
            cmd_record_t record{};
            record.address = address;
            record.code = eCmd_code_GPI_VALUE;
            result |= properties_setGpiValue(&value, store, &record, sendData, 0);
        } else {
            result |= 128;
        }
        properties_sendDataEnd(sendData);
        if (lock)
            pthread_mutex_unlock(&settings_mutex);
    }
    g_state.previousInputs = word;
    return result;
}
