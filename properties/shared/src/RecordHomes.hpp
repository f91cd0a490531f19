// The homes of the records every model keeps (properties/StoreRecords.hpp),
// written once; included by each model's description inside its unnamed
// namespace. H stays defined for the model's own records; the model undefines it.
#pragma once

#include <properties/HomeLists.hpp>

using prop::Field;
using prop::FieldKind;
using prop::Home;
using prop::IndexRule;
using prop::kAnyMember;

// ---- Homes ----
// H(record, code, member, canonical member, rule, count, field): one home.
// A member of ANY answers for every member byte; the canonical member is what
// the model's own walks put in the address.
#define ANY kAnyMember
// Shortens the member columns of the rows. Like ANY and H it is still defined where the header
// ends, so rows in the including description can use it.
#define M(name) eCmd_memberType_##name
// For example, the row for FILTER with M(WAVE_TUNE), count 7 and field waveTune says that a FILTER
// request with that member byte reaches one of seven elements of waveTune. Count 0 stands for a
// single field. Where a record has several fields for one code, as with LINK, ENABLE or FILTER,
// the rows must name the member; ANY fits only a code with one field in the record, because it
// would otherwise claim the addresses of the others.
#define H(R, code, member, canon, rule, count, field) PROP_HOME(R, code, member, canon, rule, count, field)

// Inputs with phantom power and pre-gain (INPUT_LINE, and INPUT_FLEX where a model has it).
constexpr Home kChannelInHomes[] = {PROP_LINE_INPUT_HOMES(prop_channelIn_t, )};

// Inputs without phantom power and pre-gain (INPUT_DANTE, INPUT_OS).
constexpr Home kChannelInDanteHomes[] = {
    H(prop_channelInDante_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_channelInDante_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(prop_channelInDante_t, LINK, M(GAIN), M(GAIN), Channel, 0, gainLink),
    H(prop_channelInDante_t, GAIN, M(GAIN), M(GAIN), Channel, 0, gain),
    H(prop_channelInDante_t, AGC_NG, ANY, M(GAIN), Channel, 0, agcNg),
    H(prop_channelInDante_t, LINK, M(FILTER), M(FILTER), Channel, 0, filterLink),
    H(prop_channelInDante_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(prop_channelInDante_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(prop_channelInDante_t, LINK, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneLink),
    H(prop_channelInDante_t, ENABLE, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneEnable),
    H(prop_channelInDante_t, FILTER, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 7, waveTune),
    H(prop_channelInDante_t, GAIN, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneGain),
    H(prop_channelInDante_t, ANTI_FEEDBACK, ANY, M(ANTI_FEEDBACK), Channel, 12, antiFeedback),
    H(prop_channelInDante_t, ANTI_FEEDBACK_PROPERTIES, ANY, M(ANTI_FEEDBACK), Channel, 12, antiFeedbackProperties),
    H(prop_channelInDante_t, LINK, M(VOLUME), M(VOLUME), Channel, 0, volumeLink),
    H(prop_channelInDante_t, VOLUME, ANY, M(VOLUME), Channel, 0, volume),
    H(prop_channelInDante_t, MUTE, ANY, M(VOLUME), Channel, 0, mute),
    H(prop_channelInDante_t, LINK, M(DELAY), M(DELAY), Channel, 0, delayLink),
    H(prop_channelInDante_t, DELAY, ANY, M(DELAY), Channel, 0, delay),
    H(prop_channelInDante_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
    H(prop_channelInDante_t, LINK, M(VU), M(VU), Channel, 0, vuLink),
    H(prop_channelInDante_t, TRIGGER_LEVEL, ANY, M(VU), Channel, 0, triggerLevel),
};

// There is one GAIN field here, so it answers under any member byte, with WAVE_TUNE as the
// canonical one; the Dante inputs have two and must tell them apart. The filter counts 2 and 7
// match the default band lists for the generator's group. This record has no LINK rows, so a LINK
// request finds no home in it.
constexpr Home kGeneratorHomes[] = {
    H(prop_generatorChannel_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_generatorChannel_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(prop_generatorChannel_t, GENERATOR, ANY, M(NONE), Channel16, 0, generator),
    H(prop_generatorChannel_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(prop_generatorChannel_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(prop_generatorChannel_t, ENABLE, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneEnable),
    H(prop_generatorChannel_t, FILTER, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 7, waveTune),
    H(prop_generatorChannel_t, GAIN, ANY, M(WAVE_TUNE), Channel, 0, gain),
    H(prop_generatorChannel_t, VOLUME, ANY, M(VOLUME), Channel, 0, volume),
    H(prop_generatorChannel_t, MUTE, ANY, M(VOLUME), Channel, 0, mute),
    H(prop_generatorChannel_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
    H(prop_generatorChannel_t, TRIGGER_LEVEL, ANY, M(VU), Channel, 0, triggerLevel),
};

// The rows come from PROP_ZONE_HOMES, which is given only the record type. A changed or added zone
// home belongs in that macro and not in this array.
constexpr Home kZoneHomes[] = {PROP_ZONE_HOMES(prop_zone_t)};

// FILTER and GAIN each occur twice or stand beside a second bank, so the member byte decides:
// FILTER under M(FILTER) has 2 elements, under M(WAVE_PRESET) 12. These counts go with the default
// band lists; a thirteenth preset filter would find no default there and stay zero after a fill.
// LIMITER answers under any member, but walks of the model address it under COMPRESSOR, the member
// that also carries its link.
constexpr Home kChannelOutHomes[] = {
    H(prop_channelOut_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_channelOut_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(prop_channelOut_t, SOURCEMAP, ANY, M(SOURCE_MAP), Channel, 0, sourcemap),
    H(prop_channelOut_t, LINK, M(GAIN), M(GAIN), Channel, 0, gainLink),
    H(prop_channelOut_t, GAIN, M(GAIN), M(GAIN), Channel, 0, gain),
    H(prop_channelOut_t, LINK, M(FILTER), M(FILTER), Channel, 0, filterLink),
    H(prop_channelOut_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(prop_channelOut_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(prop_channelOut_t, LINK, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetLink),
    H(prop_channelOut_t, ENABLE, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetEnable),
    H(prop_channelOut_t, FILTER, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 12, wavePreset),
    H(prop_channelOut_t, GAIN, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetGain),
    H(prop_channelOut_t, LINK, M(DELAY), M(DELAY), Channel, 0, delayLink),
    H(prop_channelOut_t, DELAY, ANY, M(DELAY), Channel, 0, delay),
    H(prop_channelOut_t, ANTI_PHASE, ANY, M(ANTI_PHASE), Channel, 0, antiPhase),
    H(prop_channelOut_t, LINK, M(COMPRESSOR), M(COMPRESSOR), Channel, 0, compressorLink),
    H(prop_channelOut_t, LIMITER, ANY, M(COMPRESSOR), Channel, 0, limiter),
    H(prop_channelOut_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
};

// Built like the zone list: PROP_MONO_HOMES supplies the rows and prop_mono_t the record they
// refer to, so the record needs the fields which the macro names.
constexpr Home kMonoHomes[] = {PROP_MONO_HOMES(prop_mono_t)};
