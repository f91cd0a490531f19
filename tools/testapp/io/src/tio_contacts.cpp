// The contact records of the settings image, found through the build's own
// description.
#include "testapp/tio_contacts.hpp"

#include "testapp/tprop_model.hpp"

namespace {

// The cast is unchecked, so T has to be the type stored under code. The pointer leads to the
// stored value itself, so writing through it changes the settings.
template <class T> T *locate(uint16_t code, uint32_t address) {
    void *p = nullptr;
    return tprop_locate(code, address, &tprop_settings.store, &p) == 0 ? static_cast<T *>(p) : nullptr;
}

} // namespace

bool tio_outputRecord(uint32_t o, tio_outputRecord_t &out) {
    if (o >= TIO_CONTACT_OUTPUTS)
        return false;
    const uint32_t address = tio_contactOutputAddress(o);
    // The member byte sits in bits 16..23, between group and index, so adding it for ENABLE leaves
    // the output number as it was.
    tio_outputRecord_t r{
        locate<tcmd_u8U32U32_t>(eCmd_code_GPO_TYPE, address),
        locate<tcmd_gpoTrigger_t>(eCmd_code_GPO_TRIGGER, address),
        locate<uint8_t>(eCmd_code_ENABLE, address | uint32_t{eCmd_memberType_GPO_TRIGGER} << 16),
    };
    if (r.type == nullptr || r.trigger == nullptr || r.enable == nullptr)
        return false;
    // The caller's struct is written only when all three records were found.
    out = r;
    return true;
}

tcmd_u8U32_t *tio_inputValue(uint32_t i) {
    if (i >= TIO_CONTACT_INPUTS)
        return nullptr;
    return locate<tcmd_u8U32_t>(eCmd_code_GPI_VALUE, tio_contactInputAddress(i) | uint32_t{eCmd_memberType_GPI} << 16);
}
