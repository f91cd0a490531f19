// The model-F steps around the field walk: the value type of a code, the
// limits that hold at an address, the access rule, and the fallback of a
// filter type.

#include "Describe.hpp"

#include "properties/AccessLevel.hpp"
#include "properties/Defaults.hpp"

namespace vornf::set {

bool defaultFilterType(prop_address_t address, int64_t *fallback) {
    const prop_filter_t *band = nullptr;
    if (properties_defaultFilterTable(address, &band) != 0 || band == nullptr) {
        return false;
    }
    *fallback = band->type;
    return true;
}

const prop::ValueType &valueTypeOf(uint16_t code) {
    const prop::ValueType *vt = prop::findValueType(properties_modelF, code);
    return *vt;
}

uint32_t limitValue(const prop::ValueType &vt, prop_address_t address, void *value, uint32_t clamp) {
    const Limits limits = limitsOf(vt.code, address);
    if (clamp) {
        clampFields(vt, limits, address, value);
        return 0;
    }
    return checkFields(vt, limits, value);
}

bool accessAllowed(uint16_t code, prop_address_t address, uint32_t accessLevel) {
    return properties_accessAllowed(accessLevel, properties_getAccessLevel(static_cast<cmd_code_e>(code), address));
}

} // namespace vornf::set
