// Random PAGING values against the paging state machine: whatever a station
// sends, nothing reads or writes past the 32 zone records or the 64 listed
// zones, every zone stays in one of the four modes, and every result is one
// the handler documents. The DSP is a window nobody answers, on a clock that
// steps instead of sleeping, so every DSP exchange fails at once.
#include "app/callbacks.hpp"
#include "app/paging.hpp"
#include "app/settings_state.hpp"
#include "properties/Defaults.hpp"
#include "properties/set/Callbacks.hpp"
#include "sharc/Clock.hpp"
#include "sharc/Mcdata.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class SteppingClock : public sharc::Clock {
public:
    std::uint64_t nowMs() override { return now_; }
    void pollPause() override { now_ += 1; }
    void sleepMs(unsigned ms) override { now_ += ms; }

private:
    std::uint64_t now_ = 1000;
};

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool documented(uint32_t r) {
    return r == 0 || r == 1 || r == 2 || r == 128 || r == 0x8000 || r == 1024 || r == (128 | 1024);
}

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return uint32_t(byte()) << 24 | uint32_t(byte()) << 16 | uint32_t(byte()) << 8 | byte(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static SteppingClock clock;
    static auto window = std::make_unique<uint8_t[]>(sharc::kWindowSize);
    static const bool once = [] {
        properties_fillDefaults(&properties_settingsStore);
        settings_stateInit();
        prop_hwApply = true;
        MCDATA_attach(window.get(), sharc::kWindowSize, clock);
        return true;
    }();
    (void)once;
    paging_reset();
    Reader in{data, size};
    // A few zones start in a random state with a random owner.
    for (unsigned i = 0; i < 4; ++i) {
        paging_zone_t &z = paging_zones[in.byte() % PAGING_ZONES];
        z.paging.mode = in.byte() % 4;
        z.paging.ownerType = in.byte() % 3;
        z.paging.source = 0x44000000u | (in.byte() % 8);
        z.ownerAddress = in.byte() % 3;
        z.keepAliveTicks = in.byte() % 4;
        z.requestTicks = in.byte() % 4;
    }
    while (in.at < in.size) {
        prop_paging_t request{};
        request.mode = in.byte();
        request.source = (in.byte() & 1) ? in.word() : 0x44000000u | (in.byte() % 8);
        request.priority = in.byte();
        request.gain = int16_t(in.byte() << 8 | in.byte());
        request.zonesCount = uint16_t(in.byte() % 70);
        const uint16_t listed = request.zonesCount < PROP_PAGING_ZONES ? request.zonesCount : PROP_PAGING_ZONES;
        for (unsigned i = 0; i < listed; ++i)
            request.zones[i] = (in.byte() & 0x80) ? in.word() : in.byte() % 36;
        request.ownerType = in.byte() % 3;
        request.ownerIndex = 1;
        const uint32_t address = in.byte() % 3;
        const uint32_t r = paging_handleRequest(address, &request);
        check(documented(r));
        if (in.byte() % 4 == 0)
            paging_tick();
        for (const paging_zone_t &z : paging_zones) {
            check(z.paging.mode <= 3);
            check(z.requestTicks <= PAGING_REQUEST_TICKS);
            check(z.keepAliveTicks <= PAGING_START_TICKS);
        }
    }
    return 0;
}
