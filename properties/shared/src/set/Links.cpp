// Links between the two channels of a stereo pair: the SET worker of LINK
// values (it keeps both sides mirrored and pushes the linked values across
// when a link is enabled), the link limits and default links, and the link
// setters through which a changed value is copied to the partner channel.

#include "Describe.hpp"
#include "properties/SendData.hpp"

#include "properties/LinkStep.hpp"
#include "properties/LinkWorker.hpp"
#include "properties/set/LinkTable.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Assert.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace propmodel::set {
namespace {

constexpr prop::LinkLayout kLinkLayout{offsetof(prop_link_t, enabled), offsetof(prop_link_t, addresses),
                                       offsetof(prop_link_t, count), PROP_LINK_ADDRESSES};

// Limits and defaults of every link value (a link names the same block of the
// other channel of its stereo pair), in the order of the link table.
const prop::LinkLimits &linkLimits() {
    static const prop::LinkLimits limits(linkIndex(), prop::stereoPartner, kLinkLayout, sizeof(prop_link_t));
    return limits;
}

uint32_t limitAt(prop_address_t address, const cmd_limitLink_t **out) {
    const cmd_limitLink_t *limit = linkLimits().limit(address);
    if (limit == nullptr) {
        return eErr_flag_invalid;
    }
    *out = limit;
    return 0;
}

uint32_t defaultAt(prop_address_t address, const prop_link_t **out) {
    const auto *link = static_cast<const prop_link_t *>(linkLimits().defaultValue(address));
    if (link == nullptr) {
        return eErr_flag_invalid;
    }
    *out = link;
    return 0;
}

// The same by group, channel index and member: 0, or 16 outside the linkable blocks.
template <typename T>
uint32_t rowEntryAt(uint8_t group, uint32_t channelIndex, uint32_t member, uint32_t (*at)(prop_address_t, const T **),
                    const T **out) {
    if (channelIndex > 0xFF || member > 0xFF) {
        return eErr_flag_invalid;
    }
    return at(prop_addressMake(group, uint8_t(member), 0, uint8_t(channelIndex)), out);
}

// The link step of a model: its link table, the LINK values of the store and
// the clamping typed builders.
bool linkState(uint32_t owner, void *store, prop::LinkState *out) {
    prop_link_t *link = nullptr;
    if (properties_getStructLink(owner, static_cast<prop_settings_t *>(store), &link) != 0) {
        return false;
    }
    *out = prop::linkStateOf(kLinkLayout, link);
    return true;
}

uint32_t setOnPartner(uint16_t code, prop_address_t address, void *value, void *store, uint32_t accessLevel,
                      cmd_sendData_t *sendData) {
    return buildByCode(code, address, value, static_cast<prop_settings_t *>(store), accessLevel, sendData, 1);
}

constexpr prop::LinkModel kLinkModel{linkIndex, linkState, setOnPartner};

// The LINK worker of model F: its callback (without one the value is stored
// and the settings marked) and its typed builder.
uint32_t applyLink(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    auto *s = static_cast<prop_link_t *>(stored);
    auto *v = static_cast<prop_link_t *>(value);
    if (prop_callbacks.prop_setLinkedChannels != nullptr) {
        return prop_callbacks.prop_setLinkedChannels(address, s, v);
    }
    storeValue(stored, value, sizeof *v, true);
    return 0;
}

uint32_t buildLink(prop_address_t address, void *value, void *store, uint32_t accessLevel, cmd_sendData_t *sendData) {
    return cmd_buildLink(address, static_cast<prop_link_t *>(value), static_cast<prop_settings_t *>(store), accessLevel,
                         sendData);
}

const prop::LinkSetModel kLinkSetModel{&kSetModel, &kLinkModel, eCmd_code_LINK, kLinkLayout,
                                       applyLink,  buildLink,   typeFor};

} // namespace

Limits linkLimitsOf(prop_address_t address) {
    return linkLimits().fieldLimits(address);
}

} // namespace propmodel::set

using namespace propmodel::set;

uint32_t properties_getLinkLimits(prop_address_t address, const cmd_limitLink_t **out) {
    return limitAt(address, out);
}

uint32_t properties_getLinkLimitsZone(uint32_t channelIndex, uint32_t member, const cmd_limitLink_t **out) {
    return rowEntryAt(eCmd_channelType_ZONE, channelIndex, member, limitAt, out);
}

uint32_t properties_getLinkLimitsInputDante(uint32_t channelIndex, uint32_t member, const cmd_limitLink_t **out) {
    return rowEntryAt(eCmd_channelType_INPUT_DANTE, channelIndex, member, limitAt, out);
}

uint32_t properties_getDefaultLink(prop_address_t address, const prop_link_t **out) {
    return defaultAt(address, out);
}

uint32_t properties_getDefaultLinkInputDante(uint32_t channelIndex, uint32_t member, const prop_link_t **out) {
    return rowEntryAt(eCmd_channelType_INPUT_DANTE, channelIndex, member, defaultAt, out);
}

uint32_t cmd_limitCheckAndSet(prop_link_t *value, prop_settings_t *pSettings, cmd_record_t *record,
                              uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag) {
    return prop::setLink(kLinkSetModel, value, pSettings, record, accessLevel, sendData, clampFlag);
}

#define PROP_DEFINE_LINKED(code, Name)                                                                                 \
    uint32_t properties_setLinked##Name(prop_address_t address, const properties_valueOf<eCmd_code_##code> *value,     \
                                        prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData) {  \
        return prop::copyToPartners(kLinkModel, eCmd_code_##code, sizeof *value, address, value, pSettings,            \
                                    accessLevel, sendData);                                                            \
    }
PROP_SET_TYPES_LINKED(PROP_DEFINE_LINKED)
#undef PROP_DEFINE_LINKED
