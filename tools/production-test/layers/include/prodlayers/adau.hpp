#pragma once
// The two ADAU1466 DSPs in the production build: bring-up with the default
// download, and the read-back of a register block.
//
// Devices: adau0 = IC3B on /dev/spidev1.81 ("adauDsp0"), adau1 = IC3A on
// /dev/spidev1.75 ("adauDsp1"). The default download images are production
// data read from a folder (adaudsp_prodImageName); a chip whose images are
// missing or of the wrong size gets the register sequence without the memory
// blocks, and the bring-up reports the failure.
#include "adau/adau1466.hpp"
#include <cstdint>
#include <span>

// Zeroes the handle, creates its SPI object, descriptor -1.
struct_adau1466_t *adau1466_create(struct_adau1466_t *obj);
// 0, or -1 for a null handle or a name longer than 32 characters.
int adau1466_setName(struct_adau1466_t *obj, const char *name);
// The DSP reset line low for 10 ms, then high.
void adau1466_hardwareReset();

namespace prod {

// The default download of both chips as one table: chip bit 0 IC3B, bit 1
// IC3A; block images 0 program (0xC000), 1 parameters (0x0000), 2 data (0x6000).
std::span<const adaudsp_step_t> adaudsp_defaultDownload();
// Reset, wait 10 ms, open both devices and switch them to SPI, then per chip
// (IC3B first): 1 MHz, the default download, 10 MHz. 0 when the images were
// there and every write and speed setting succeeded; 1024 otherwise.
int adaudsp_init(struct_adaudsp_t *h, const char *imageDir);

} // namespace prod

// Reads from IC3B when deviceAddress is 1, from IC3A otherwise: 0 or 1024.
int SIGMA_READ_REGISTER_BLOCK(uint8_t deviceAddress, uint16_t address, uint32_t length, uint8_t *out);
