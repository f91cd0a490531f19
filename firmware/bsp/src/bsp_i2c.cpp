/*
 * Owns the single I2C bus record and runs register transfers on it. Opening fills the static
 * device and bus objects and publishes them through the handler's pointer, which stays null until
 * the open has succeeded. Each transfer takes the mutex, checks that pointer, selects the device
 * address and only then moves data through the shared buffer. Closing takes the same mutex and
 * clears the pointer, so later transfers are refused until the bus is opened again.
 */
#include "bsp/bsp_i2c.hpp"

#include "hal/Check.hpp"
#include "log/Log.hpp"

#include <cstdio>
#include <cstring>

BSPTWI_Handler_t BSPTWI_Handler{};

namespace {

constexpr const char *kBusPath = "/dev/i2c-1";
constexpr uint32_t kBusSpeed = 100000;

BSPI2C_Dev g_busDev{};
i2c g_busI2c{};

} // namespace

int BSPI2C_Init() {
    BSPTWI_Handler_t &h = BSPTWI_Handler;
    if (h.initialised)
        return 1;
    std::snprintf(g_busDev.name, sizeof g_busDev.name, "%s", "BSPI2C1");
    i2c_create(&g_busI2c);
    // Name and speed are filled in between create and open, so they are in place when the device
    // is opened.
    std::snprintf(g_busI2c.name, sizeof g_busI2c.name, "%s", "BSPI2C1");
    g_busI2c.speed = kBusSpeed;
    g_busDev.pI2c = &g_busI2c;
    g_busDev.fd = -1;
    if (i2c_open(&g_busI2c, kBusPath) != 0) {
        log_error(" -BSPI2C1_open ");
        return 0;
    }
    g_busDev.fd = g_busI2c.fd;
    // Published only after a successful open: a failed one leaves the pointer null and initialised
    // false, so the next call tries again.
    h.BspI2cDev = &g_busDev;
    h.initialised = true;
    return 1;
}

int BSPI2C1_open() {
    return BSPI2C_Init();
}

// Closing a bus that is not open counts as success. A null record or a negative descriptor returns
// 0 and leaves the handler as it was.
int BSPI2C_DeInit() {
    BSPTWI_Handler_t &h = BSPTWI_Handler;
    if (!h.initialised)
        return 1;
    if (!HAL_CHECK(h.BspI2cDev != nullptr, "BspI2cDev != ((void *)0)")) {
        log_error("BSPI2CI0_close ");
        return 0;
    }
    BSPI2C_Dev *dev = h.BspI2cDev;
    if (dev->fd < 0) {
        log_error(" device %s not open", dev->name);
        log_error("BSPI2CI0_close ");
        return 0;
    }
    std::lock_guard lock(h.mutex); // waits for a transfer still running
    i2c_close(dev->pI2c);
    dev->fd = -1;
    i2c_destroy(dev->pI2c);
    h.BspI2cDev = nullptr;
    h.initialised = false;
    return 1;
}

int BSPI2C_Transmit(uint8_t, uint8_t address, uint8_t reg, const uint8_t *pData, uint32_t size) {
    BSPTWI_Handler_t &h = BSPTWI_Handler;
    if (!HAL_CHECK(pData != nullptr, "pData != pNull"))
        return 0;
    // This check only reports; the next one refuses. With the 32-byte buffer, 30 data bytes pass
    // silently, 31 are reported but still sent as 32 bytes with the register number, and 32 are
    // refused.
    HAL_CHECK(size <= sizeof h.txBuffer - 2, "size < sizeof (BSPTWI_Handler.txBuffer) - 1u");
    if (size > sizeof h.txBuffer - 1)
        return 0;
    std::lock_guard lock(h.mutex);
    // Checked with the mutex held, because closing clears the pointer under the same mutex.
    if (!HAL_CHECK(h.BspI2cDev != nullptr, "BspI2cDev != ((void *)0)")) {
        log_error("I2C-bus failure : [%d] ", -1);
        return 0;
    }
    h.txBuffer[0] = reg;
    std::memcpy(&h.txBuffer[1], pData, size);
    int result = i2c_setAddress(h.BspI2cDev->pI2c, address);
    if (result != 0) {
        // A failed selection leaves the previous address in place: sending now
        // would write the register of another device.
        log_error("I2C-bus failure : [%d] ", result);
        return 0;
    }
    result = i2c_write(h.BspI2cDev->pI2c, h.txBuffer, size + 1);
    if (result != 0) {
        log_error("I2C-bus failure : [%d] ", result);
        return 0;
    }
    return 1;
}

// The bus number is ignored, as there is one bus. Register 18 with param 0x0102 sends 12 02 01 00
// in hex.
int BSPI2C_Receive(uint8_t, uint8_t address, uint8_t reg, uint16_t param, uint8_t *pData, uint32_t size) {
    BSPTWI_Handler_t &h = BSPTWI_Handler;
    // Nothing to read into, or nothing to read: refused before the bus is touched.
    if (!HAL_CHECK(pData != nullptr, "pData != pNull"))
        return 0;
    if (!HAL_CHECK(size > 0u, "size > 0u"))
        return 0;
    std::lock_guard lock(h.mutex);
    if (!HAL_CHECK(h.BspI2cDev != nullptr, "BspI2cDev != ((void *)0)")) {
        log_error("I2C-bus failure : [%d] ", -1);
        return 0;
    }
    int result = i2c_setAddress(h.BspI2cDev->pI2c, address);
    if (result != 0) {
        log_error("I2C-bus failure : [%d] ", result);
        return 0;
    }
    h.txBuffer[0] = reg;
    h.txBuffer[1] = static_cast<uint8_t>(param & 0xFF);
    h.txBuffer[2] = static_cast<uint8_t>(param >> 8);
    // Cleared each time because the buffer is shared: an earlier write of three or more data bytes
    // leaves its third one here.
    h.txBuffer[3] = 0;
    result = i2c_writeRead(h.BspI2cDev->pI2c, h.txBuffer, pData, size);
    if (result != 0) {
        log_error("I2C-bus failure : [%d] ", result);
        return 0;
    }
    return 1;
}
