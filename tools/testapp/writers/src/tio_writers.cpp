// The GPIO writers: analog input pin configuration (TRIGGER_VOLTAGE) and the
// output pin configuration's inversion (GPO_TRIGGER).
#include "taudio_save.hpp"
#include "testapp/taudio_writers.hpp"
#include "testapp/tio_contacts.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_setAt.hpp"

#include "daibrd/dai_cmd.hpp"

#include <cstring>

namespace {

constexpr uint32_t kFailed = 1024;
constexpr uint8_t kGroupGpio = 0x06;
constexpr uint8_t kGroupGpi = 0x08;
// The group of the contact outputs: the GPIOs in model F, the GPOs in model U.
constexpr uint8_t kGroupOutputs = TPROP_GPO_GROUP;
constexpr uint32_t kGpioCount = 24;

uint8_t groupOf(prop_address_t address) {
    return static_cast<uint8_t>(address >> 24);
}

uint32_t gpioOf(prop_address_t address) {
    return address & 0xFFu;
}

void putLe16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// The record's 16-bit fields at bytes 2, 4, 6, 8 and 10 are level[0..4].
void tio_analogConfigBytes(const tcmd_triggerVoltage_t &value, uint8_t out[15]) {
    std::memset(out, 0, 15);
    out[0] = value.f1 != 0 ? 1 : 2;
    putLe16(out + 1, value.level[2]);
    putLe16(out + 7, value.level[4]);
    putLe16(out + 9, value.level[3]);
    putLe16(out + 11, value.level[1]);
    putLe16(out + 13, value.level[0]);
}

uint32_t tio_applyTriggerVoltage(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    const uint8_t group = groupOf(address);
    if (group != kGroupGpio && group != kGroupGpi)
        return 16;
    const uint32_t gpio = gpioOf(address);
    if (gpio >= kGpioCount)
        return kFailed;
    tcmd_triggerVoltage_t v;
    std::memcpy(&v, value, sizeof v);
    uint8_t bytes[15];
    tio_analogConfigBytes(v, bytes);
    if (tio_sendPaced(eDaiCmd_AnalogConfig, static_cast<uint8_t>(gpio), bytes, sizeof bytes) != 0)
        return kFailed;
    std::memcpy(stored, &v, sizeof v);
    taudio_scheduleSave();
    return 0;
}

// The GPIO's record is the one the settings image holds at its index; the
// configuration and the output take its stored GPO_TYPE and ENABLE.
uint32_t tio_applyGpoTrigger(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    const uint32_t gpio = gpioOf(address);
    tio_outputRecord_t record{};
    if (groupOf(address) != kGroupOutputs || !tio_outputRecord(gpio, record))
        return kFailed;
    tcmd_gpoTrigger_t v;
    std::memcpy(&v, value, sizeof v);
    if (const uint32_t r = DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(static_cast<uint8_t>(gpio), record.type, &v);
        r != 0)
        return r;
    std::memcpy(stored, &v, sizeof v);
    uint32_t result = 0;
    if (tprop_settings.ready.load() != 0)
        result = tio_setGpoOutput(static_cast<uint8_t>(gpio), *record.enable);
    taudio_scheduleSave();
    return result;
}

// While the settings are ready the output is switched off (its ENABLE, which
// drives the pin) before the new configuration goes out; before that the
// value is only stored.
uint32_t tio_applyGpoType(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    const uint32_t gpio = gpioOf(address);
    tio_outputRecord_t record{};
    if (groupOf(address) != kGroupOutputs || !tio_outputRecord(gpio, record))
        return kFailed;
    tcmd_u8U32U32_t v;
    std::memcpy(&v, value, sizeof v);
    if (tprop_settings.ready.load() != 0) {
        const uint8_t off = 0;
        const uint32_t output = tprop_setEnableAt(
            prop_addressMake(kGroupOutputs, eCmd_memberType_GPO_TRIGGER, 0, static_cast<uint8_t>(gpio)), &off,
            &tprop_settings.store, 50, 1, nullptr);
        if (output != 0 ||
            DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(static_cast<uint8_t>(gpio), &v, record.trigger) != 0)
            return kFailed;
    }
    std::memcpy(stored, &v, sizeof v);
    taudio_scheduleSave();
    return 0;
}
