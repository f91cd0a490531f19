// The Vorn F model description: record layouts, value types and groups, and
// the value types of the values that application modules keep.
#include "properties/ModuleValueTypes.hpp"
#include "properties/VornF.hpp"

#include <iterator>
#include <type_traits>

namespace {

#include "RecordHomes.hpp"

// Builds the constant description of the whole settings structure, from which generic code can
// find and interpret a property. Home rows tie a command code and member to a field in a record,
// layouts bundle the rows of one record type with its size, and groups place runs of such records
// inside prop_settings_t. Value types separately describe the fields within each value. makeModel
// joins groups and types into the one exported model.
constexpr Home kMonoAecHomes[] = {
    H(prop_monoAec_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_monoAec_t, ENABLE, ANY, M(SETTINGS), Channel, 0, enable),
    H(prop_monoAec_t, AEC, ANY, M(NONE), Channel16, 0, aec),
    H(prop_monoAec_t, AEC_MODE, ANY, M(NONE), Channel16, 0, aecMode),
};

// The member alone does not identify a field: GPO_ENABLE and GPO_TRIGGER2 share GPO_TRIGGER, just
// as GPIO_DIRECTION and NAME share NONE, so the code has to match as well.
constexpr Home kGpioHomes[] = {
    H(prop_gpio_t, GPIO_DIRECTION, ANY, M(NONE), Channel16, 0, gpioDirection),
    H(prop_gpio_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_gpio_t, TRIGGER_VOLTAGE, ANY, M(GPI), Channel, 0, triggerVoltage),
    H(prop_gpio_t, GPI_VALUE, ANY, M(GPI), Channel, 0, gpiValue),
    H(prop_gpio_t, GPO_ENABLE, ANY, M(GPO_TRIGGER), Channel, 0, gpoEnable),
    H(prop_gpio_t, GPO_TRIGGER2, ANY, M(GPO_TRIGGER), Channel, 0, gpoTrigger2),
    H(prop_gpio_t, GPO_TYPE, ANY, M(GPO_CONTACT), Channel, 0, gpoType),
};

// Group NONE: one device record; the two multi-instance values take the whole
// low 16 bits as their index and need a member byte of 0.
constexpr Home kDeviceHomes[] = {
    H(prop_device_t, NAME, ANY, M(NONE), Whole, 0, name),
    H(prop_device_t, ADDRESS, ANY, M(NONE), Whole, 0, address),
    H(prop_device_t, IP, ANY, M(NONE), Whole, 0, ip),
    H(prop_device_t, MAC, ANY, M(NONE), Whole, 0, mac),
    H(prop_device_t, VERSION, ANY, M(NONE), Whole, 0, version),
    H(prop_device_t, TIMESERVER, ANY, M(NONE), Whole, 0, timeserver),
    H(prop_device_t, PINCODE, ANY, M(NONE), Whole, 0, pincode),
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

// The generated name, such as kZoneLayout, is what the group macro pastes together again, so the
// first argument here must match the layout name in the group list.
#define LAYOUT(Name, R, homes)                                                                                         \
    constexpr prop::RecordLayout k##Name##Layout {                                                                     \
#R, homes, static_cast < uint16_t>(std::size(homes)), sizeof(R)                                                \
    }
LAYOUT(ChannelIn, prop_channelIn_t, kChannelInHomes);
LAYOUT(ChannelInDante, prop_channelInDante_t, kChannelInDanteHomes);
LAYOUT(Generator, prop_generatorChannel_t, kGeneratorHomes);
LAYOUT(Zone, prop_zone_t, kZoneHomes);
LAYOUT(ChannelOut, prop_channelOut_t, kChannelOutHomes);
LAYOUT(Mono, prop_mono_t, kMonoHomes);
LAYOUT(MonoAec, prop_monoAec_t, kMonoAecHomes);
LAYOUT(Gpio, prop_gpio_t, kGpioHomes);
// The LIMITS_RANGE_SIGNED row in these homes measures its offset from prop_settings_t, not from
// prop_device_t like the rows built with H, so it must not be added to the device record's
// position.
LAYOUT(Device, prop_device_t, kDeviceHomes);
// The record is a single int8_t with its field at offset 0, so the record size is 1 and channel 2
// lies two bytes after the group's start.
LAYOUT(Load, int8_t, kLoadHomes);
#undef LAYOUT

// ---- Groups ----
#define GROUP(type, member, count, layout)                                                                             \
    prop::Group{eCmd_channelType_##type, count, offsetof(prop_settings_t, member), &k##layout##Layout},
// The list macro expands GROUP once per entry, and the comma at the end of GROUP separates the
// initialisers.
constexpr prop::Group kGroups[] = {PROP_VORN_F_GROUPS(GROUP)};
#undef GROUP

#include "ValueFields.hpp"

// The middle argument selects the field list by name pasting, so each code in the model's list
// needs a matching FIELDS_ macro from ValueFields.hpp.
#define TYPE(code, Name, T) VALUE_TYPE(code, T, FIELDS_##Name),
constexpr prop::ValueType kTypes[] = {PROP_VORN_F_CODES(TYPE)};
#undef TYPE

// Both table lengths are taken from the arrays themselves, so an added group or type is counted
// without an edit here.
constexpr prop::ModelDescription makeModel() {
    return prop::makeDescription("Vorn F", kGroups, static_cast<uint16_t>(std::size(kGroups)), kTypes,
                                 static_cast<uint16_t>(std::size(kTypes)), sizeof(prop_settings_t));
}

} // namespace

// constinit makes the build fail if the model can no longer be computed at compile time. Static
// initialisers elsewhere can thus read it before main, whatever their order.
constinit const prop::ModelDescription properties_modelF = makeModel();

uint32_t properties_modelFPropertyCount() {
    return prop::propertyCount(properties_modelF);
}

// ---- Value types of the values that application modules keep ----
const prop::ValueType properties_timeType = VALUE_TYPE(TIME, prop_time_t, kTimeFields);
const prop::ValueType properties_updateStatusType = VALUE_TYPE(UPDATE_STATUS, prop_updateStatus_t, kUpdateStatusFields);
const prop::ValueType properties_pagingType = VALUE_TYPE(PAGING, prop_paging_t, kPagingFields);
const prop::ValueType properties_pagingStatusType = VALUE_TYPE(PAGING_STATUS, prop_pagingStatus_t, kPagingStatusFields);
#undef VALUE_TYPE
