// Random SPI messages into every simulated audio-side chip: each answers or
// refuses, never reads or writes outside its registers, never crashes.
#include "simadau/Adau.hpp"
#include "simconv/Converters.hpp"
#include "simio/IoBoard.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// The board as far as the chips use it: lines they drive.
class FakeBoard final : public sim::Board {
public:
    int gpioValue(int, int) const override { return 1; }
    bool gpioIsOutput(int, int) const override { return false; }
    bool gpioDrive(int, int, int) override { return true; }
    void addGpioListener(std::shared_ptr<sim::GpioListener>) override {}
    void addSpiChip(const std::string &, int, std::shared_ptr<sim::SpiChip>) override {}
    void addI2cChip(int, uint16_t, std::shared_ptr<sim::I2cChip>) override {}
    bool addCharDevice(const std::string &, std::shared_ptr<sim::CharDevice>) override { return true; }
    int spiMuxValue() const override { return 0; }
    void *mapPhysical(uint64_t, size_t) override { return nullptr; }
    bool remoteprocRunning(int) const override { return false; }
    std::string remoteprocFirmware(int) const override { return {}; }
    void onRemoteproc(std::function<void(int, bool)>) override {}
    sim::Counters counters() const override { return {}; }
};

struct Chips {
    FakeBoard board;
    simio::IoBoard io{board, {}};
    simio::IoBoard ioU{board, {2, 2}};
    simconv::Pcm512x dac;
    simconv::Tlv320adc adc;
    simconv::Njw1195a volume;
    simconv::McpBank expanders{{{0, false, {}}, {1, false, {}}, {4, true, {}}}};
    simadau::Adau1466 adau;
    sim::SpiChip *all[7] = {&io, &ioU, &dac, &adc, &volume, &expanders, &adau};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Chips chips;
    if (size < 3)
        return 0;
    // byte 0: chip; byte 1: prologue length (low 3 bits) and whether the
    // data transfer reads; the rest: prologue, then data.
    sim::SpiChip *chip = chips.all[data[0] % 7];
    const size_t prologue = data[1] & 7;
    const bool read = data[1] & 8;
    if (data[0] % 7 == 6 && (data[1] & 16)) {
        // The ADAU needs its three mode writes before it takes frames.
        for (int i = 0; i < 3; ++i) {
            sim::SpiMessage m;
            m.transfers.resize(1);
            m.transfers[0].tx = {0};
            m.transfers[0].rx = {0};
            chip->transfer(m);
        }
    }
    sim::SpiMessage message;
    message.device = "/dev/spidev0.66";
    sim::SpiTransfer first, second;
    const size_t p = prologue < size - 2 ? prologue : size - 2;
    first.tx.assign(data + 2, data + 2 + p);
    first.rx.assign(p, 0);
    const size_t rest = size - 2 - p;
    if (read) {
        second.tx.assign(rest, 0);
    } else {
        second.tx.assign(data + 2 + p, data + size);
    }
    second.rx.assign(rest, 0);
    message.transfers = {first, second};
    chip->transfer(message);
    if (message.transfers.size() != 2 || message.transfers[1].rx.size() != rest)
        __builtin_trap(); // a chip must answer in place, never resize the buffers
    return 0;
}
