// MCP23Sxx GPIO expanders.
#include "audioports/mcp23xx.hpp"

#include "bsp/bsp_spi.hpp"
#include "log/Log.hpp"

#include <atomic>
#include <cstring>

namespace {

// Drives the expanders through a register image held in the handle: a change is made in the image
// first and the affected registers are then written from it. MCP23XX_Init must come first, since
// it stores the bus callbacks, address and chip type that the other calls use to build their
// frames. For the board's own chips those callbacks end in BSPSPI_MCP23SXX_TransmitReceive, which
// picks the multiplexer value and the shared speed. The frame buffers are part of the handle, so a
// handle serves one transfer at a time.
constexpr uint8_t kMode = 0;
std::atomic<uint32_t> g_speed{1000000};

// Ids 3 to 7 are refused without a log entry; only larger ones are logged.
int muxOf(uint8_t id) {
    if (id <= 1)
        return 6;
    if (id == 2)
        return 7;
    if (id > 7)
        log_error("Incorrect device number");
    return -1;
}

uint8_t registerCount(const MCP23XX_Handler_t *h) {
    return h->type == eMCP23XX_dev_x17 ? 22 : 11;
}
uint8_t iocon(const MCP23XX_Handler_t *h) {
    return h->type == eMCP23XX_dev_x17 ? 10 : 5;
}
// The address sits in bits 1 to 3: address 4 gives 0x48 for a write, and the read functions set
// bit 0 to make it 0x49.
uint8_t opcode(const MCP23XX_Handler_t *h) {
    return static_cast<uint8_t>(0x40 | ((h->slaveAddr * 2) & 0x0E));
}

int busInit() {
    return BSPSPI_Init();
}

} // namespace

int BSPSPI_MCP23SXX_Transmit(uint8_t id, const uint8_t *frame, uint32_t length) {
    return BSPSPI_MCP23SXX_TransmitReceive(id, frame, length, nullptr, 0);
}

int BSPSPI_MCP23SXX_TransmitReceive(uint8_t id, const uint8_t *frame, uint32_t length, uint8_t *rx, uint32_t rxLength) {
    const int mux = muxOf(id);
    if (mux < 0 || frame == nullptr || length == 0)
        return 0;
    // Done before every transfer, so a transfer does not depend on an earlier MCP23XX_Init having
    // brought up the bus.
    if (BSPSPI_Init() != 1)
        return 0;
    spi_transceiver_t t{frame, length, nullptr, 0, rx, rx != nullptr ? rxLength : 0};
    return BSPSPI_Transfer(static_cast<uint8_t>(mux), kMode, g_speed.load(), &t, 1);
}

int MCP23XX_ReadRegisters(MCP23XX_Handler_t *h, uint8_t *out, uint32_t length) {
    if (h == nullptr || out == nullptr || length > sizeof h->rx_Buffer)
        return 0;
    h->tx_Buffer[0] = static_cast<uint8_t>(opcode(h) | 1);
    h->tx_Buffer[1] = 0x00;
    // The data lands in rx_Buffer and is copied only after success, so a failed read leaves the
    // caller's buffer as it was.
    if (h->pfnc_spi_read == nullptr || h->pfnc_spi_read(h->id, h->tx_Buffer, 2, h->rx_Buffer, length) != 1)
        return 0;
    std::memcpy(out, h->rx_Buffer, length);
    return 1;
}

int MCP23XX_WriteRegisters(MCP23XX_Handler_t *h, uint8_t first, const uint8_t *data, uint32_t length) {
    // The frame needs two bytes before the data, and the write may not run past the chip's last
    // register: on the 16-bit chip two bytes from register 20 fit, from register 21 they do not.
    if (h == nullptr || data == nullptr || length + 2 > sizeof h->tx_Buffer || first + length > registerCount(h))
        return 0;
    h->tx_Buffer[0] = opcode(h);
    h->tx_Buffer[1] = first;
    std::memcpy(h->tx_Buffer + 2, data, length);
    return h->pfnc_spi_write != nullptr && h->pfnc_spi_write(h->id, h->tx_Buffer, length + 2) == 1 ? 1 : 0;
}

int MCP23XX_Init(MCP23XX_Handler_t *h, uint8_t id, uint8_t slaveAddr, MCP23xx_device_e type, bool haen, int (*init)(),
                 MCP23XX_readFnc_t read, MCP23XX_writeFnc_t write, void (*error)()) {
    if (h == nullptr)
        return 0;
    // Clears the image and callbacks of an earlier use. The fields set next must be in place
    // before the first register write, which reads them.
    std::memset(h, 0, sizeof *h);
    h->id = id;
    h->slaveAddr = slaveAddr;
    h->type = type;
    h->pfnc_spi_init = init;
    h->pfnc_spi_read = read;
    h->pfnc_spi_write = write;
    h->pfnc_spi_error = error;
    // A failed init does not stop the set-up: the configuration write and the read are still
    // tried, and the failure is returned at the end.
    const int initResult = init != nullptr ? init() : 1;
    const uint8_t config = haen ? 0x4C : 0x44;
    if (MCP23XX_WriteRegisters(h, iocon(h), &config, 1) != 1)
        return 0;
    if (MCP23XX_ReadRegisters(h, h->registers, registerCount(h)) != 1) {
        std::memset(h->registers, 0, sizeof h->registers);
        h->registers[0] = 0xFF;
        if (type == eMCP23XX_dev_x17)
            h->registers[1] = 0xFF;
        return 0;
    }
    return initResult;
}

int MCP23XX_Init(MCP23XX_Handler_t *h, uint8_t id, uint8_t slaveAddr, MCP23xx_device_e type, bool haen) {
    return MCP23XX_Init(h, id, slaveAddr, type, haen, busInit, BSPSPI_MCP23SXX_TransmitReceive,
                        BSPSPI_MCP23SXX_Transmit, nullptr);
}

int MCP23XX_PinMode(MCP23XX_Handler_t *h, uint16_t pinMask) {
    if (h == nullptr)
        return 0;
    // Exactly one half of the mask may have bits set. 0x0101 and 0 both fail here and are
    // reported, while 0x000F passes and is refused quietly by the next check.
    if (!(!(pinMask & 0xFF00u) ^ !(pinMask & 0x00FFu))) {
        lib_assertFailed("(!(pin & 0xFF00u)) ^ (!(pin & 0x00FFu))", __FILE__, __LINE__);
        return 0;
    }
    // A whole port as outputs.
    if (pinMask != 0x00FF && pinMask != 0xFF00)
        return 0;
    return MCP23XX_PinMode(h, pinMask, 0);
}

int MCP23XX_PinMode(MCP23XX_Handler_t *h, uint16_t mask, uint8_t mode) {
    if (h == nullptr || h->pfnc_spi_write == nullptr)
        return 0;
    const bool wide = h->type == eMCP23XX_dev_x17;
    if (!wide && (mask & 0xFF00u))
        return 0;
    // Per port: its pins of the mask, direction and pull-up registers.
    struct Port {
        uint8_t pins, iodir, gppu;
    };
    // Mask 0x0103 on the 16-bit chip splits into pins 0x03 for port A and 0x01 for port B. The
    // 8-bit chip has its pull-up register at 0x06 and uses the first entry only.
    const Port ports[2] = {{uint8_t(mask), 0x00, uint8_t(wide ? 0x0C : 0x06)}, {uint8_t(mask >> 8), 0x01, 0x0D}};
    const int portCount = wide ? 2 : 1;
    // Outputs need no pull-up write, so mode 0 starts out as a success. An empty mask writes
    // nothing and returns this start value.
    int pullUp = mode == 0 ? 1 : 0;
    if (mode == 1 || mode == 2) {
        for (int p = 0; p < portCount; ++p) {
            if (ports[p].pins == 0)
                continue;
            uint8_t &r = h->registers[ports[p].gppu];
            r = static_cast<uint8_t>(mode == 2 ? r | ports[p].pins : r & ~ports[p].pins);
            pullUp = MCP23XX_WriteRegisters(h, ports[p].gppu, &r, 1);
        }
    }
    for (int p = 0; p < portCount; ++p) {
        if (ports[p].pins == 0)
            continue;
        uint8_t &r = h->registers[ports[p].iodir];
        if (mode == 0)
            r = static_cast<uint8_t>(r & ~ports[p].pins);
        else if (mode == 1 || mode == 2)
            r = static_cast<uint8_t>(r | ports[p].pins);
        if (MCP23XX_WriteRegisters(h, ports[p].iodir, &r, 1) != 1)
            return 0;
    }
    return pullUp;
}

int MCP23XX_ReadOutput(MCP23XX_Handler_t *h, uint16_t *out) {
    if (h == nullptr || out == nullptr || h->pfnc_spi_read == nullptr)
        return 0;
    const bool wide = h->type == eMCP23XX_dev_x17;
    const uint8_t port = wide ? 0x12 : 0x09, latch = wide ? 0x14 : 0x0A;
    const uint8_t count = wide ? 2 : 1;
    h->tx_Buffer[0] = static_cast<uint8_t>(opcode(h) | 1);
    h->tx_Buffer[1] = port;
    const int result = h->pfnc_spi_read(h->id, h->tx_Buffer, 2, h->rx_Buffer, count);
    if (result != 1)
        return result;
    std::memcpy(&h->registers[port], h->rx_Buffer, count);
    *out = static_cast<uint16_t>(h->registers[latch] | (wide ? h->registers[latch + 1] << 8 : 0));
    return result;
}

int MCP23XX_WriteOutput(MCP23XX_Handler_t *h, uint16_t value) {
    if (h == nullptr)
        return 0;
    // The 16-bit chip takes both latches in one frame, low byte to register 20 and high byte to
    // 21. The 8-bit chip drops the high byte.
    if (h->type == eMCP23XX_dev_x17) {
        h->registers[20] = static_cast<uint8_t>(value);
        h->registers[21] = static_cast<uint8_t>(value >> 8);
        return MCP23XX_WriteRegisters(h, 20, &h->registers[20], 2);
    }
    h->registers[10] = static_cast<uint8_t>(value);
    return MCP23XX_WriteRegisters(h, 10, &h->registers[10], 1);
}

// Takes effect with the next transfer and applies to all expanders on the board bus; the value is
// not checked.
void MCP23XX_setSpiSpeed(uint32_t hz) {
    g_speed = hz;
}
