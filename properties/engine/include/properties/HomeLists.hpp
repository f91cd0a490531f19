// Homes written as data: one home per line (PROP_HOME), and the home lists of
// the records that the device's models and the test application keep alike
// (a zone, a mono pair, a line or flex input), each over the including
// model's record type. The field names are the records' own.
#pragma once

#include "properties/PropertyModel.hpp"

#include <cstddef>
#include <type_traits>

/// One home: (record, code, member byte or kAnyMember, canonical member,
/// index rule, count, field); the value's size is one element of the field.
#define PROP_HOME(R, code, member, canon, rule, count, field)                                                          \
    ::prop::Home {                                                                                                     \
        eCmd_code_##code, member, canon, ::prop::IndexRule::rule, count, offsetof(R, field),                           \
            sizeof(std::remove_all_extents_t<decltype(R::field)>),                                                     \
            sizeof(std::remove_all_extents_t<decltype(R::field)>), false                                               \
    }

// Stands in the member slot of a home whose code occurs once in its list, so the member byte is
// not needed to tell homes apart; the canonical member beside it still names one concrete member.
// A code with several homes in one record must name the member in each row instead. GAIN shows
// both cases: a zone has one gain, so its row uses this with canonical WAVE_TUNE, while a line
// input keeps preGain, gain and waveTuneGain and tells them apart by PRE_GAIN, GAIN and WAVE_TUNE.
// Giving a record a second home for a code therefore means replacing this in the existing row too,
// or the two rows overlap.
#define PROP_HOME_ANY ::prop::kAnyMember
// Pastes the short name onto the enumerator prefix, so PROP_HOME_M(WAVE_TUNE) becomes
// eCmd_memberType_WAVE_TUNE, and a name without such an enumerator fails to compile where the list
// is used. The argument is pasted as written, without being macro-expanded first, so it has to be
// the literal suffix and not a macro or variable holding one. In the lists below, a row that names
// its member repeats the same name as the canonical one, as in ENABLE with SETTINGS and SETTINGS;
// the two slots differ only in rows that accept any member.
#define PROP_HOME_M(name) eCmd_memberType_##name

/// A zone, in record order.
#define PROP_ZONE_HOMES(R)                                                                                             \
    PROP_HOME(R, NAME, PROP_HOME_ANY, PROP_HOME_M(NONE), Channel16, 0, name),                                          \
        PROP_HOME(R, ENABLE, PROP_HOME_M(SETTINGS), PROP_HOME_M(SETTINGS), Channel, 0, enable),                        \
        PROP_HOME(R, SOURCEMAP, PROP_HOME_ANY, PROP_HOME_M(SOURCE_MAP), Channel, 0, sourcemap),                        \
        PROP_HOME(R, LINK, PROP_HOME_M(MIXER), PROP_HOME_M(MIXER), Channel, 0, mixerLink),                             \
        PROP_HOME(R, MIXER, PROP_HOME_M(MIXER), PROP_HOME_M(MIXER), Channel, 0, mixer),                                \
        PROP_HOME(R, MIXER, PROP_HOME_M(SCENE), PROP_HOME_M(SCENE), Channel, 8, scenes),                               \
        PROP_HOME(R, ROUTE, PROP_HOME_ANY, PROP_HOME_M(MIXER), Channel, 0, route),                                     \
        PROP_HOME(R, LINK, PROP_HOME_M(TEST), PROP_HOME_M(TEST), Channel, 0, testLink),                                \
        PROP_HOME(R, ENABLE, PROP_HOME_M(TEST), PROP_HOME_M(TEST), Channel, 0, testEnable),                            \
        PROP_HOME(R, LINK, PROP_HOME_M(TALKOVER), PROP_HOME_M(TALKOVER), Channel, 0, talkOverLink),                    \
        PROP_HOME(R, TALK_OVER, PROP_HOME_ANY, PROP_HOME_M(TALKOVER), Channel, 0, talkOver),                           \
        PROP_HOME(R, LINK, PROP_HOME_M(VOLUME), PROP_HOME_M(VOLUME), Channel, 0, volumeLink),                          \
        PROP_HOME(R, VOLUME, PROP_HOME_ANY, PROP_HOME_M(VOLUME), Channel, 0, volume),                                  \
        PROP_HOME(R, MUTE, PROP_HOME_ANY, PROP_HOME_M(VOLUME), Channel, 0, mute),                                      \
        PROP_HOME(R, LINK, PROP_HOME_M(PAGING), PROP_HOME_M(PAGING), Channel, 0, pagingLink),                          \
        PROP_HOME(R, PAGING_VOLUME, PROP_HOME_ANY, PROP_HOME_M(PAGING), Channel, 0, pagingVolume),                     \
        PROP_HOME(R, ZONE_VOICE_FILE_SETTINGS, PROP_HOME_ANY, PROP_HOME_M(VOICE_FILE), Channel, 0, voiceFileSettings), \
        PROP_HOME(R, LINK, PROP_HOME_M(PRIORITY), PROP_HOME_M(PRIORITY), Channel, 0, priorityLink),                    \
        PROP_HOME(R, PRIORITY, PROP_HOME_ANY, PROP_HOME_M(ARRAY), Channel, 4, priority),                               \
        PROP_HOME(R, LINK, PROP_HOME_M(WAVE_TUNE), PROP_HOME_M(WAVE_TUNE), Channel, 0, waveTuneLink),                  \
        PROP_HOME(R, ENABLE, PROP_HOME_M(WAVE_TUNE), PROP_HOME_M(WAVE_TUNE), Channel, 0, waveTuneEnable),              \
        PROP_HOME(R, FILTER, PROP_HOME_ANY, PROP_HOME_M(WAVE_TUNE), Channel, 7, waveTune),                             \
        PROP_HOME(R, GAIN, PROP_HOME_ANY, PROP_HOME_M(WAVE_TUNE), Channel, 0, gain),                                   \
        PROP_HOME(R, LINK, PROP_HOME_M(COMPRESSOR), PROP_HOME_M(COMPRESSOR), Channel, 0, compressorLink),              \
        PROP_HOME(R, COMPRESSOR, PROP_HOME_ANY, PROP_HOME_M(COMPRESSOR), Channel, 0, compressor),                      \
        PROP_HOME(R, VU_VALUE, PROP_HOME_ANY, PROP_HOME_M(VU), Channel, 0, vuValue)

/// A mono pair of zones or inputs: its name and its one enable.
#define PROP_MONO_HOMES(R)                                                                                             \
    PROP_HOME(R, NAME, PROP_HOME_ANY, PROP_HOME_M(NONE), Channel16, 0, name),                                          \
        PROP_HOME(R, ENABLE, PROP_HOME_ANY, PROP_HOME_M(SETTINGS), Channel, 0, enable)

/// The link of the anti-feedback filters of an input, for the records that have one.
#define PROP_INPUT_AF_LINK_HOME(R)                                                                                     \
    PROP_HOME(R, LINK, PROP_HOME_M(ANTI_FEEDBACK), PROP_HOME_M(ANTI_FEEDBACK), Channel, 0, antiFeedbackLink),

/// A line or flex input (phantom power and pre-gain), in record order;
/// AF_LINK: PROP_INPUT_AF_LINK_HOME(R) or nothing.
#define PROP_LINE_INPUT_HOMES(R, AF_LINK)                                                                              \
    PROP_HOME(R, NAME, PROP_HOME_ANY, PROP_HOME_M(NONE), Channel16, 0, name),                                          \
        PROP_HOME(R, ENABLE, PROP_HOME_M(SETTINGS), PROP_HOME_M(SETTINGS), Channel, 0, enable),                        \
        PROP_HOME(R, PHANTOM, PROP_HOME_ANY, PROP_HOME_M(NONE), Channel16, 0, phantom),                                \
        PROP_HOME(R, LINK, PROP_HOME_M(GAIN), PROP_HOME_M(GAIN), Channel, 0, gainLink),                                \
        PROP_HOME(R, GAIN, PROP_HOME_M(PRE_GAIN), PROP_HOME_M(PRE_GAIN), Channel, 0, preGain),                         \
        PROP_HOME(R, GAIN, PROP_HOME_M(GAIN), PROP_HOME_M(GAIN), Channel, 0, gain),                                    \
        PROP_HOME(R, AGC_NG, PROP_HOME_ANY, PROP_HOME_M(GAIN), Channel, 0, agcNg),                                     \
        PROP_HOME(R, LINK, PROP_HOME_M(FILTER), PROP_HOME_M(FILTER), Channel, 0, filterLink),                          \
        PROP_HOME(R, ENABLE, PROP_HOME_M(FILTER), PROP_HOME_M(FILTER), Channel, 0, filterEnable),                      \
        PROP_HOME(R, FILTER, PROP_HOME_M(FILTER), PROP_HOME_M(FILTER), Channel, 2, filter),                            \
        PROP_HOME(R, LINK, PROP_HOME_M(WAVE_TUNE), PROP_HOME_M(WAVE_TUNE), Channel, 0, waveTuneLink),                  \
        PROP_HOME(R, ENABLE, PROP_HOME_M(WAVE_TUNE), PROP_HOME_M(WAVE_TUNE), Channel, 0, waveTuneEnable),              \
        PROP_HOME(R, FILTER, PROP_HOME_M(WAVE_TUNE), PROP_HOME_M(WAVE_TUNE), Channel, 7, waveTune),                    \
        PROP_HOME(R, GAIN, PROP_HOME_M(WAVE_TUNE), PROP_HOME_M(WAVE_TUNE), Channel, 0, waveTuneGain),                  \
        AF_LINK PROP_HOME(R, ANTI_FEEDBACK, PROP_HOME_ANY, PROP_HOME_M(ANTI_FEEDBACK), Channel, 12, antiFeedback),     \
        PROP_HOME(R, ANTI_FEEDBACK_PROPERTIES, PROP_HOME_ANY, PROP_HOME_M(ANTI_FEEDBACK), Channel, 12,                 \
                  antiFeedbackProperties),                                                                             \
        PROP_HOME(R, LINK, PROP_HOME_M(VOLUME), PROP_HOME_M(VOLUME), Channel, 0, volumeLink),                          \
        PROP_HOME(R, VOLUME, PROP_HOME_ANY, PROP_HOME_M(VOLUME), Channel, 0, volume),                                  \
        PROP_HOME(R, MUTE, PROP_HOME_ANY, PROP_HOME_M(VOLUME), Channel, 0, mute),                                      \
        PROP_HOME(R, LINK, PROP_HOME_M(DELAY), PROP_HOME_M(DELAY), Channel, 0, delayLink),                             \
        PROP_HOME(R, DELAY, PROP_HOME_ANY, PROP_HOME_M(DELAY), Channel, 0, delay),                                     \
        PROP_HOME(R, VU_VALUE, PROP_HOME_ANY, PROP_HOME_M(VU), Channel, 0, vuValue),                                   \
        PROP_HOME(R, LINK, PROP_HOME_M(VU), PROP_HOME_M(VU), Channel, 0, vuLink),                                      \
        PROP_HOME(R, TRIGGER_LEVEL, PROP_HOME_ANY, PROP_HOME_M(VU), Channel, 0, triggerLevel)
