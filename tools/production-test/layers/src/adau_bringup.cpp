// The production bring-up of the two ADAU1466 DSPs and their read-back.
#include "prodlayers/adau.hpp"
#include "prodlayers/board.hpp"

#include "utilities/UniqueFd.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using S = adaudsp_step_t;
constexpr uint8_t kIC3B = 1, kIC3A = 2, kBoth = 3;
constexpr uint32_t kDownloadSpeed = 1000000, kRunSpeed = 10000000;

// Steps 1-11 of the download; register values of the serial ports and outputs
// are those of the stand-in design (all 0).
constexpr adaudsp_step_t kDownload[] = {
    {S::reg, 1, kBoth, 0xF890, 0x0000, 0, 0, 0}, // soft reset
    {S::reg, 1, kBoth, 0xF890, 0x0001, 0, 0, 0},
    {S::delay, 1, kBoth, 0, 255, 0, 0, 0},
    {S::reg, 2, kBoth, 0xF400, 0x0000, 0, 0, 0}, // hibernate
    {S::reg, 2, kBoth, 0xF400, 0x0001, 0, 0, 0},
    {S::delay, 2, kBoth, 0, 255, 0, 0, 0},
    {S::reg, 3, kBoth, 0xF403, 0x0000, 0, 0, 0}, // kill core
    {S::reg, 3, kBoth, 0xF403, 0x0001, 0, 0, 0},
    {S::reg, 4, kBoth, 0xF003, 0x0000, 0, 0, 0}, // PLL enable
    {S::reg, 4, kBoth, 0xF001, 0x0002, 0, 0, 0}, // PLL control
    {S::reg, 4, kBoth, 0xF002, 0x0001, 0, 0, 0}, // PLL clock source
    {S::reg, 4, kBoth, 0xF005, 0x0005, 0, 0, 0}, // MCLK output
    {S::reg, 4, kBoth, 0xF003, 0x0001, 0, 0, 0},
    {S::delay, 4, kBoth, 0, 255, 0, 0, 0},       // PLL lock
    {S::reg, 5, kBoth, 0xF050, 0x1FFF, 0, 0, 0}, // power enable
    {S::reg, 5, kBoth, 0xF051, 0x001F, 0, 0, 0},
    {S::reg, 5, kBoth, 0xF422, 0x0000, 0, 0, 0},       // panic parity mask
    {S::reg, 6, kIC3A, 0xF512, 0x0007, 0, 0, 0},       // multipurpose pin 2 mode
    {S::regRange, 7, kBoth, 0xF180, 0x0000, 16, 0, 0}, // serial output sources
    {S::regRange, 7, kBoth, 0xF194, 0x0000, 4, 0, 0},
    {S::reg, 8, kBoth, 0xF200, 0x0000, 0, 0, 0}, // serial port control
    {S::reg, 8, kBoth, 0xF204, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF208, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF209, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF20C, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF20D, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF210, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF214, 0x0000, 0, 0, 0},
    {S::reg, 8, kIC3B, 0xF215, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF218, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF219, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF21C, 0x0000, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF21D, 0x0000, 0, 0, 0},
    {S::block, 9, kIC3B, 0xC000, 0, 0, 0, 624}, // program memory
    {S::block, 9, kIC3A, 0xC000, 0, 0, 0, 760},
    {S::block, 9, kIC3B, 0x0000, 0, 0, 1, 216}, // parameter memory
    {S::block, 9, kIC3A, 0x0000, 0, 0, 1, 296},
    {S::block, 9, kBoth, 0x6000, 0, 0, 2, 80},    // data memory
    {S::reg, 10, kBoth, 0xF403, 0x0000, 0, 0, 0}, // kill core off
    {S::reg, 10, kBoth, 0xF404, 0x0000, 0, 0, 0}, // start address
    {S::reg, 10, kBoth, 0xF401, 0x0002, 0, 0, 0}, // start pulse
    {S::reg, 10, kBoth, 0xF402, 0x0000, 0, 0, 0}, // start core
    {S::reg, 10, kBoth, 0xF402, 0x0001, 0, 0, 0},
    {S::delay, 10, kBoth, 0, 1, 0, 0, 0},         // start delay
    {S::reg, 11, kBoth, 0xF400, 0x0000, 0, 0, 0}, // hibernate off
};

struct Device {
    const char *path;
    const char *name;
};
constexpr Device kDevices[2] = {{"/dev/spidev1.81", "adauDsp0"}, {"/dev/spidev1.75", "adauDsp1"}};

struct_adau1466_t g_chips[2];
struct_adau1466_t *g_ic3b = nullptr, *g_ic3a = nullptr; // for the read-back

// The chip's three images from the folder; false when one is missing or of the wrong size.
bool readImages(const char *imageDir, int chip, std::vector<uint8_t> (&images)[3]) {
    for (int image = 0; image < 3; ++image) {
        const std::string path = std::string(imageDir) + "/" + adaudsp_prodImageName(chip, image);
        orvex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        const uint32_t size = adaudsp_prodImageSize(chip, image);
        images[image].assign(size + 1, 0);
        if (!fd || ::read(fd.get(), images[image].data(), size + 1) != static_cast<ssize_t>(size))
            return false;
        images[image].resize(size);
    }
    return true;
}

} // namespace

struct_adau1466_t *adau1466_create(struct_adau1466_t *obj) {
    if (obj == nullptr)
        return nullptr;
    *obj = struct_adau1466_t{};
    spi_create(&obj->spi);
    obj->fd = -1;
    return obj;
}

int adau1466_setName(struct_adau1466_t *obj, const char *name) {
    if (obj == nullptr || name == nullptr || std::strlen(name) > 32)
        return -1;
    std::snprintf(obj->name, sizeof obj->name, "%s", name);
    return 0;
}

void adau1466_hardwareReset() {
    BSPGPIO_MAIN_adau_reset();
}

namespace prod {

std::span<const adaudsp_step_t> adaudsp_defaultDownload() {
    return kDownload;
}

int adaudsp_init(struct_adaudsp_t *h, const char *imageDir) {
    if (h == nullptr || imageDir == nullptr)
        return 1024;
    adau1466_hardwareReset();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int chip = 0; chip < 2; ++chip) {
        struct_adau1466_t *c = adau1466_create(&g_chips[chip]);
        adau1466_open(c, kDevices[chip].path); // a device that does not open fails every later write
        adau1466_setName(c, kDevices[chip].name);
        adau1466_setSpiMode(c);
    }
    h->adau0 = g_ic3b = &g_chips[0];
    h->adau1 = g_ic3a = &g_chips[1];
    // A download that did not land is reported: the last speed setting alone
    // (which never touches the bus) would report every download as done.
    bool ok = true;
    for (int chip = 0; chip < 2; ++chip) {
        struct_adau1466_t *c = &g_chips[chip];
        std::vector<uint8_t> images[3];
        const bool haveImages = readImages(imageDir, chip, images);
        ok = ok && haveImages;
        adau1466_setSpeed(c, kDownloadSpeed);
        std::vector<adaudsp_step_t> steps;
        for (const adaudsp_step_t &s : kDownload)
            if (haveImages || s.kind != S::block)
                steps.push_back(s);
        const uint8_t *data[3] = {images[0].data(), images[1].data(), images[2].data()};
        ok = adaudsp_runSequence(c, chip, steps, data) == 0 && ok;
        ok = adau1466_setSpeed(c, kRunSpeed) == 0 && ok;
    }
    return ok ? 0 : 1024;
}

} // namespace prod

int SIGMA_READ_REGISTER_BLOCK(uint8_t deviceAddress, uint16_t address, uint32_t length, uint8_t *out) {
    struct_adau1466_t *chip = deviceAddress == 1 ? g_ic3b : g_ic3a;
    if (chip == nullptr)
        return 1024;
    return adau1466_readRegisterBlock(chip, address, length, out);
}
