// Model F as the engine's setter sees it (description, limits, access levels,
// the settings-change mark), the value type of a code and the fallback of a
// filter type.

#include "Describe.hpp"

#include "properties/AccessLevel.hpp"
#include "properties/Defaults.hpp"

namespace propmodel::set {

bool defaultFilterType(prop_address_t address, int64_t *fallback) {
    const prop_filter_t *band = nullptr;
    if (properties_defaultFilterTable(address, &band) != 0 || band == nullptr) {
        return false;
    }
    *fallback = band->type;
    return true;
}

const prop::ValueType &valueTypeOf(uint16_t code) {
    const prop::ValueType *vt = prop::findValueType(properties_model(), code);
    return *vt;
}

namespace {

uint32_t accessLevelOf(uint16_t code, prop_address_t address) {
    return properties_getAccessLevel(static_cast<cmd_code_e>(code), address);
}

// A change the hardware took arms the settings save; while the settings file
// is replayed nothing is marked.
void markChanged() {
    if (prop_hwApply && prop_callbacks.prop_markChanged != nullptr) {
        prop_callbacks.prop_markChanged();
    }
}

} // namespace

const prop::SetModel kSetModel{&properties_model(), limitsOf, accessLevelOf, markChanged};

uint32_t limitValue(const prop::ValueType &vt, prop_address_t address, void *value, uint32_t clamp) {
    return prop::limitValue(kSetModel, vt, address, value, clamp);
}

bool accessAllowed(uint16_t code, prop_address_t address, uint32_t accessLevel) {
    return prop::accessAllowed(kSetModel, code, address, accessLevel);
}

void storeValue(void *stored, const void *value, std::size_t size, bool mark) {
    prop::storeValue(kSetModel, stored, value, size, mark);
}

uint32_t setValue(const TypeDesc &t, void *value, prop_settings_t *pSettings, cmd_record_t *record,
                  uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag) {
    return prop::setValue(kSetModel, t, value, pSettings, record, accessLevel, sendData, clampFlag);
}

} // namespace propmodel::set
