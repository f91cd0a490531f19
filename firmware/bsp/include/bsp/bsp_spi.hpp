#pragma once
// The shared board SPI bus (/dev/spidev0.66 behind the chip-select
// multiplexer) and its bus mutex.
//
// Every board transfer holds the bus mutex from the multiplexer selection to
// the return to the idle value and writes its chip's mode and speed first, so
// one chip's select, mode and speed never mix with another's. The mutex is
// not recursive: never call a transfer with it held.
#include "hal/spi.hpp"

#include <cstdint>
#include <mutex>

struct BSPSPI_Dev {
    char name[33];
    spi *pSpi;
    int fd;
};

struct BSPSPI_Handler_t {
    BSPSPI_Dev *BspSpiDev; // null until the bus has been opened
    spi spi0;
    std::mutex mutex;
    bool initialised;
    // Last register page written to each converter (0xFF = unknown), kept by
    // the converter drivers; reset when the bus opens.
    uint8_t adcPage[4];
    uint8_t dacPage[8];
};

extern BSPSPI_Handler_t BSPSPI_Handler;

// Opens the bus once: 1 on success (also when already open), 0 on failure
// (the next call tries again).
int BSPSPI_Init();

// Closes the bus (exit handler, tests); the next BSPSPI_Init opens it again.
void BSPSPI_DeInit();

// One message of two transfers on the bus device (prologue, then data): 1 or 0.
// Called only inside a board transfer.
int spi_transmit(const spi_transceiver_t *pTransceiver);

// The board transfer of every chip on the bus: under the bus mutex selects
// the chip's multiplexer value, writes its SPI mode and speed, runs the given
// transceivers in order (stopping at the first failure) and selects the idle
// value again. 1 only when the mode was written and every transfer succeeded.
int BSPSPI_Transfer(uint8_t mux, uint8_t mode, uint32_t speedHz, const spi_transceiver_t *transceivers, uint32_t count);

// The board transfer of a paged chip (converters): as BSPSPI_Transfer, and,
// under the same bus mutex, when *pageCache differs from page the page
// select goes first and the cache takes the page (0xFF, unknown, when the
// select failed). So a register access always lands on its page even when
// several threads use pages of one chip.
int BSPSPI_TransferPaged(uint8_t mux, uint8_t mode, uint32_t speedHz, uint8_t *pageCache, uint8_t page,
                         const spi_transceiver_t &pageSelect, const spi_transceiver_t *transceivers, uint32_t count);
