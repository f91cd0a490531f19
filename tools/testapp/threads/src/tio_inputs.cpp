// The digital inputs of the I/O board as GPI value properties.
#include "testapp/tthreads.hpp"

#include "daibrd/dai_cmd.hpp"
#include "testapp/tio_contacts.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_setAt.hpp"

#include <mutex>

namespace {

constexpr uint32_t kFailed = 1024;
constexpr uint32_t kGpiValueMember = 0x96;
constexpr uint32_t kOnValue = 1000;
// Model F: 24 GPIOs; model U: 12 GPIs (bits 12 and above are not inputs).
constexpr uint32_t kInputs = TIO_CONTACT_INPUTS;

// The word of the last poll; one poll at a time (start-up and "Usrdai").
struct Inputs {
    std::mutex mutex;
    uint32_t word = 0;
};
Inputs &inputs() {
    static Inputs state;
    return state;
}

uint32_t gpiGroup() {
    return tio_boardType() == eDAIBRD_Board_U ? 0x08 : 0x06;
}

} // namespace

void gpio_resetInputs() {
    Inputs &in = inputs();
    std::lock_guard lock(in.mutex);
    in.word = 0;
}

uint32_t gpio_pollInputs(int force) {
    Inputs &in = inputs();
    std::lock_guard lock(in.mutex);
    uint8_t raw[4];
    // A failed read says nothing about the contacts: nothing is published
    // and the last word stays, so no contact is reported off by mistake.
    if (tio_receive(eDaiCmd_DigitalInputs, raw, sizeof raw) != 0)
        return kFailed;
    const uint32_t word = daibrd_le32(raw);
    const uint32_t changed = (force & 1) != 0 ? ~0u : word ^ in.word;
    const uint32_t group = gpiGroup();
    {
        std::lock_guard image(tprop_settings.mutex);
        for (uint32_t i = 0; i < kInputs; ++i) {
            if ((changed & (1u << i)) == 0)
                continue;
            const uint8_t on = (word >> i) & 1;
            const tcmd_u8U32_t value{on, on != 0 ? kOnValue : 0};
            const uint32_t address = group << 24 | kGpiValueMember << 16 | i;
            const uint32_t result =
                tprop_setGpiValueAt(address, &value, &tprop_settings.store, eCmd_accessLevel_internal, 1, nullptr);
            if (result != 0)
                return result;
        }
    }
    in.word = word;
    return 0;
}
