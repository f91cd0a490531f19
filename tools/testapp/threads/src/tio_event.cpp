// "Usrdai": serves the I/O board's interrupts. Most answers only acknowledge
// their interrupt; the start-up reason and the interrupt status are kept, and
// changed digital inputs become GPI value properties.
#include "testapp/tthreads.hpp"

#include "daibrd/dai_cmd.hpp"
#include "hal/gpio.hpp"
#include "testapp/tio_gpio.hpp"
#include "tthreads_loop.hpp"

#include <atomic>

namespace {

constexpr uint32_t kPeriodUs = 10000;
constexpr uint32_t kReasonEvery = 101;

// What the running thread read last, for the panel and tests.
std::atomic<uint8_t> g_startupReason{0};
std::atomic<uint16_t> g_interruptStatus{0};

// A read of a whole-board command (second byte length + 5) or of one channel.
bool readBoard(uint8_t command, void *out, uint32_t length) {
    return tio_receive(command, out, length) == 0;
}
bool readChannel(uint8_t command, uint8_t channel, void *out, uint32_t length) {
    return BSPSPI_DAIBRD_Receive(command, channel, out, length) == 1;
}

void readStartupReason(tio_eventState_t &state) {
    uint8_t reason = 0;
    if (readBoard(eDaiCmd_StartupReason, &reason, 1)) {
        state.startupReason = reason;
        g_startupReason.store(reason);
    }
}

void acknowledgeAnalog() {
    uint8_t raw[4];
    if (!readBoard(eDaiCmd_AnalogIntInputs, raw, sizeof raw))
        return;
    const uint32_t word = daibrd_le32(raw);
    for (uint8_t j = 0; j < DAICMD_MAX_GPIO_CHAN; ++j) {
        if ((word & (1u << j)) == 0)
            continue;
        uint8_t result[2];
        (void)readChannel(eDaiCmd_AnalogResult, j, result, sizeof result);
    }
}

void acknowledgeVoltages() {
    uint8_t status[2];
    if (!readBoard(eDaiCmd_VoltageStatus, status, sizeof status))
        return;
    uint8_t values[48];
    (void)readChannel(eDaiCmd_Voltage, 0, values, sizeof values);
}

void serveInterrupt(tio_eventState_t &state, DAIBRD_INT_status_u status) {
    if (status.bits.startUp)
        readStartupReason(state);
    if (status.bits.GPIO_Inp_Changed)
        (void)gpio_pollInputs(0);
    if (status.bits.GPIO_AnaInp_Changed)
        acknowledgeAnalog();
    if (status.bits.mainVoltages || status.bits.internalVoltage)
        acknowledgeVoltages();
    uint8_t byte;
    if (status.bits.softWare)
        (void)readBoard(eDaiCmd_StackStatus, &byte, 1);
    if (status.bits.hardware)
        (void)readBoard(eDaiCmd_PllStatus, &byte, 1);
    if (status.bits.internalTemp) {
        uint8_t temperature[4];
        (void)readChannel(eDaiCmd_Voltage, 8, temperature, sizeof temperature);
    }
}

} // namespace

void tio_eventPass(tio_eventState_t &state) {
    if (++state.pass % kReasonEvery == 0)
        readStartupReason(state);
    if (gpio_getPin(DAIBRD_IRQ_CHIP, DAIBRD_IRQ_LINE) != 0)
        return; // high: nothing pending; -1: no chip 1 or the line not set up
    uint8_t raw[2];
    if (!readBoard(eDaiCmd_IntStatus, raw, sizeof raw))
        return;
    DAIBRD_INT_status_u status{};
    status.value = static_cast<uint16_t>(raw[0] | raw[1] << 8);
    state.interruptStatus = status.value;
    g_interruptStatus.store(status.value);
    serveInterrupt(state, status);
}

tio_eventState_t tio_eventState() {
    tio_eventState_t state;
    state.startupReason = g_startupReason.load();
    state.interruptStatus = g_interruptStatus.load();
    return state;
}

void *tio_eventThread(Thread *thread) {
    tio_eventState_t state;
    return tthreads::runBody(thread, thrd_cleanupUsrdai, [&] {
        tio_eventPass(state);
        return kPeriodUs;
    });
}
