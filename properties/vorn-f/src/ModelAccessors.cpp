// The resolvers only Vorn F names, over the accessors every model has.
#include "properties/Accessors.hpp"

uint32_t properties_getGainFirstChannel(prop_address_t address, int16_t **out) {
    return properties_getGain(address & 0xFFFFFF00u, out);
}
