// The two ADAU1466 chips of the model-F board: start-up, download, channels.
#include "adau/adau1466.hpp"

#include "hal/gpio.hpp"
#include "log/Log.hpp"
#include "utilities/UniqueFd.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Brings up two DSP chips over SPI. The set-up pulses their reset line, replaces the handles,
// reads three image files per chip, plays a fixed table of steps into each chip and then enables
// the channels. Ownership sits in g_owned, while adaudsp_devices holds plain pointers to the same
// handles, so the two must be kept in step. Later channel changes write one parameter word to the
// chip behind the channel, and closing ends the SPI connections and clears the pointers.
struct_adaudsp_t adaudsp_devices{nullptr, nullptr};

namespace {

constexpr int kResetChip = 3;
constexpr int kResetLine = 11;
constexpr uint16_t kMemoryPage = 0xF899;
// Chip mask with bit 0 for chip 0 and bit 1 for chip 1; a step with mask 1 or 2 runs on that one
// chip only.
constexpr uint8_t kBoth = 3;

using S = adaudsp_step_t;
// Steps run from top to bottom. Image 0 to 2 picks program, dm0 or dm1, -1 a zero fill, and the
// length counts bytes. The areas at 0x0000 and 0x6000 are each written twice, with kMemoryPage set
// to 1 for the zero fill and back to 0 afterwards, so moving a page write would send a block to
// the wrong page.
constexpr adaudsp_step_t kSequence[] = {
    {S::reg, 1, kBoth, 0xF890, 0x0000, 0, 0, 0},
    {S::reg, 1, kBoth, 0xF890, 0x0001, 0, 0, 0},
    {S::delay, 2, kBoth, 0, 255, 0, 0, 0},
    {S::reg, 3, kBoth, 0xF400, 0x0000, 0, 0, 0},
    {S::reg, 3, kBoth, 0xF400, 0x0001, 0, 0, 0},
    {S::delay, 4, kBoth, 0, 255, 0, 0, 0},
    {S::reg, 5, kBoth, 0xF403, 0x0000, 0, 0, 0},
    {S::reg, 5, kBoth, 0xF403, 0x0001, 0, 0, 0},
    {S::reg, 6, kBoth, 0xF003, 0x0000, 0, 0, 0},
    {S::reg, 7, kBoth, 0xF001, 0x0002, 0, 0, 0},
    {S::reg, 7, kBoth, 0xF002, 0x0001, 0, 0, 0},
    {S::reg, 7, kBoth, 0xF005, 0x0005, 0, 0, 0},
    {S::reg, 8, kBoth, 0xF003, 0x0001, 0, 0, 0},
    {S::delay, 9, kBoth, 0, 255, 0, 0, 0},
    {S::reg, 10, kBoth, 0xF050, 0x1FFF, 0, 0, 0},
    {S::reg, 10, kBoth, 0xF051, 0x001F, 0, 0, 0},
    {S::regRange, 11, kBoth, 0xF180, 0x0002, 24, 0, 0},
    {S::reg, 12, kBoth, 0xF200, 0x034A, 0, 0, 0},
    {S::reg, 12, 1, 0xF204, 0x2752, 0, 0, 0},
    {S::reg, 12, 2, 0xF204, 0x274A, 0, 0, 0},
    {S::reg, 12, kBoth, 0xF208, 0x4B4A, 0, 0, 0},
    {S::reg, 12, kBoth, 0xF20C, 0x6F4A, 0, 0, 0},
    {S::reg, 12, kBoth, 0xF210, 0x034A, 0, 0, 0},
    {S::reg, 12, kBoth, 0xF214, 0x274A, 0, 0, 0},
    {S::reg, 12, kBoth, 0xF218, 0x4B4A, 0, 0, 0},
    {S::reg, 13, 1, 0xF219, 0x000A, 0, 0, 0},
    {S::reg, 14, kBoth, 0xF21C, 0x6F4A, 0, 0, 0},
    {S::block, 15, kBoth, 0xC000, 0, 0, 0, ADAUDSP_PROGRAM_SIZE},
    {S::block, 16, kBoth, 0x0000, 0, 0, 1, ADAUDSP_DM_SIZE},
    {S::reg, 17, kBoth, kMemoryPage, 0x0001, 0, 0, 0},
    {S::block, 18, kBoth, 0x0000, 0, 0, -1, 1816},
    {S::reg, 19, kBoth, kMemoryPage, 0x0000, 0, 0, 0},
    {S::block, 20, kBoth, 0x6000, 0, 0, 2, ADAUDSP_DM_SIZE},
    {S::reg, 21, kBoth, kMemoryPage, 0x0001, 0, 0, 0},
    {S::block, 22, kBoth, 0x6000, 0, 0, -1, 7792},
    {S::reg, 23, kBoth, kMemoryPage, 0x0000, 0, 0, 0},
    {S::reg, 24, kBoth, 0xF403, 0x0000, 0, 0, 0},
    {S::reg, 24, kBoth, 0xF404, 0x0000, 0, 0, 0},
    {S::reg, 25, kBoth, 0xF401, 0x0002, 0, 0, 0},
    {S::reg, 26, kBoth, 0xF402, 0x0000, 0, 0, 0},
    {S::reg, 26, kBoth, 0xF402, 0x0001, 0, 0, 0},
    {S::delay, 27, kBoth, 0, 1, 0, 0, 0},
    {S::reg, 28, kBoth, 0xF400, 0x0000, 0, 0, 0},
};

struct Channel {
    int chip;
    uint16_t parameter;
    uint16_t page;
};
// Channels 0 and 1 sit on chip 0, channels 2 and 3 on chip 1, at the same two word addresses.
constexpr Channel kChannels[ADAUDSP_CHANNELS] = {{0, 0x019A, 0}, {0, 0x01FF, 0}, {1, 0x019A, 0}, {1, 0x01FF, 0}};

const char *const kDevices[2] = {"/dev/spidev1.81", "/dev/spidev1.75"};
const char *const kNames[2] = {"adauDsp0", "adauDsp1"};

// Resetting an entry frees the handle, so the matching pointer in adaudsp_devices must be cleared
// or replaced with it.
std::unique_ptr<struct_adau1466_t> g_owned[2];

void sleepUs(unsigned us) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// Reads an image whole, read-only; empty when missing or not `size` bytes.
std::vector<uint8_t> readImage(const std::string &path, uint32_t size) {
    orvex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The exact size matters because the block steps send a fixed length: a shorter buffer would
    // be read past its end.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != off_t(size)) {
        log_error("adaudsp image %s missing or not %u bytes", path.c_str(), size);
        return {};
    }
    std::vector<uint8_t> data(size);
    size_t done = 0;
    // A read may return fewer bytes than asked for, so it repeats until the image is full; end of
    // file before that counts as a failure.
    while (done < size) {
        ssize_t n = ::read(fd.get(), data.data() + done, size - done);
        if (n <= 0) {
            log_error("adaudsp image %s missing or not %u bytes", path.c_str(), size);
            return {};
        }
        done += size_t(n);
    }
    return data;
}

// Returns a borrowed pointer. The handle moves into g_owned only after the open and the mode
// writes have succeeded; on failure it is freed here and the result is null.
struct_adau1466_t *createChip(int chip) {
    auto h = std::make_unique<struct_adau1466_t>();
    std::memset(static_cast<void *>(h.get()), 0, sizeof *h);
    h->dyn_alloc = 1;
    // Must follow the memset: adau1466_open takes an fd of 0 for an open device and would skip the
    // SPI open.
    h->fd = -1;
    spi_create(&h->spi);
    if (adau1466_open(h.get(), kDevices[chip]) != 0)
        return nullptr;
    std::snprintf(h->name, sizeof h->name, "%s", kNames[chip]);
    std::snprintf(h->spi.name, sizeof h->spi.name, "%s", kNames[chip]);
    if (adau1466_setSpiMode(h.get()) != 0) {
        spi_close(&h->spi);
        return nullptr;
    }
    h->initialized = 1;
    g_owned[chip] = std::move(h);
    return g_owned[chip].get();
}

} // namespace

std::span<const adaudsp_step_t> adaudsp_sequence() {
    return kSequence;
}

std::string adaudsp_imageName(int chip, int image) {
    static const char *const kinds[3] = {"program", "dm0", "dm1"};
    // The mask keeps the name index at 0 or 1, and an image outside 0 to 2 falls back to the
    // program. Chip 1, image 2 gives adauDsp1_dm1.bin.
    return std::string(kNames[chip & 1]) + "_" + kinds[image < 0 || image > 2 ? 0 : image] + ".bin";
}

// Plays the steps meant for this chip in order. A failed write does not stop the run: the later
// steps still go out and the result becomes 1024.
int adaudsp_runSequence(struct_adau1466_t *h, int chip, std::span<const adaudsp_step_t> steps,
                        const uint8_t *const images[3]) {
    // Finds the longest zero fill so that one buffer serves them all; for kSequence that is 7792
    // bytes, which also covers the 1816-byte fill.
    uint32_t zeroBytes = 0;
    for (const adaudsp_step_t &s : steps)
        if (s.kind == S::block && s.image < 0)
            zeroBytes = std::max(zeroBytes, s.length);
    const std::vector<uint8_t> zeros(zeroBytes, 0);
    bool ok = true;
    for (const adaudsp_step_t &s : steps) {
        if (!(s.chips & (1 << chip)))
            continue;
        switch (s.kind) {
        case S::reg:
            // The write stands before "&& ok" on purpose: with the operands swapped, one failure
            // would skip all the writes after it.
            ok = adau1466_writeRegister(h, s.address, s.value) == 0 && ok;
            break;
        case S::regRange:
            for (uint16_t i = 0; i < s.count; ++i)
                ok = adau1466_writeRegister(h, uint16_t(s.address + i), s.value) == 0 && ok;
            break;
        case S::delay:
            // A delay value counts units of 50 microseconds, so 255 waits 12.75 ms.
            sleepUs(50u * s.value);
            break;
        case S::block:
            ok = adau1466_writeRegisterBlock(h, s.address, s.length, s.image < 0 ? zeros.data() : images[s.image]) ==
                     0 &&
                 ok;
            break;
        }
    }
    return ok ? 0 : 1024;
}

int adaudsp_download(struct_adau1466_t *h, int chip, const uint8_t *program, const uint8_t *dm0, const uint8_t *dm1) {
    const uint8_t *images[3] = {program, dm0, dm1};
    return adaudsp_runSequence(h, chip, kSequence, images);
}

std::string adaudsp_prodImageName(int chip, int image) {
    static const char *const kinds[3] = {"program", "param", "data"};
    return std::string(chip == 0 ? "adauProd_IC3B" : "adauProd_IC3A") + "_" +
           kinds[image < 0 || image > 2 ? 0 : image] + ".bin";
}

// Sizes are in bytes. Out-of-range arguments fall back just as in adaudsp_prodImageName, so a name
// and its size stay matched.
uint32_t adaudsp_prodImageSize(int chip, int image) {
    static const uint32_t kSizes[2][3] = {{624, 216, 80}, {760, 296, 80}};
    return kSizes[chip == 0 ? 0 : 1][image < 0 || image > 2 ? 0 : image];
}

// A chip that fails does not keep the other from being loaded, as long as both handles exist; any
// failure makes the result 1024.
int adaudsp_setup(const char *imageDir) {
    // Reset pulse on both chips.
    if (!gpio_isRequested(kResetChip, kResetLine))
        gpio_initPin(kResetChip, kResetLine, 2);
    gpio_setPin(kResetChip, kResetLine, 0);
    sleepUs(1000);
    gpio_setPin(kResetChip, kResetLine, 1);
    sleepUs(10000);

    // Drops the handles of an earlier set-up, which makes the call repeatable. It must come before
    // createChip, which would otherwise replace an owned handle without closing its SPI device.
    adaudsp_close();
    log_info("Create adauDSP0");
    adaudsp_devices.adau0 = createChip(0);
    // Chip 1 is tried only once chip 0 is there; otherwise its pointer stays null from the close
    // above and both chips count as failed.
    if (adaudsp_devices.adau0 != nullptr) {
        log_info("Create adauDSP1");
        adaudsp_devices.adau1 = createChip(1);
    }
    sleepUs(100000);
    log_info("Upload adaudsp firmware");
    int result = 0;
    struct_adau1466_t *chips[2] = {adaudsp_devices.adau0, adaudsp_devices.adau1};
    for (int chip = 0; chip < 2; ++chip) {
        if (chips[chip] == nullptr) {
            result = 1024;
            continue;
        }
        const std::string dir = imageDir != nullptr ? imageDir : ".";
        auto program = readImage(dir + "/" + adaudsp_imageName(chip, 0), ADAUDSP_PROGRAM_SIZE);
        auto dm0 = readImage(dir + "/" + adaudsp_imageName(chip, 1), ADAUDSP_DM_SIZE);
        auto dm1 = readImage(dir + "/" + adaudsp_imageName(chip, 2), ADAUDSP_DM_SIZE);
        if (program.empty() || dm0.empty() || dm1.empty()) {
            result = 1024; // never a partial download
            continue;
        }
        // The download runs at 1 MHz, and the chip is left at 10 MHz afterwards even when the
        // download failed.
        adau1466_setSpeed(chips[chip], 1000000);
        if (adaudsp_download(chips[chip], chip, program.data(), dm0.data(), dm1.data()) != 0)
            result = 1024;
        adau1466_setSpeed(chips[chip], 10000000);
    }
    log_info("Upload adaudsp firmware done");
    sleepUs(100000);
    for (uint8_t ch = 0; ch < ADAUDSP_CHANNELS; ++ch)
        if (adaudsp_enableChannel(ch, 1) != 0)
            result = 1024;
    return result;
}

// Returns 2 for a channel out of range and 1024 for an absent chip or a failed write. The value
// goes out as a full 32-bit word.
int adaudsp_enableChannel(uint8_t channel, uint32_t value) {
    if (channel >= ADAUDSP_CHANNELS)
        return 2;
    const Channel &c = kChannels[channel];
    struct_adau1466_t *h = c.chip == 0 ? adaudsp_devices.adau0 : adaudsp_devices.adau1;
    if (h == nullptr)
        return 1024;
    if (h->dev == nullptr) {
        lib_assertFailed("devStr != ((void *)0)", __FILE__, __LINE__);
        return 1024;
    }
    // The page has to be selected first, because the parameter address alone does not say which
    // page it belongs to.
    if (adau1466_writeRegister(h, kMemoryPage, c.page) != 0)
        return 1024;
    // Four bytes fill one word address, high byte first: value 1 is sent as 00 00 00 01.
    const uint8_t data[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return adau1466_writeRegisterBlock(h, c.parameter, sizeof data, data);
}

void adaudsp_close() {
    for (int chip = 0; chip < 2; ++chip) {
        if (g_owned[chip]) {
            if (spi_close(&g_owned[chip]->spi) != 0)
                log_error(" device %s not open", g_owned[chip]->name);
            g_owned[chip].reset();
        }
    }
    adaudsp_devices = {nullptr, nullptr};
}
