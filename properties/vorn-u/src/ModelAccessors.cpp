// The resolvers only Vorn U names, over the accessors every model has.
#include "properties/Accessors.hpp"

// The generator's wave-tune gain: channel 0 of the group whatever the channel
// index says.
uint32_t properties_getGainOut(prop_address_t address, int16_t **out) {
    return properties_getGain(address & 0xFFFFFF00u, out);
}

// Further names of the GAIN and ENABLE resolvers under which parts of the
// application reach them; same answers as the full forms.
uint32_t properties_getGain_2(prop_address_t address, int16_t **out) {
    return properties_getGain(address, out);
}
uint32_t properties_getEnable_2(prop_address_t address, uint8_t **out) {
    return properties_getEnable(address, out);
}
uint32_t properties_getEnable_3(prop_address_t address, uint8_t **out) {
    return properties_getEnable(address, out);
}
uint32_t properties_getEnable_4(prop_address_t address, uint8_t **out) {
    return properties_getEnable(address, out);
}

uint32_t properties_getStructGain_2(prop_address_t address, prop_settings_t *pSettings, int16_t **out) {
    return properties_getStructGain(address, pSettings, out);
}
