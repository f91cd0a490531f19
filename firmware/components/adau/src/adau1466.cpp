// ADAU1466 SPI framing and block writes.
#include "adau/adau1466.hpp"

#include "log/Log.hpp"

#include <algorithm>
#include <vector>

namespace {

// Frames register and memory accesses to one chip as SPI messages that start with three header
// bytes: a direction byte, then the 16-bit address, high byte first. A handle is opened first and
// then given three zero-byte writes before register traffic. Single-register writes go through the
// block write, which cuts long data into chunks. The functions return 0 on success and 1024 on
// failure.
constexpr uint8_t kWriteAddress = 0x00;

} // namespace

int adau1466_open(struct_adau1466_t *h, const char *device) {
    if (!LIB_ASSERT(h != nullptr))
        return 1024;
    // An fd of 0 or more counts as open and makes a repeated call do nothing, so the caller must
    // set fd to -1 before the first open.
    if (h->fd >= 0)
        return 0;
    h->dev = device;
    if (spi_open(&h->spi, device) != 0) {
        h->fd = -1;
        return 1024;
    }
    h->fd = h->spi.fd;
    return 0;
}

int adau1466_setSpiMode(struct_adau1466_t *h) {
    if (!LIB_ASSERT(h != nullptr))
        return 1024;
    const uint8_t zero = 0;
    for (int i = 0; i < 3; ++i)
        if (spi_write(&h->spi, &zero, 1) != 0)
            return 1024;
    return 0;
}

int adau1466_setSpeed(struct_adau1466_t *h, uint32_t hz) {
    if (h == nullptr)
        return 1024;
    return spi_setSpeed(&h->spi, hz) == 0 ? 0 : 1024;
}

int adau1466_writeRegisterBlock(struct_adau1466_t *h, uint16_t address, uint32_t length, const uint8_t *data) {
    if (h == nullptr) {
        lib_assertFailed("pAdau1466 != ((void *)0)", __FILE__, __LINE__);
        return 1024;
    }
    uint32_t done = 0;
    uint16_t at = address;
    bool ok = true;
    // Whole chunks, then the remainder (or the whole block when it is short).
    while (ok && length - done >= ADAU1466_CHUNK) {
        const uint8_t header[3] = {kWriteAddress, uint8_t(at >> 8), uint8_t(at)};
        ok = spi_regWrite(&h->spi, header, data + done, ADAU1466_CHUNK) == 0;
        done += ADAU1466_CHUNK;
        // Addresses count 4-byte words, so a 512-byte chunk moves the address on by 128: 0x1000 is
        // followed by 0x1080.
        at = static_cast<uint16_t>(at + ADAU1466_CHUNK / 4);
    }
    if (ok && done < length) {
        const uint8_t header[3] = {kWriteAddress, uint8_t(at >> 8), uint8_t(at)};
        ok = spi_regWrite(&h->spi, header, data + done, length - done) == 0;
    }
    if (!ok) {
        log_error("adau1466_writeRegisterBlock fd %d reg %08x\n", h->fd, address);
        return 1024;
    }
    return 0;
}

int adau1466_writeRegister(struct_adau1466_t *h, uint16_t address, uint16_t value) {
    const uint8_t data[2] = {uint8_t(value >> 8), uint8_t(value)};
    return adau1466_writeRegisterBlock(h, address, sizeof data, data);
}

int adau1466_readRegisterBlock(struct_adau1466_t *h, uint16_t address, uint32_t length, uint8_t *out) {
    if (h == nullptr || (out == nullptr && length != 0))
        return 1024;
    const uint8_t header[3] = {0x01, uint8_t(address >> 8), uint8_t(address)};
    // The answer lands in a local buffer first, so out stays untouched when the transfer fails.
    std::vector<uint8_t> answer(length);
    const spi_transceiver_t t{header, sizeof header, nullptr, length, answer.data(), length};
    if (spi_transceive(&h->spi, &t) != 0)
        return 1024;
    std::copy(answer.begin(), answer.end(), out);
    return 0;
}
