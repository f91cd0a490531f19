/*
 * Sends the I/O board's GPIO commands, spaced in time and with each read-change-write sequence
 * kept whole. An index is checked and mapped to a board pin by the stored board type, and the
 * command work is then done under g_gpioMutex. Inside the lock, pace waits out the gap since the
 * last stamped command, the transfer follows and stamp records the time. The helpers that change a
 * bit or send a configuration take no lock themselves, so their callers must hold it. The board
 * type has to be set before index-based calls, since it decides the mapping.
 */
#include "testapp/tio_gpio.hpp"

#include "daibrd/dai_cmd.hpp"
#include "testapp/tio_contacts.hpp"
#include "utilities/ThreadUtils.hpp"

#include <atomic>
#include <ctime>
#include <mutex>

namespace {

constexpr uint32_t kPaceMs = 10;
constexpr uint32_t kFailed = 1024;
constexpr uint32_t kRefused = 128;
constexpr uint32_t kTypeUPins = 0x00FFF000;
constexpr uint32_t kAllPins = 0x00FFFFFF;
constexpr uint8_t kTypeUFirstPin = 12;
constexpr uint8_t kGpioCount = 24;
constexpr uint8_t kTypeUGpioCount = 12;

// Stays 1 until tio_setBoardType is called; atomic because it is also read outside g_gpioMutex.
std::atomic<uint8_t> g_boardType{1};
std::atomic<uint32_t> g_lastCommandMs{0};
std::mutex g_gpioMutex;

uint32_t nowMs() {
    return static_cast<uint32_t>(thrd_getMonotonicMs());
}

// Waits until 10 ms have passed since the last GPIO command (by difference,
// so the wrap of the 32-bit count cannot stretch the wait).
void pace() {
    // With the last command at 0xFFFFFFFC and the count now at 2, the unsigned difference is 6, so
    // the loop sleeps on until the count reaches 6.
    while (nowMs() - g_lastCommandMs.load() < kPaceMs) {
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
}

void stamp() {
    g_lastCommandMs.store(nowMs());
}

bool typeU() {
    return g_boardType.load() == 2;
}

// The boards whose output word is driven: type 1 (any word) and type 2
// (pins 12..23 only). Another board's word is neither read nor written.
bool knownBoard() {
    const uint8_t type = g_boardType.load();
    return type == 1 || type == 2;
}

// The board pin of a GPIO index, or -1 outside the board.
int pinOf(uint8_t gpio) {
    // On type 2, index 3 is pin 15 and index 12 gives -1; on other types the index is the pin
    // itself, 0..23.
    if (typeU())
        return gpio < kTypeUGpioCount ? gpio + kTypeUFirstPin : -1;
    return gpio < kGpioCount ? gpio : -1;
}

bool wordAllowed(uint32_t word) {
    return !typeU() || (word & ~kTypeUPins) == 0;
}

bool readWord(uint8_t command, uint32_t &word) {
    uint8_t raw[4];
    if (BSPSPI_DAIBRD_Receive(command, 4 + 5, raw, sizeof raw) != 1)
        return false;
    word = daibrd_le32(raw);
    return true;
}

bool writeWord(uint8_t command, uint32_t word) {
    uint8_t raw[4];
    daibrd_putLe32(raw, word);
    return BSPSPI_DAIBRD_Transmit(command, 4 + 2, raw, sizeof raw) == 1;
}

// Read, change one bit, write back; false on a failed command or a refused word.
bool changeBit(uint8_t readCommand, uint8_t writeCommand, int pin, bool set) {
    uint32_t word;
    if (!readWord(readCommand, word))
        return false;
    const uint32_t bit = 1u << pin;
    word = set ? word | bit : word & ~bit;
    // The whole word is checked, not just the new bit: on type 2 a word read back with pin 0 set
    // is refused whichever pin was to change.
    if (!wordAllowed(word))
        return false;
    return writeWord(writeCommand, word);
}

// One whole word written on its own, paced, under the GPIO mutex: 0 or 1024.
uint32_t writeWordPaced(uint8_t command, uint32_t word) {
    std::lock_guard lock(g_gpioMutex);
    pace();
    const bool ok = writeWord(command, word);
    stamp();
    return ok ? 0 : kFailed;
}

// For callers that already hold g_gpioMutex. The mutex is not recursive, so tio_sendPaced must not
// be called with it held.
uint32_t sendPacedLocked(uint8_t command, uint8_t second, const void *data, uint32_t length) {
    pace();
    const bool ok = BSPSPI_DAIBRD_Transmit(command, second, data, length) == 1;
    stamp();
    return ok ? 0 : kFailed;
}

uint32_t sendOutputConfig(int pin, const tcmd_u8U32U32_t &config, const tcmd_gpoTrigger_t &trigger) {
    uint8_t bytes[5];
    tio_outputConfigBytes(config, trigger, bytes);
    return sendPacedLocked(eDaiCmd_OutputConfig, static_cast<uint8_t>(pin), bytes, sizeof bytes);
}

} // namespace

void tio_setBoardType(uint8_t type) {
    g_boardType.store(type);
}

uint8_t tio_boardType() {
    return g_boardType.load();
}

uint32_t tio_sendPaced(uint8_t command, uint8_t second, const void *data, uint32_t length) {
    std::lock_guard lock(g_gpioMutex);
    return sendPacedLocked(command, second, data, length);
}

int tio_receive(uint8_t command, void *buffer, uint32_t length) {
    return BSPSPI_DAIBRD_Receive(command, static_cast<uint8_t>(length + 5), buffer, length) == 1 ? 0 : 1;
}

uint32_t DAICMD_GPIO_GetEnabledGPIO_Pins(uint32_t *pins) {
    if (pins == nullptr)
        return kFailed;
    std::lock_guard lock(g_gpioMutex);
    pace();
    uint32_t word;
    const bool ok = readWord(eDaiCmd_EnableGet, word);
    stamp();
    if (!ok)
        return kFailed;
    *pins = word;
    return 0;
}

uint32_t DAICMD_GPIO_EnableGPIO_Pins(uint32_t pins) {
    if (pins > kAllPins)
        return kFailed;
    return writeWordPaced(eDaiCmd_EnableSet, pins);
}

int tio_setInterruptEnable(int set, uint16_t mask) {
    std::lock_guard lock(g_gpioMutex);
    uint8_t raw[2];
    if (tio_receive(eDaiCmd_IntMaskGet, raw, sizeof raw) != 0)
        return kFailed;
    // The mask travels low byte first: 0x34, 0x12 is 0x1234, and clearing mask 0x0004 sends back
    // 0x30, 0x12.
    uint16_t word = static_cast<uint16_t>(raw[0] | raw[1] << 8);
    word = set != 0 ? word | mask : word & ~mask;
    raw[0] = static_cast<uint8_t>(word);
    raw[1] = static_cast<uint8_t>(word >> 8);
    return BSPSPI_DAIBRD_Transmit(eDaiCmd_IntMaskSet, 2 + 2, raw, sizeof raw) == 1 ? 0 : kFailed;
}

uint32_t DAICMD_GPIO_SetPortDirection(uint32_t word) {
    if (word > kAllPins || !wordAllowed(word))
        return kFailed;
    return writeWordPaced(eDaiCmd_DirectionSet, word);
}

int tio_setGpioDirection(uint8_t gpio, int output) {
    const int pin = pinOf(gpio);
    if (pin < 0)
        return kFailed;
    std::lock_guard lock(g_gpioMutex);
    pace();
    // One wait and one stamp cover both the read and the write.
    const bool ok = changeBit(eDaiCmd_DirectionGet, eDaiCmd_DirectionSet, pin, output != 0);
    stamp();
    return ok ? 0 : kFailed;
}

void tio_outputConfigBytes(const tcmd_u8U32U32_t &config, const tcmd_gpoTrigger_t &trigger, uint8_t out[5]) {
    uint8_t mode = 0;
    if (config.f1 == 1)
        mode = 0x20;
    else if (config.f1 == 2)
        mode = 0x50;
    // With config f1 = 2, f2 = 1500, f3 = 300000 and a nonzero trigger f3 the bytes are 0x52,
    // 0x01, 0x00, 0x2C, 0x01: the division drops part seconds, and the low 16 bits of each
    // quotient are sent.
    out[0] = static_cast<uint8_t>(mode | (trigger.f3 != 0 ? 0x02 : 0));
    const uint32_t first = config.f2 / 1000;
    const uint32_t second = config.f3 / 1000;
    out[1] = static_cast<uint8_t>(first);
    out[2] = static_cast<uint8_t>(first >> 8);
    out[3] = static_cast<uint8_t>(second);
    out[4] = static_cast<uint8_t>(second >> 8);
}

uint32_t DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(uint8_t gpio, const tcmd_u8U32U32_t *config,
                                                    const tcmd_gpoTrigger_t *trigger) {
    // Tested before pinOf, which would also reject the index but lead to 1024 instead of 128.
    if (typeU() && gpio >= kTypeUGpioCount)
        return kRefused;
    const int pin = pinOf(gpio);
    if (pin < 0 || config == nullptr || trigger == nullptr)
        return kFailed;
    std::lock_guard lock(g_gpioMutex);
    return sendOutputConfig(pin, *config, *trigger);
}

uint32_t tio_setGpoOutput(uint8_t gpio, int on) {
    if (typeU() && gpio >= kTypeUGpioCount)
        return kRefused;
    const int pin = pinOf(gpio);
    if (pin < 0)
        return kFailed;
    std::lock_guard lock(g_gpioMutex);
    pace();
    uint32_t direction;
    bool ok = readWord(eDaiCmd_DirectionGet, direction);
    // The output word is left alone for an input pin. The read was a command too, so the time is
    // stamped before leaving.
    if (ok && (direction & (1u << pin)) == 0) {
        stamp();
        return tprop_settings.ready.load() != 0 ? kRefused : 0;
    }
    ok = ok && knownBoard() && changeBit(eDaiCmd_OutputGet, eDaiCmd_OutputSet, pin, on != 0);
    stamp();
    if (!ok)
        return kFailed;
    if (on != 0)
        return 0;
    // Outputs are re-armed only on the board this build drives (model F:
    // type 1, model U: type 2); switching one off on the other board gives 1.
    tio_outputRecord_t stored{};
    // By now the output bit has been cleared, so 1 here means switched off but not re-armed.
    if (g_boardType.load() != TPROP_IO_BOARD_TYPE || !tio_outputRecord(gpio, stored))
        return 1;
    // A toggling output (mode 2) keeps toggling after its bit is cleared
    // unless its configuration is taken away and given back around the write.
    if (stored.type->f1 != 2)
        return 0;
    // A copy is changed, so the stored GPO_TYPE keeps mode 2; the times and the inversion flag go
    // out as stored.
    tcmd_u8U32U32_t still = *stored.type;
    still.f1 = 0;
    if (sendOutputConfig(pin, still, *stored.trigger) != 0)
        return kFailed;
    // sendOutputConfig paces and stamps itself, changeBit does not. The mutex stays held
    // throughout, so a mode 2 switch-off keeps other GPIO calls waiting for about 30 ms or more.
    pace();
    ok = changeBit(eDaiCmd_OutputGet, eDaiCmd_OutputSet, pin, false);
    stamp();
    if (!ok)
        return kFailed;
    return sendOutputConfig(pin, *stored.type, *stored.trigger);
}
