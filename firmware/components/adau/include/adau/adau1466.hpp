#pragma once
// The two ADAU1466 DSPs of the model-F I/O board: "adauDsp0" on
// /dev/spidev1.81 (CS0) and "adauDsp1" on /dev/spidev1.75 (CS1).
//
// A write frame is [0x00, address high, address low] and the data in one
// chip-select frame; registers are 16 bits, parameters 32 bits, high byte
// first. Blocks of 512 bytes or more go out in 512-byte chunks, the address
// advancing by 128 (32-bit words) per chunk, then the remainder.
#include "hal/spi.hpp"

#include <cstdint>
#include <span>
#include <string>

constexpr uint32_t ADAU1466_CHUNK = 512;
constexpr uint32_t ADAUDSP_PROGRAM_SIZE = 19028;
constexpr uint32_t ADAUDSP_DM_SIZE = 81920;
constexpr uint8_t ADAUDSP_CHANNELS = 4;

struct struct_adau1466_t {
    uint8_t dyn_alloc; // the handle was allocated by the component
    const char *dev;   // device path
    ::spi spi;         // the SPI object of the chip select
    int fd;            // -1 until opened
    char name[33];
    uint8_t initialized;
};

struct struct_adaudsp_t {
    struct_adau1466_t *adau0; // null until the chip was set up
    struct_adau1466_t *adau1;
};
extern struct_adaudsp_t adaudsp_devices;

int adau1466_open(struct_adau1466_t *pAdau1466, const char *device); // 0, or 1024
int adau1466_setSpiMode(struct_adau1466_t *pAdau1466);               // 0 or 1024
int adau1466_setSpeed(struct_adau1466_t *pAdau1466, uint32_t hz);    // 0 or 1024
int adau1466_writeRegisterBlock(struct_adau1466_t *pAdau1466, uint16_t address, uint32_t length,
                                const uint8_t *data); // 0 or 1024
int adau1466_writeRegister(struct_adau1466_t *pAdau1466, uint16_t address, uint16_t value);
// One read frame: [0x01, address high, address low], then length bytes into
// out (written only when the transfer succeeded). 0 or 1024.
int adau1466_readRegisterBlock(struct_adau1466_t *pAdau1466, uint16_t address, uint32_t length, uint8_t *out);

// One step of the download sequence, as data.
struct adaudsp_step_t {
    enum Kind : uint8_t { reg, regRange, delay, block } kind;
    uint8_t step;     // 1-28
    uint8_t chips;    // bit 0: chip 0, bit 1: chip 1
    uint16_t address; // reg, regRange (first), block
    uint16_t value;   // reg, regRange: value; delay: steps of 50 us
    uint16_t count;   // regRange: registers
    int8_t image;     // block: 0 programme, 1 data memory 0, 2 data memory 1, -1 zeros
    uint32_t length;  // block: bytes
};
std::span<const adaudsp_step_t> adaudsp_sequence();

// The image file names of a chip in the program's folder: programme, data
// memory 0, data memory 1.
std::string adaudsp_imageName(int chip, int image);

// Start-up of both chips: reset pulse, handles, download of both chips from
// the images in imageDir, and all four channels enabled. A chip whose images
// are missing or of the wrong size is refused with one log line before any
// write; the result is then 1024. 0 when everything was written.
int adaudsp_setup(const char *imageDir);

// Writes the steps of a download table that name the chip (bit 0 chip 0,
// bit 1 chip 1), every step also after a failed one; block steps take
// images[image] (zeros for image -1). 0, or 1024 when a write failed.
int adaudsp_runSequence(struct_adau1466_t *pAdau1466, int chip, std::span<const adaudsp_step_t> steps,
                        const uint8_t *const images[3]);
// The production build's default download images of a chip (0 IC3B, 1 IC3A):
// program, parameter and data memory, by file name and size.
std::string adaudsp_prodImageName(int chip, int image);
uint32_t adaudsp_prodImageSize(int chip, int image);
// Downloads one chip from images already read (sizes checked by the caller).
int adaudsp_download(struct_adau1466_t *pAdau1466, int chip, const uint8_t *program, const uint8_t *dm0,
                     const uint8_t *dm1);

// 0, 2 for a channel above 3, 1024 when its chip is not set up or a write failed.
int adaudsp_enableChannel(uint8_t channel, uint32_t value);

// The same under the name the property callbacks know: slot = channel.
inline int adaudsp_setParam(uint8_t slot, uint32_t value) {
    return adaudsp_enableChannel(slot, value);
}

// Exit handler: closes both chips and frees their records.
void adaudsp_close();
