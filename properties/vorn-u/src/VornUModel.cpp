// The Vorn U model description: record layouts, value types and groups, and
// the value types of the values that application modules keep.
#include "properties/ModuleValueTypes.hpp"
#include "properties/VornU.hpp"

#include <iterator>
#include <type_traits>

namespace {

#include "RecordHomes.hpp"

constexpr Home kGpiHomes[] = {
    H(prop_gpi_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_gpi_t, TRIGGER_VOLTAGE, ANY, M(GPI), Channel, 0, triggerVoltage),
    H(prop_gpi_t, GPI_VALUE, ANY, M(GPI), Channel, 0, gpiValue),
};

// GPO_ENABLE and GPO_TRIGGER2 both sit under member GPO_TRIGGER, so only the code tells the two
// apart.
constexpr Home kGpoHomes[] = {
    H(prop_gpo_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_gpo_t, GPO_ENABLE, ANY, M(GPO_TRIGGER), Channel, 0, gpoEnable),
    H(prop_gpo_t, GPO_TRIGGER2, ANY, M(GPO_TRIGGER), Channel, 0, gpoTrigger2),
    H(prop_gpo_t, GPO_TYPE, ANY, M(GPO_CONTACT), Channel, 0, gpoType),
};

// Group NONE: one device record; every value takes the whole low 16 bits as its
// index (0 for the single values); the two multi-instance values need a member
// byte of 0.
constexpr Home kDeviceHomes[] = {
    H(prop_device_t, NAME, ANY, M(NONE), Instance16, 1, name),
    H(prop_device_t, ADDRESS, ANY, M(NONE), Instance16, 1, address),
    H(prop_device_t, IP, ANY, M(NONE), Instance16, 1, ip),
    H(prop_device_t, MAC, ANY, M(NONE), Instance16, 1, mac),
    H(prop_device_t, VERSION, ANY, M(NONE), Instance16, 1, version),
    H(prop_device_t, TIMESERVER, ANY, M(NONE), Instance16, 1, timeserver),
    H(prop_device_t, PINCODE, ANY, M(NONE), Instance16, 1, pincode),
    H(prop_device_t, SUBSCRIPTION_SETTINGS, M(NONE), M(NONE), Instance16, PROP_SUBSCRIPTION_STREAMS,
      subscriptionSettings),
    Home{eCmd_code_LIMITS_RANGE_SIGNED, M(NONE), M(NONE), IndexRule::Instance16, PROP_LIMITS_RANGE_SIGNED_COUNT,
         offsetof(prop_settings_t, limitsRangeSigned), sizeof(prop_limitsRangeSigned_t),
         sizeof(prop_limitsRangeSigned_t), true},
};

// Group DEVICE: the three LOAD bytes, one "record" per channel.
constexpr Home kLoadHomes[] = {
    Home{eCmd_code_LOAD, ANY, M(LOAD), IndexRule::Channel, 0, 0, sizeof(int8_t), sizeof(int8_t), false},
};

#undef H

// Takes the record's name text, home count and size from the type and the array themselves, so a
// home added to an array needs no count changed by hand. R has to be the same struct the homes
// take their offsets from.
#define LAYOUT(Name, R, homes)                                                                                         \
    constexpr prop::RecordLayout k##Name##Layout {                                                                     \
#R, homes, static_cast < uint16_t>(std::size(homes)), sizeof(R)                                                \
    }
LAYOUT(ChannelIn, prop_channelIn_t, kChannelInHomes);
// INPUT_OS channels use this record type as well as INPUT_DANTE ones, as the channel forms of the
// enable accessors show.
LAYOUT(ChannelInDante, prop_channelInDante_t, kChannelInDanteHomes);
LAYOUT(Generator, prop_generatorChannel_t, kGeneratorHomes);
LAYOUT(Zone, prop_zone_t, kZoneHomes);
LAYOUT(ChannelOut, prop_channelOut_t, kChannelOutHomes);
// Mono records resolve ENABLE under any member byte, which is why the start-up enable lookups turn
// away members other than SETTINGS for the mono groups themselves.
LAYOUT(Mono, prop_mono_t, kMonoHomes);
LAYOUT(Gpi, prop_gpi_t, kGpiHomes);
LAYOUT(Gpo, prop_gpo_t, kGpoHomes);
// The size covers the device record alone. The LIMITS_RANGE_SIGNED home in this list counts its
// offset from the start of prop_settings_t, so it must not be taken as an offset into
// prop_device_t.
LAYOUT(Device, prop_device_t, kDeviceHomes);
// The record is a bare int8_t, so the record size is 1 and its single home lies at offset 0.
LAYOUT(Load, int8_t, kLoadHomes);
#undef LAYOUT

// ---- Groups ----
#define GROUP(type, member, count, layout)                                                                             \
    prop::Group{eCmd_channelType_##type, count, offsetof(prop_settings_t, member), &k##layout##Layout},
// Each entry takes its start from offsetof on the settings struct, so moving a member there moves
// its group along with it. The entries point at the layouts above, which therefore have to be
// defined first.
constexpr prop::Group kGroups[] = {PROP_VORN_U_GROUPS(GROUP)};
#undef GROUP

// The codes whose walk does not follow the store order of the groups.
#define G(name) uint8_t(eCmd_channelType_##name)
// The device name comes first, then the GPI and GPO names, then the audio groups. DEVICE is left
// out because its layout holds only LOAD and has no name.
constexpr uint8_t kNameWalk[] = {G(NONE),
                                 G(GPI),
                                 G(GPO),
                                 G(INPUT_LINE),
                                 G(INPUT_DANTE),
                                 G(INPUT_OS),
                                 G(INPUT_GENERATOR),
                                 G(INPUTMONO_LINE),
                                 G(INPUTMONO_DANTE),
                                 G(INPUTMONO_OS),
                                 G(ZONE),
                                 G(ZONEMONO),
                                 G(OUTPUT_LINE),
                                 G(OUTPUT_DANTE),
                                 G(OUTPUT_OS)};
// The order of the name walk without its first three groups, which leaves 12 of 15. GPO has its
// own GPO_ENABLE code and no ENABLE home.
constexpr uint8_t kEnableWalk[] = {G(INPUT_LINE),     G(INPUT_DANTE),     G(INPUT_OS),     G(INPUT_GENERATOR),
                                   G(INPUTMONO_LINE), G(INPUTMONO_DANTE), G(INPUTMONO_OS), G(ZONE),
                                   G(ZONEMONO),       G(OUTPUT_LINE),     G(OUTPUT_DANTE), G(OUTPUT_OS)};
#undef G
// The lengths are cast to uint8_t, so a walk may list at most 255 groups before its length would
// wrap.
constexpr prop::WalkOrder kWalkOrders[] = {
    {eCmd_code_NAME, kNameWalk, uint8_t(std::size(kNameWalk))},
    {eCmd_code_ENABLE, kEnableWalk, uint8_t(std::size(kEnableWalk))},
};

#include "ValueFields.hpp"

#define TYPE(code, Name, T) VALUE_TYPE(code, T, FIELDS_##Name),
// The code list expanded here also generates the store accessors, so a code added to it gets a
// typed accessor and a value type together. Its Name must have a matching FIELDS_ entry.
constexpr prop::ValueType kTypes[] = {PROP_VORN_U_CODES(TYPE)};
#undef TYPE

constexpr prop::ModelDescription makeModel() {
    return prop::makeDescription("Vorn U", kGroups, static_cast<uint16_t>(std::size(kGroups)), kTypes,
                                 static_cast<uint16_t>(std::size(kTypes)), sizeof(prop_settings_t), kWalkOrders,
                                 static_cast<uint16_t>(std::size(kWalkOrders)));
}

} // namespace

// constinit makes the build fail if the description can't be computed at compile time. It is
// therefore complete before any dynamic initialiser runs, and static objects in other source files
// can use it whatever their order.
constinit const prop::ModelDescription properties_modelU = makeModel();

// Derived from the description, so the count follows the tables and there is no separate number to
// keep in step.
uint32_t properties_modelUPropertyCount() {
    return prop::propertyCount(properties_modelU);
}

// ---- Value types of the values that application modules keep ----
const prop::ValueType properties_timeType = VALUE_TYPE(TIME, prop_time_t, kTimeFields);
// Describes the fields of the struct that the property host fills in updateStatus and takes back
// in setUpdateStatus.
const prop::ValueType properties_updateStatusType = VALUE_TYPE(UPDATE_STATUS, prop_updateStatus_t, kUpdateStatusFields);
const prop::ValueType properties_pagingType = VALUE_TYPE(PAGING, prop_paging_t, kPagingFields);
const prop::ValueType properties_pagingStatusType = VALUE_TYPE(PAGING_STATUS, prop_pagingStatus_t, kPagingStatusFields);
#undef VALUE_TYPE
