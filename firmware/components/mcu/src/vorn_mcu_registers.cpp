// The board MCU's register calls, as one table walked by two accessors.
#include "mcu/vorn_mcu_registers.hpp"

#include <cstring>

namespace {

// The word the MCU must return for the byte order check. Its four bytes all differ, so any swapped
// order shows.
constexpr uint32_t kEndianWord = 0x12345678;

// Indexes into kCalls: the enumerators and the table rows must stay in the same order, because
// nothing ties them together but position. A new call needs an entry at the same place in both.
enum Call : uint8_t {
    kFw,
    kBoard,
    kEndian,
    kReason,
    kPll,
    kStack,
    kVoltage,
    kSupply,
    kVoltStatus,
    kCommErrors,
    kEventCount,
    kEvent,
    kIrq,
    kDeviceStatus,
    kMac,
    kSerial,
    kSerialSet,
    kButton,
};
constexpr VORNMCU_RegCall_t kCalls[] = {
    {eVORNMCU_REG_FwVersion, 4, 0},     {eVORNMCU_REG_HwInfo, 5, 0},       {eVORNMCU_REG_Endianness, 4, 0},
    {eVORNMCU_REG_StartupReason, 1, 0}, {eVORNMCU_REG_PllStatus, 1, 0},    {eVORNMCU_REG_StackStatus, 1, 0},
    {eVORNMCU_REG_Voltage, 4, 9},       {eVORNMCU_REG_PowerSupply, 4, 1},  {eVORNMCU_REG_VoltageStatus, 2, 0},
    {eVORNMCU_REG_CommErrors, 6, 0},    {eVORNMCU_REG_EventCount, 1, 0},   {eVORNMCU_REG_Event, 8, 0},
    {eVORNMCU_REG_IrqStatus, 2, 0},     {eVORNMCU_REG_DeviceStatus, 1, 0}, {eVORNMCU_REG_Mac, 6, 0},
    {eVORNMCU_REG_Serial, 8, 0},        {eVORNMCU_REG_SerialSet, 8, 0},    {eVORNMCU_REG_PowerButton, 2, 0},
};
// These structs are filled by a plain copy of the table's length, so their sizes must equal it: 5,
// 6 and 8 bytes. Losing the packing would add padding and shift the fields, and the build stops
// here instead.
static_assert(sizeof(VORNMCU_HWinfo_t) == 5 && sizeof(VORNMCU_CommErrors_t) == 6 && sizeof(VornMcuEvent) == 8);

// Reads the call's register into out (only on success): the read callback's result.
int readCall(VORNMCU_Handler_t *h, Call call, void *out, uint8_t index = 0) {
    // The index is checked against the table before any bus traffic. Voltage index 9 is sent as
    // the request parameter, 10 returns 0, and a call with maxIndex 0 accepts index 0 alone.
    const VORNMCU_RegCall_t &c = kCalls[call];
    if (h == nullptr || out == nullptr || h->pFnc_read == nullptr || index > c.maxIndex)
        return 0;
    // Sized for the longest entries, the 8 bytes of an event or a serial number; a longer one
    // needs a larger buffer. Reading here first keeps the caller's output unchanged when the read
    // fails.
    uint8_t bytes[8];
    const int result = h->pFnc_read(h->id, h->slaveAddr, c.reg, index, bytes, c.length);
    if (result != 0)
        std::memcpy(out, bytes, c.length);
    return result;
}

} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run of the
// program.
std::span<const VORNMCU_RegCall_t> VORNMCU_registerCalls() {
    return kCalls;
}

int VORNMCU_init(VORNMCU_Handler_t *h, uint8_t id, uint8_t slaveAddr, int (*init)(), int (*deinit)(), void (*error)(),
                 VORNMCU_readFnc_t read, VORNMCU_writeFnc_t write) {
    if (h == nullptr)
        return 0;
    *h = VORNMCU_Handler_t{id, slaveAddr, init, deinit, error, read, write};
    // The handle is complete before init runs. Without an init function the result is 0 although
    // the handle has been filled and can be used.
    return init != nullptr ? init() : 0;
}

int VORNMCU_get_FW_version(VORNMCU_Handler_t *h, VORNMCU_FW_version_t *out) {
    return readCall(h, kFw, out);
}

int VORNMCU_get_board_info(VORNMCU_Handler_t *h, VORNMCU_HWinfo_t *out) {
    return readCall(h, kBoard, out);
}

int VORNMCU_check_endian(VORNMCU_Handler_t *h) {
    uint8_t bytes[4];
    const int result = readCall(h, kEndian, bytes);
    if (result == 0)
        return 0;
    // Built by shifting, so the result does not depend on the host's byte order: 78 56 34 12 on
    // the bus gives 0x12345678. A failed read and a wrong word both end in 0.
    const uint32_t word =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return word == kEndianWord ? result : 0;
}

int VORNMCU_get_startup_reason(VORNMCU_Handler_t *h, uint8_t *out) {
    return readCall(h, kReason, out);
}

int VORNMCU_get_pll_status(VORNMCU_Handler_t *h, uint8_t *out) {
    return readCall(h, kPll, out);
}

int VORNMCU_get_stack_status(VORNMCU_Handler_t *h, uint8_t *out) {
    return readCall(h, kStack, out);
}

// The value is copied byte for byte into the signed output, which relies on a little-endian host.
// The same holds for the other multi-byte reads that go straight into an output.
int VORNMCU_get_monitored_voltages(VORNMCU_Handler_t *h, uint8_t index, int32_t *out) {
    return readCall(h, kVoltage, out, index);
}

int VORNMCU_get_powerSupply(VORNMCU_Handler_t *h, uint8_t index, int32_t *out) {
    return readCall(h, kSupply, out, index);
}

int VORNMCU_get_monitored_volt_status(VORNMCU_Handler_t *h, VORNMCU_status_u *out) {
    return readCall(h, kVoltStatus, out);
}

int VORNMCU_get_comm_error_counter(VORNMCU_Handler_t *h, VORNMCU_CommErrors_t *out) {
    return readCall(h, kCommErrors, out);
}

int VORNMCU_get_event_counter(VORNMCU_Handler_t *h, uint8_t *out) {
    return readCall(h, kEventCount, out);
}

// Fetches one event per call; the event counter register tells how many reads are due.
int VORNMCU_get_event(VORNMCU_Handler_t *h, VornMcuEvent *out) {
    return readCall(h, kEvent, out);
}

int VORNMCU_get_interrupt_status(VORNMCU_Handler_t *h, uint16_t *out) {
    return readCall(h, kIrq, out);
}

int VORNMCU_get_device_status(VORNMCU_Handler_t *h, uint8_t *out) {
    return readCall(h, kDeviceStatus, out);
}

// Fills the union in the order received, so raw[0] is data5. The overload without a handle reads
// the same register through the registered handle.
int VORNMCU_get_mac(VORNMCU_Handler_t *h, VORNMCU_MAC_u *out) {
    return readCall(h, kMac, out);
}

int VORNMCU_get_serial_number(VORNMCU_Handler_t *h, uint64_t *out) {
    return readCall(h, kSerial, out);
}

int VORNMCU_set_serial_number(VORNMCU_Handler_t *h, uint64_t serial) {
    if (h == nullptr || h->pFnc_read == nullptr || h->pFnc_write == nullptr)
        return 0;
    uint8_t bytes[8];
    // Lowest byte first, whatever the host's order: serial 0x0102030405060708 goes out as 08 07 06
    // 05 04 03 02 01.
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(serial >> (8 * i));
    return h->pFnc_write(h->id, h->slaveAddr, kCalls[kSerialSet].reg, bytes, kCalls[kSerialSet].length);
}

int VORNMCU_get_button_status(VORNMCU_Handler_t *h, uint8_t *button, uint8_t *state) {
    if (button == nullptr || state == nullptr)
        return 0;
    uint8_t bytes[2] = {};
    // Goes through a local pair because the two bytes belong to separate outputs. Unlike the other
    // reads, a failed one overwrites both outputs, with 0; a null output returns earlier and
    // leaves the other untouched.
    const int result = readCall(h, kButton, bytes);
    *button = result != 0 ? bytes[0] : 0;
    *state = result != 0 ? bytes[1] : 0;
    return result;
}
