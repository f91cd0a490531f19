#pragma once
// SPI device object over spidev (/dev/spidev<bus>.<chip select>).
//
// Every transfer uses the object's transfer speed, delay and word size and
// sets the change-chip-select flag on its last transfer. No lock: an object
// is used by one thread, or under the lock of the bus it belongs to.
#include <cstdint>

struct spi {
    uint8_t owned;          // 1 when spi_create allocated the object
    const char *path;       // device path, kept by the caller
    int fd;                 // -1 = closed
    char name[33];          // at most 32 characters, printed in messages
    uint8_t open;           // 1 after a successful spi_open
    uint32_t maxSpeed;      // Hz, written to the device at open
    uint32_t transferSpeed; // Hz, used for every transfer
    uint8_t mode;           // SPI mode 0 to 3
    uint8_t bitsPerWord;
    uint16_t delay; // µs between transfers
};

// With nullptr allocates a zeroed object (owned flag set), otherwise zeroes
// obj; then sets descriptor -1, maximum speed 30 MHz, transfer speed 1 MHz,
// mode 0, 8 bits per word, delay 0. nullptr when memory is short.
spi *spi_create(spi *obj);

// Frees an object spi_create allocated (after closing it); a caller-owned
// object is only closed.
void spi_destroy(spi *obj);

// Opens the device read-write and writes mode 0, 8 bits per word and the
// 30 MHz maximum speed. 0, or -1 when the device does not open or does not
// take one of the settings (the descriptor is then closed again).
int spi_open(spi *obj, const char *path);

// Closes the descriptor: 0, or -1 (" device %s not open") when it was not open.
int spi_close(spi *obj);

// Stores and writes the SPI mode; true when the device took it.
bool spi_setMode(spi *obj, uint8_t mode);

// Stores the transfer speed (nothing is written to the device): 0 or -1.
int spi_setSpeed(spi *obj, uint32_t hz);

// Reports a missing SPI object (assertion "spi != ((void *)0)") and returns -1.
int spi_assertNullSpi();

// One transmit-only transfer: 0 or -1.
int spi_write(spi *obj, const uint8_t *data, uint32_t len);

// One full-duplex transfer of len bytes: 0 or -1.
int spi_ReadWrite(spi *obj, const uint8_t *tx, uint8_t *rx, uint32_t len);

// One message: 3 bytes from reg (the chip's register prologue), then len
// bytes of data, the chip select held between them: 0 or -1.
int spi_regWrite(spi *obj, const uint8_t *reg, const uint8_t *data, uint32_t len);

// One message of two transfers on obj: the prologue (transmit only), then
// max(txLen, rxLen) bytes that send tx (zeros when null) and store into rx
// when given. 0 or -1; the board bus wraps it as spi_transmit.
struct spi_transceiver_t {
    const uint8_t *pPrologue;
    uint32_t prologueLen;
    const uint8_t *pTxData;
    uint32_t txLen;
    uint8_t *pRxData;
    uint32_t rxLen;
};
int spi_transceive(spi *obj, const spi_transceiver_t *transceiver);
