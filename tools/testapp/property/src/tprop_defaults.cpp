// DEFAULT of one property or of all of them: the factory value goes through
// the set-at wrapper of its code (LINK through the LINK worker) like a strict
// request, so it is checked, written to the hardware, stored, saved, copied to
// a linked partner and, when asked, announced. The pass of all defaults walks
// the description: LIMITS_RANGE_SIGNED first, LINK last, so links that were
// on carry every default to the partner until they are reset themselves.
#include "testapp/tprop_links.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tset_defaults.hpp"

#include <properties/DefaultWalk.hpp>
#include <properties/SendContext.hpp>

#include <cstring>

namespace {

uint32_t begin(cmd_sendData_t *sendData, void *) {
    ++sendData->updData.nesting;
    return 0;
}

uint32_t factoryDefault(uint16_t code, prop_address_t address, void *out, uint32_t size) {
    const void *value = nullptr;
    if (tprop_factoryValue(code, address, &value) != 0)
        return eErr_flag_invalid;
    std::memcpy(out, value, size);
    return 0;
}

uint32_t apply(uint16_t code, prop_address_t address, void *value, void *store, uint32_t level,
               cmd_sendData_t *sendData) {
    auto *image = static_cast<tprop_store_t *>(store);
    const cmd_sendCfg_t &cfg = sendData->updData.cfg;
    const int answer = cfg.withUpdate ? 1 : 0;
    if (code == eCmd_code_LINK)
        return tprop_setLinkAt(address, static_cast<const tprop_link_t *>(value), image, level, answer, cfg.pRequest);
    return tprop_setAt(code, address, value, image, level, answer, cfg.pRequest);
}

constexpr prop::DefaultModel kDefaults{&tprop_model, begin, factoryDefault, apply};

} // namespace

uint32_t tprop_setDefault(uint16_t code, uint32_t address, tprop_store_t *pStore, uint32_t level, int answer,
                          const ipc_msg_t *pRequest) {
    if (pStore == nullptr)
        return eErr_flag_error;
    const tprop_ownAddress_t own{pStore->device.address.index, pStore->device.address.deviceType};
    cmd_sendData_t sendData = tprop_sendContext(0x8000, answer, pRequest, &own);
    return prop::setDefault(kDefaults, code, address, pStore, level, &sendData);
}

uint32_t tprop_setAllDefaults(tprop_store_t *pStore, uint32_t level, int answer, const ipc_msg_t *pRequest) {
    if (pStore == nullptr)
        return eErr_flag_error;
    const tprop_ownAddress_t own{pStore->device.address.index, pStore->device.address.deviceType};
    cmd_sendData_t sendData = tprop_sendContext(0x8000, answer, pRequest, &own);
    return prop::setAllDefaults(kDefaults, pStore, level, &sendData);
}

uint32_t tprop_defaultLink(uint32_t address, tprop_store_t *pStore, uint32_t level, int answer,
                           const ipc_msg_t *pRequest) {
    return tprop_setDefault(eCmd_code_LINK, address, pStore, level, answer, pRequest);
}
