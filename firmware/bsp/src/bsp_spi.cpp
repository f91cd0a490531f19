/*
 * Runs transfers for the chips that share one SPI device behind a chip-select multiplexer. Opening
 * prepares the multiplexer lines, the SPI object and the page caches, then publishes the device
 * pointer that transfers check. Both public transfers take the bus mutex and hand over to
 * transferLocked, which keeps selection, mode, speed, optional page select and data together. It
 * sends each message through spi_transmit, which takes no lock itself.
 */
#include "bsp/bsp_spi.hpp"

#include "bsp/bsp_gpio.hpp"
#include "hal/Check.hpp"
#include "log/Log.hpp"

#include <cstring>

BSPSPI_Handler_t BSPSPI_Handler{};

namespace {

constexpr const char *kBusPath = "/dev/spidev0.66";
// Applies only from opening the bus until the first board transfer, which sets its own speed.
constexpr uint32_t kBusSpeed = 250000;
constexpr uint8_t kBusMode = 1;

BSPSPI_Dev g_busDev{};

int BSPSPI0_open() {
    BSPSPI_Handler_t &h = BSPSPI_Handler;
    // 0xFF marks every page as unknown, so the first paged access to each converter sends its page
    // select whatever page the chip is on.
    std::memset(h.adcPage, 0xFF, sizeof h.adcPage);
    std::memset(h.dacPage, 0xFF, sizeof h.dacPage);
    // The lines of the multiplexer belong to the bus: request them here when
    // the start-up has not done so yet, and leave the bus idle.
    BSPGPIO_InitMux();

    spi_create(&h.spi0);
    std::snprintf(h.spi0.name, sizeof h.spi0.name, "%s", "spi0");
    h.spi0.transferSpeed = kBusSpeed;
    std::snprintf(g_busDev.name, sizeof g_busDev.name, "%s", "BSPSPI0");
    g_busDev.pSpi = &h.spi0;
    if (spi_open(&h.spi0, kBusPath) != 0) {
        log_error(" -BSPSPI0_open ");
        return 0;
    }
    g_busDev.fd = h.spi0.fd;
    // Every board transfer writes its own mode; start in the bus's common one.
    spi_setMode(&h.spi0, kBusMode);
    // Reached only when the open succeeded. After a failure the pointer stays null, transfers are
    // refused and the next BSPSPI_Init starts over.
    h.BspSpiDev = &g_busDev;
    h.initialised = true;
    return 1;
}

} // namespace

int BSPSPI_Init() {
    if (BSPSPI_Handler.initialised)
        return 1;
    return BSPSPI0_open();
}

void BSPSPI_DeInit() {
    BSPSPI_Handler_t &h = BSPSPI_Handler;
    std::lock_guard lock(h.mutex);
    if (!h.initialised)
        return;
    spi_close(&h.spi0);
    h.BspSpiDev = nullptr;
    h.initialised = false;
}

int spi_transmit(const spi_transceiver_t *pTransceiver) {
    BSPSPI_Dev *dev = BSPSPI_Handler.BspSpiDev;
    int result = -1;
    // Either failed check leaves result at -1, so a missing device or prologue ends in the same
    // log line and return value as a failed transfer.
    if (!HAL_CHECK(dev != nullptr && dev->pSpi != nullptr, "spi != ((void *)0)")) {
        // reported
    } else if (!HAL_CHECK(pTransceiver != nullptr && pTransceiver->pPrologue != nullptr,
                          "pTransceiver->pPrologue != ((void *)0)")) {
        // reported
    } else {
        result = spi_transceive(dev->pSpi, pTransceiver);
    }
    if (result != 0) {
        log_error(" - adi_spi_ReadWrite-> result = %d", -1);
        return 0;
    }
    return 1;
}

namespace {

// One selection of a chip with the bus mutex held: optional page select, then the transceivers.
int transferLocked(uint8_t mux, uint8_t mode, uint32_t speedHz, uint8_t *pageCache, uint8_t page,
                   const spi_transceiver_t *pageSelect, const spi_transceiver_t *transceivers, uint32_t count) {
    BSPSPI_Handler_t &h = BSPSPI_Handler;
    BSPGPIO_MuxSelector(mux);
    // A failed mode write clears ok, which skips the page select and all data but still reaches
    // the return to idle below.
    bool ok = spi_setMode(h.BspSpiDev->pSpi, mode);
    spi_setSpeed(h.BspSpiDev->pSpi, speedHz);
    // With page 2 cached, an access to page 2 goes straight to the data, while one to page 3 sends
    // the select first. If that select fails, the data is not sent and the cache becomes 0xFF, so
    // the next access selects again.
    if (ok && pageCache != nullptr && *pageCache != page) {
        ok = spi_transmit(pageSelect) == 1;
        *pageCache = ok ? page : 0xFF;
    }
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = spi_transmit(&transceivers[i]) == 1;
    BSPGPIO_MuxSelectNone();
    return ok ? 1 : 0;
}

} // namespace

int BSPSPI_Transfer(uint8_t mux, uint8_t mode, uint32_t speedHz, const spi_transceiver_t *transceivers,
                    uint32_t count) {
    BSPSPI_Handler_t &h = BSPSPI_Handler;
    if (!HAL_CHECK(h.BspSpiDev != nullptr, "BspSpiDev != ((void *)0)"))
        return 0;
    std::lock_guard lock(h.mutex);
    // The null cache switches off the page step, so the page number 0 and the null page select are
    // never used.
    return transferLocked(mux, mode, speedHz, nullptr, 0, nullptr, transceivers, count);
}

int BSPSPI_TransferPaged(uint8_t mux, uint8_t mode, uint32_t speedHz, uint8_t *pageCache, uint8_t page,
                         const spi_transceiver_t &pageSelect, const spi_transceiver_t *transceivers, uint32_t count) {
    BSPSPI_Handler_t &h = BSPSPI_Handler;
    if (!HAL_CHECK(h.BspSpiDev != nullptr, "BspSpiDev != ((void *)0)"))
        return 0;
    std::lock_guard lock(h.mutex);
    return transferLocked(mux, mode, speedHz, pageCache, page, &pageSelect, transceivers, count);
}
