// Links between the two channels of a stereo pair: the SET worker of LINK
// values (it keeps both sides mirrored and pushes the linked values across
// when a link is enabled), the link limits and default links, and the link
// setters through which a changed value is copied to the partner channel.

#include "Describe.hpp"
#include "properties/SendData.hpp"

#include "properties/LinkStep.hpp"
#include "properties/set/LinkTable.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Assert.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace propmodel::set {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// The address of the LINK value whose partner is being updated; kNone when
// idle. It relies on the settings mutex that every caller holds.
uint32_t cmd_linkPropagating = kNone;

constexpr uint32_t partnerOf(uint32_t owner) {
    return (owner & 0xFFFF0000u) | (prop_addressChannel(owner) ^ 1u);
}

// Limits and defaults of every link value, in the order of the link table.
// The field limits are the same limits in the form the field walk applies.
struct LinkConstants {
    std::array<uint32_t, PROP_LINK_ROW_COUNT> partner{};
    std::array<cmd_limitLink_t, PROP_LINK_ROW_COUNT> limits{};
    std::array<std::array<FieldLimit, 2>, PROP_LINK_ROW_COUNT> fieldLimits{};
    std::array<prop_link_t, PROP_LINK_ROW_COUNT> defaults{};

    LinkConstants() {
        for (std::size_t r = 0; r < PROP_LINK_ROW_COUNT; ++r) {
            partner[r] = partnerOf(prop_linkTable[r].owner);
            limits[r] = {{1, 1}, cmd_limitSelectionUnsigned(&partner[r], 1), {1, 1}};
            fieldLimits[r] = {FieldLimit{LimitKind::Bool, nullptr, nullptr, {0, 0}, kNoFallback},
                              FieldLimit{LimitKind::Number, &limits[r].address, nullptr, limits[r].count, kNoFallback}};
            prop_link_t d{};
            d.enabled = 0;
            d.addresses[0] = partner[r];
            d.count = 1;
            defaults[r] = d;
        }
    }
};

const LinkConstants &constants() {
    static const LinkConstants c;
    return c;
}

// The entry of one of the per-row arrays for the row a LINK address owns: 0, or
// 16 outside the linkable blocks.
template <typename T>
uint32_t rowEntry(prop_address_t address, const std::array<T, PROP_LINK_ROW_COUNT> &values, const T **out) {
    const int32_t row = prop_linkOwnerRow(address);
    if (row < 0) {
        return eErr_flag_invalid;
    }
    *out = &values[std::size_t(row)];
    return 0;
}

// The same by group, channel index and member.
template <typename T>
uint32_t rowEntryAt(uint8_t group, uint32_t channelIndex, uint32_t member,
                    const std::array<T, PROP_LINK_ROW_COUNT> &values, const T **out) {
    if (channelIndex > 0xFF || member > 0xFF) {
        return eErr_flag_invalid;
    }
    return rowEntry(prop_addressMake(group, uint8_t(member), 0, uint8_t(channelIndex)), values, out);
}

// The link step of a model: its link table, the LINK values of the store and
// the clamping typed builders.
bool linkState(uint32_t owner, void *store, prop::LinkState *out) {
    prop_link_t *link = nullptr;
    if (properties_getStructLink(owner, static_cast<prop_settings_t *>(store), &link) != 0) {
        return false;
    }
    const uint16_t capacity = PROP_LINK_ADDRESSES;
    *out = {link->enabled != 0, link->addresses, std::min(link->count, capacity)};
    return true;
}

uint32_t setOnPartner(uint16_t code, prop_address_t address, void *value, void *store, uint32_t accessLevel,
                      cmd_sendData_t *sendData) {
    return buildByCode(code, address, value, static_cast<prop_settings_t *>(store), accessLevel, sendData, 1);
}

constexpr prop::LinkModel kLinkModel{linkIndex, linkState, setOnPartner};

} // namespace

Limits linkLimitsOf(prop_address_t address) {
    const std::array<FieldLimit, 2> *fields = nullptr;
    if (rowEntry(address, constants().fieldLimits, &fields) != 0) {
        return {nullptr, 0};
    }
    return {fields->data(), fields->size()};
}

} // namespace propmodel::set

using namespace propmodel::set;

uint32_t properties_getLinkLimits(prop_address_t address, const cmd_limitLink_t **out) {
    return rowEntry(address, constants().limits, out);
}

uint32_t properties_getLinkLimitsZone(uint32_t channelIndex, uint32_t member, const cmd_limitLink_t **out) {
    return rowEntryAt(eCmd_channelType_ZONE, channelIndex, member, constants().limits, out);
}

uint32_t properties_getLinkLimitsInputDante(uint32_t channelIndex, uint32_t member, const cmd_limitLink_t **out) {
    return rowEntryAt(eCmd_channelType_INPUT_DANTE, channelIndex, member, constants().limits, out);
}

uint32_t properties_getDefaultLink(prop_address_t address, const prop_link_t **out) {
    return rowEntry(address, constants().defaults, out);
}

uint32_t properties_getDefaultLinkInputDante(uint32_t channelIndex, uint32_t member, const prop_link_t **out) {
    return rowEntryAt(eCmd_channelType_INPUT_DANTE, channelIndex, member, constants().defaults, out);
}

uint32_t cmd_limitCheckAndSet(prop_link_t *value, prop_settings_t *pSettings, cmd_record_t *record,
                              uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    prop_link_t *stored = nullptr;
    if (properties_getStructLink(address, pSettings, &stored) != 0) {
        return eErr_flag_error;
    }
    const cmd_limitLink_t *limit = nullptr;
    properties_getLinkLimits(address, &limit);
    if (limit == nullptr) {
        lib_assertFailed("pLimit != PNULL", __FILE__, __LINE__);
        return eErr_flag_invalid;
    }
    if (const uint32_t r = limitValue(valueTypeOf(eCmd_code_LINK), address, value, clampFlag); r != 0) {
        return r;
    }
    const bool changed = std::memcmp(value, stored, sizeof *value) != 0;
    if (changed || prop::applyAlways(sendData)) {
        const uint32_t r = prop_callbacks.prop_setLinkedChannels != nullptr
                               ? prop_callbacks.prop_setLinkedChannels(address, stored, value)
                               : (storeValue(stored, value, sizeof *value, true), 0u);
        if (r != 0) {
            return r;
        }
        if (cmd_linkPropagating == kNone) {
            // Mirror the link on the partner: it names this block, same enabled flag.
            const prop_address_t own = address & 0xFFFF00FFu;
            cmd_linkPropagating = own;
            uint32_t mirrored = 0;
            for (uint16_t i = 0; i < stored->count && i < PROP_LINK_ADDRESSES; ++i) {
                prop_link_t copy{};
                std::memcpy(&copy, stored, sizeof copy);
                copy.addresses[i] = own;
                mirrored |= cmd_buildLink(stored->addresses[i], &copy, pSettings, accessLevel, sendData);
            }
            cmd_linkPropagating = kNone;
            if (mirrored != 0) {
                return mirrored;
            }
            // An enabled link makes the partner follow every value that travels with it.
            const prop_linkRow_t *row = stored->enabled ? prop_linkFindOwner(own) : nullptr;
            for (uint32_t k = 0; row != nullptr && k < row->count; ++k) {
                // The same link step a setter takes after a change.
                const TypeDesc *t = typeFor(row->entries[k].code);
                const LinkFn fn = t != nullptr ? t->link : nullptr;
                void *current = nullptr;
                if (fn != nullptr && properties_getStructByCode(row->entries[k].code, row->entries[k].address,
                                                                pSettings, &current) == 0) {
                    fn(row->entries[k].address, current, pSettings, accessLevel, sendData);
                }
            }
        }
    }
    if (changed || prop::isRequestRecord(record, sendData)) {
        writeAnswer(valueTypeOf(eCmd_code_LINK), record, address, stored);
        properties_sendDataAppend(sendData, record);
    }
    return 0;
}

#define PROP_DEFINE_LINKED(code, Name)                                                                                 \
    uint32_t properties_setLinked##Name(prop_address_t address, const properties_valueOf<eCmd_code_##code> *value,     \
                                        prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData) {  \
        return prop::copyToPartners(kLinkModel, eCmd_code_##code, sizeof *value, address, value, pSettings,            \
                                    accessLevel, sendData);                                                            \
    }
PROP_SET_TYPES_LINKED(PROP_DEFINE_LINKED)
#undef PROP_DEFINE_LINKED
