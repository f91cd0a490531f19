// The test application's settings image as a model description: which
// (code, member, member index, channel) of which group reaches which field,
// and the order of the settings file.
#include "testapp/tprop_model.hpp"

#include "tcmd_valueTypes.hpp"

#include <properties/HomeLists.hpp>

#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace {

using prop::Home;
using prop::IndexRule;

// Stands in the member column of the tables below. A code that occurs more than once in a table
// needs a real member in each of its rows, because a row of ANY would claim the addresses of the
// others too.
#define ANY prop::kAnyMember
// Pastes the name onto the enum prefix, so M(GAIN) becomes eCmd_memberType_GAIN and a misspelt
// member stops the build instead of producing a dead row.
#define M(name) eCmd_memberType_##name
// H(record, code, member, canonical member, rule, count, field): one home.
// A member of ANY answers for every member byte; the canonical member is the
// one the settings file and the defaults put into the address.
#define H(R, code, member, canon, rule, count, field) PROP_HOME(R, code, member, canon, rule, count, field)

// A line or flex input, in record order.
constexpr Home kLineInputHomes[] = {PROP_LINE_INPUT_HOMES(tprop_input_t, PROP_INPUT_AF_LINK_HOME(tprop_input_t))};

// A Dante or OS input: the same record without phantom power and pre-gain
// stage; its GAIN (member GAIN) lives in the pre-gain field.
constexpr bool isLineOnly(const Home &h) {
    // PHANTOM rows match whatever their member, GAIN rows only with the member GAIN. The GAIN row
    // with the member PRE_GAIN must not match here, because kDanteInputHomes keeps it and gives it
    // the member GAIN.
    return h.code == eCmd_code_PHANTOM || (h.code == eCmd_code_GAIN && h.member == M(GAIN));
}
// The array type below needs its length as a constant, so the rows are counted in a pass of their
// own. Both passes must use the same isLineOnly test: a smaller count would make the copy run past
// the array, a larger one would leave empty homes at its end.
constexpr size_t kDanteInputHomeCount = [] {
    size_t n = 0;
    for (const Home &h : kLineInputHomes)
        n += isLineOnly(h) ? 0 : 1;
    return n;
}();
// Derived from the line table at compile time, so a row added to the shared input macro reaches
// the Dante and OS inputs as well, unless isLineOnly filters it out.
constexpr std::array<Home, kDanteInputHomeCount> kDanteInputHomes = [] {
    std::array<Home, kDanteInputHomeCount> homes{};
    size_t n = 0;
    for (const Home &h : kLineInputHomes) {
        if (isLineOnly(h))
            continue;
        homes[n] = h;
        // Only the address side of the row changes; its offset still points at the pre-gain field.
        // A GAIN address with the member GAIN therefore reaches the pre-gain value here, while on
        // a line input it reaches the field of the GAIN row. The two cannot collide, since
        // isLineOnly has already dropped the original row.
        if (h.code == eCmd_code_GAIN && h.member == M(PRE_GAIN))
            homes[n].member = homes[n].canonicalMember = M(GAIN);
        // Advances for kept rows only, so the copied homes lie without gaps and n ends at
        // kDanteInputHomeCount.
        ++n;
    }
    return homes;
}();

// ENABLE and FILTER each occur twice and are told apart by the members FILTER and WAVE_TUNE, with
// 2 filters in the one case and 7 in the other. GAIN and MUTE answer for every member, yet the
// settings file writes them under WAVE_TUNE and VOLUME, their canonical members.
constexpr Home kGeneratorHomes[] = {
    H(tprop_generatorInput_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(tprop_generatorInput_t, GENERATOR, ANY, M(NONE), Channel16, 0, generator),
    H(tprop_generatorInput_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(tprop_generatorInput_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(tprop_generatorInput_t, ENABLE, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneEnable),
    H(tprop_generatorInput_t, FILTER, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 7, waveTune),
    H(tprop_generatorInput_t, GAIN, ANY, M(WAVE_TUNE), Channel, 0, gain),
    H(tprop_generatorInput_t, VOLUME, ANY, M(VOLUME), Channel, 0, volume),
    H(tprop_generatorInput_t, MUTE, ANY, M(VOLUME), Channel, 0, mute),
    H(tprop_generatorInput_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
    H(tprop_generatorInput_t, TRIGGER_LEVEL, ANY, M(VU), Channel, 0, triggerLevel),
};

constexpr Home kZoneHomes[] = {PROP_ZONE_HOMES(tprop_zone_t)};

// Shared by the mono zones and the mono inputs. The offsets are taken from tprop_monoChannel_t, so
// each group that uses this table must store exactly that record.
constexpr Home kMonoHomes[] = {PROP_MONO_HOMES(tprop_monoChannel_t)};

// LINK occurs with four members, ENABLE with three, and GAIN and FILTER with two each, so the
// member byte decides which field is reached. For example, GAIN with the member WAVE_PRESET
// reaches wavePresetGain, and with the member GAIN it reaches gain.
constexpr Home kOutputHomes[] = {
    H(tprop_output_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(tprop_output_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(tprop_output_t, SOURCEMAP, ANY, M(SOURCE_MAP), Channel, 0, sourcemap),
    H(tprop_output_t, LINK, M(GAIN), M(GAIN), Channel, 0, gainLink),
    H(tprop_output_t, GAIN, M(GAIN), M(GAIN), Channel, 0, gain),
    H(tprop_output_t, LINK, M(FILTER), M(FILTER), Channel, 0, filterLink),
    H(tprop_output_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(tprop_output_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(tprop_output_t, LINK, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetLink),
    H(tprop_output_t, ENABLE, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetEnable),
    H(tprop_output_t, FILTER, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 12, wavePreset),
    H(tprop_output_t, GAIN, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetGain),
    H(tprop_output_t, LINK, M(DELAY), M(DELAY), Channel, 0, delayLink),
    H(tprop_output_t, DELAY, ANY, M(DELAY), Channel, 0, delay),
    H(tprop_output_t, ANTI_PHASE, ANY, M(ANTI_PHASE), Channel, 0, antiPhase),
    H(tprop_output_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
};

#if TPROP_MODEL_IS_U
// The contact inputs and outputs: every code of a contact takes the whole low
// half of the address as its channel; the two enables of an output are told
// apart by their member.
constexpr Home kGpiHomes[] = {
    H(tprop_gpi_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(tprop_gpi_t, TRIGGER_VOLTAGE, ANY, M(GPI), Channel16, 0, triggerVoltage),
    H(tprop_gpi_t, GPI_VALUE, ANY, M(GPI), Channel16, 0, gpiValue),
};
// The two ENABLE rows use Channel where the other rows use Channel16, because their member has to
// choose between triggerEnable and contactEnable.
constexpr Home kGpoHomes[] = {
    H(tprop_gpo_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(tprop_gpo_t, ENABLE, M(GPO_TRIGGER), M(GPO_TRIGGER), Channel, 0, triggerEnable),
    H(tprop_gpo_t, GPO_TRIGGER, ANY, M(GPO_TRIGGER), Channel16, 0, gpoTrigger),
    H(tprop_gpo_t, GPO_TYPE, ANY, M(GPO_CONTACT), Channel16, 0, gpoType),
    H(tprop_gpo_t, ENABLE, M(GPO_CONTACT), M(GPO_CONTACT), Channel, 0, contactEnable),
};
#else
// One record holds both the input and the output side of a contact. Only direction and name use
// Channel16 here; the trigger voltage, the input value, the trigger and the type use Channel,
// unlike their rows in the separate GPI and GPO tables of model U.
constexpr Home kGpioHomes[] = {
    H(tprop_gpio_t, GPIO_DIRECTION, ANY, M(NONE), Channel16, 0, direction),
    H(tprop_gpio_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(tprop_gpio_t, TRIGGER_VOLTAGE, ANY, M(GPI), Channel, 0, triggerVoltage),
    H(tprop_gpio_t, GPI_VALUE, ANY, M(GPI), Channel, 0, gpiValue),
    H(tprop_gpio_t, ENABLE, M(GPO_TRIGGER), M(GPO_TRIGGER), Channel, 0, triggerEnable),
    H(tprop_gpio_t, GPO_TRIGGER, ANY, M(GPO_TRIGGER), Channel, 0, gpoTrigger),
    H(tprop_gpio_t, GPO_TYPE, ANY, M(GPO_CONTACT), Channel, 0, gpoType),
    H(tprop_gpio_t, ENABLE, M(GPO_CONTACT), M(GPO_CONTACT), Channel, 0, contactEnable),
};
#endif

// Group 0: the device record; every address of the group reaches its single
// values, the subscription settings and the range limits take the low 16 bits
// as their index.
constexpr Home kDeviceHomes[] = {
    H(tprop_device_t, NAME, ANY, M(NONE), Whole, 0, name),
    H(tprop_device_t, ADDRESS, ANY, M(NONE), Whole, 0, address),
    H(tprop_device_t, IP, ANY, M(NONE), Whole, 0, ip),
    H(tprop_device_t, MAC, ANY, M(NONE), Whole, 0, mac),
    H(tprop_device_t, VERSION, ANY, M(NONE), Whole, 0, version),
    H(tprop_device_t, TIMESERVER, ANY, M(NONE), Whole, 0, timeserver),
    H(tprop_device_t, SCREEN, ANY, M(NONE), Whole, 0, screen),
    H(tprop_device_t, SUBSCRIPTION_SETTINGS, ANY, M(NONE), Instance16, TPROP_SUBSCRIPTION_CLASSES,
      subscriptionSettings),
    Home{eCmd_code_LIMITS_RANGE_SIGNED, ANY, M(NONE), IndexRule::Instance16, TPROP_LIMITS_RANGE_COUNT,
         offsetof(tprop_store_t, limitsRange), sizeof(tcmd_limitsRangeSigned_t), sizeof(tcmd_limitsRangeSigned_t),
         true},
};

// Group DEVICE: the three LOAD values of the device record, one byte per
// channel index (the member and member index bytes are not looked at).
constexpr Home kLoadHomes[] = {
    Home{eCmd_code_LOAD, ANY, M(LOAD), IndexRule::Channel, 0, 0, 1, 1, false},
};
#undef H

// N is deduced from the array, so the row count cannot drift from the table. The layout keeps a
// pointer to the rows, which is why the tables are constants at namespace scope and not locals.
template <size_t N> constexpr prop::RecordLayout layout(const char *name, const Home (&homes)[N], uint32_t size) {
    return prop::RecordLayout{name, homes, static_cast<uint16_t>(N), size};
}
constexpr prop::RecordLayout kLineInputLayout = layout("tprop_input_t", kLineInputHomes, sizeof(tprop_input_t));
// Filled in by hand because layout() accepts only a plain array and this table is a std::array.
// Name and size are those of the line input, as both kinds of input store the same struct.
constexpr prop::RecordLayout kDanteInputLayout{"tprop_input_t", kDanteInputHomes.data(),
                                               static_cast<uint16_t>(kDanteInputHomes.size()), sizeof(tprop_input_t)};
constexpr prop::RecordLayout kGeneratorLayout =
    layout("tprop_generatorInput_t", kGeneratorHomes, sizeof(tprop_generatorInput_t));
constexpr prop::RecordLayout kZoneLayout = layout("tprop_zone_t", kZoneHomes, sizeof(tprop_zone_t));
constexpr prop::RecordLayout kMonoLayout = layout("tprop_monoChannel_t", kMonoHomes, sizeof(tprop_monoChannel_t));
constexpr prop::RecordLayout kOutputLayout = layout("tprop_output_t", kOutputHomes, sizeof(tprop_output_t));
#if TPROP_MODEL_IS_U
constexpr prop::RecordLayout kGpiLayout = layout("tprop_gpi_t", kGpiHomes, sizeof(tprop_gpi_t));
constexpr prop::RecordLayout kGpoLayout = layout("tprop_gpo_t", kGpoHomes, sizeof(tprop_gpo_t));
#else
constexpr prop::RecordLayout kGpioLayout = layout("tprop_gpio_t", kGpioHomes, sizeof(tprop_gpio_t));
#endif
constexpr prop::RecordLayout kDeviceLayout = layout("tprop_device_t", kDeviceHomes, sizeof(tprop_device_t));
// Each load value counts as a record of its own, with the size of one array element and its single
// home at offset 0. The group starts at device.load, so channel index 2 lies two elements after
// that start.
constexpr prop::RecordLayout kLoadLayout = layout("load", kLoadHomes, sizeof(tprop_device_t::load[0]));

// The groups in image order.
#define GROUP(type, member, layoutName)                                                                                \
    prop::Group {                                                                                                      \
        eCmd_channelType_##type,                                                                                       \
            static_cast<uint16_t>(sizeof(tprop_store_t::member) / sizeof(tprop_store_t::member[0])),                   \
            offsetof(tprop_store_t, member), &layoutName                                                               \
    }
// Model U has no Flex, GPIO or mono Flex, Dante and OS groups; its contacts
// are the GPI and GPO groups.
constexpr prop::Group kGroups[] = {
    GROUP(INPUT_LINE, inputLine, kLineInputLayout),
#if !TPROP_MODEL_IS_U
    GROUP(INPUT_FLEX, inputFlex, kLineInputLayout),
#endif
    GROUP(INPUT_DANTE, inputDante, kDanteInputLayout),
    GROUP(INPUT_OS, inputOs, kDanteInputLayout),
    GROUP(INPUT_GENERATOR, generator, kGeneratorLayout),
    GROUP(ZONE, zone, kZoneLayout),
    GROUP(ZONEMONO, zoneMono, kMonoLayout),
    GROUP(OUTPUT_LINE, outputLine, kOutputLayout),
#if !TPROP_MODEL_IS_U
    GROUP(OUTPUT_FLEX, outputFlex, kOutputLayout),
#endif
    GROUP(OUTPUT_DANTE, outputDante, kOutputLayout),
    GROUP(OUTPUT_OS, outputOs, kOutputLayout),
#if TPROP_MODEL_IS_U
    GROUP(GPI, gpi, kGpiLayout),
    GROUP(GPO, gpo, kGpoLayout),
#else
    GROUP(GPIO, gpio, kGpioLayout),
#endif
    prop::Group{eCmd_channelType_NONE, 1, offsetof(tprop_store_t, device), &kDeviceLayout},
    prop::Group{eCmd_channelType_DEVICE, TPROP_LOAD_COUNT,
                offsetof(tprop_store_t, device) + offsetof(tprop_device_t, load), &kLoadLayout},
    GROUP(INPUTMONO_LINE, inputMonoLine, kMonoLayout),
#if !TPROP_MODEL_IS_U
    GROUP(INPUTMONO_FLEX, inputMonoFlex, kMonoLayout),
    GROUP(INPUTMONO_DANTE, inputMonoDante, kMonoLayout),
    GROUP(INPUTMONO_OS, inputMonoOs, kMonoLayout),
#endif
};
#undef GROUP

// The value types in the order of the settings file.
namespace t = tcmd::types;
// The code serves as both enum value and printed name: SCALAR(GAIN, kI16Fields, int16_t) gives
// eCmd_code_GAIN, "GAIN", size 2 and the int16 field list. The field list and T are given
// separately and must describe the same type.
#define SCALAR(code, fields, T) t::scalar(eCmd_code_##code, #code, sizeof(T), t::fields)
// Moving a row moves its values in the settings file. GPIO_DIRECTION is the one entry that depends
// on the model, because the GPIO record with its direction field belongs only to the model that
// has a GPIO group.
constexpr prop::ValueType kTypes[] = {
    t::kLimitsRangeSigned,
    t::kVersion,
    t::kMac,
    t::kIp,
    t::kAddress,
    t::kName,
    t::kScreen,
    SCALAR(LOAD, kU8Fields, uint8_t),
    t::kTimeserver,
#if !TPROP_MODEL_IS_U
    SCALAR(GPIO_DIRECTION, kU8Fields, uint8_t),
#endif
    t::kGpiValue,
    t::kTriggerVoltage,
    t::kGpoTrigger,
    t::kU8U32U32,
    SCALAR(ENABLE, kU8Fields, uint8_t),
    t::kMixer,
    SCALAR(ROUTE, kI8Fields, int8_t),
    t::kSourcemap,
    SCALAR(GAIN, kI16Fields, int16_t),
    SCALAR(VOLUME, kI16Fields, int16_t),
    SCALAR(MUTE, kU8Fields, uint8_t),
    t::kAgcNg,
    t::kCompressor,
    t::kPagingVolume,
    t::kFilter,
    SCALAR(ANTI_FEEDBACK, kU8Fields, uint8_t),
    t::kAntiFeedbackProperties,
    t::kDelay,
    SCALAR(ANTI_PHASE, kU8Fields, uint8_t),
    SCALAR(TRIGGER_LEVEL, kI16Fields, int16_t),
    t::kTalkOver,
    t::kPriority,
    t::kZoneVoiceFileSettings,
    SCALAR(PHANTOM, kU8Fields, uint8_t),
    t::kGenerator,
    t::kSubscriptionSettings,
    SCALAR(VU_VALUE, kI8Fields, int8_t),
    t::kLink,
};
#undef SCALAR

// NAME and ENABLE walk the groups in an order of their own.
constexpr uint8_t kNameOrder[] = {
    eCmd_channelType_NONE,
#if TPROP_MODEL_IS_U
    eCmd_channelType_GPI,
    eCmd_channelType_GPO,
#else
    eCmd_channelType_GPIO,
#endif
    eCmd_channelType_INPUT_LINE,
#if !TPROP_MODEL_IS_U
    eCmd_channelType_INPUT_FLEX,
#endif
    eCmd_channelType_INPUT_DANTE,
    eCmd_channelType_INPUT_OS,
    eCmd_channelType_INPUT_GENERATOR,
    eCmd_channelType_INPUTMONO_LINE,
#if !TPROP_MODEL_IS_U
    eCmd_channelType_INPUTMONO_FLEX,
    eCmd_channelType_INPUTMONO_DANTE,
    eCmd_channelType_INPUTMONO_OS,
#endif
    eCmd_channelType_ZONE,
    eCmd_channelType_ZONEMONO,
    eCmd_channelType_OUTPUT_LINE,
#if !TPROP_MODEL_IS_U
    eCmd_channelType_OUTPUT_FLEX,
#endif
    eCmd_channelType_OUTPUT_DANTE,
    eCmd_channelType_OUTPUT_OS,
};
// Points at the second entry of kNameOrder, so eCmd_channelType_NONE has to stay first there; any
// other group in that place would drop out of the ENABLE walk. The DEVICE group is in neither
// walk, as its only home is LOAD.
constexpr const uint8_t *kEnableOrder = kNameOrder + 1; // the same without the device
// The ENABLE count is one lower because its pointer starts one entry later; the full count would
// read past the end of the array. A group added to kGroups with a NAME or ENABLE home needs an
// entry in kNameOrder too.
constexpr prop::WalkOrder kWalkOrders[] = {
    {eCmd_code_NAME, kNameOrder, static_cast<uint8_t>(std::size(kNameOrder))},
    {eCmd_code_ENABLE, kEnableOrder, static_cast<uint8_t>(std::size(kNameOrder) - 1)},
};

#if TPROP_MODEL_IS_U
constexpr const char *kModelName = "hwtest U";
#else
constexpr const char *kModelName = "hwtest F";
#endif

// One builder serves both models, since the tables above already differ by TPROP_MODEL_IS_U. The
// size of tprop_store_t goes in with the tables because the group offsets are relative to that
// struct.
constexpr prop::ModelDescription makeModel() {
    return prop::makeDescription(kModelName, kGroups, static_cast<uint16_t>(std::size(kGroups)), kTypes,
                                 static_cast<uint16_t>(std::size(kTypes)), sizeof(tprop_store_t), kWalkOrders,
                                 static_cast<uint16_t>(std::size(kWalkOrders)));
}

} // namespace

#if TPROP_MODEL_IS_U
// constinit makes the build fail if the description is not a compile-time constant. Static
// initialisers in other source files can therefore use it without depending on the order of
// initialisation.
constinit const prop::ModelDescription tprop_modelU = makeModel();
#else
constinit const prop::ModelDescription tprop_modelF = makeModel();
#endif

// Computed from the description, so the number follows the tables and no separate constant has to
// be kept in step.
uint32_t tprop_propertyCount() {
    return prop::propertyCount(tprop_model);
}
