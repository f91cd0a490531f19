/*
 * Gives names to the numbers a property is addressed by and packs them into one 32-bit address.
 * Group, member, member index and channel take a byte each from the top down, and the command code
 * travels beside the address. The link table is built from these constants, from makeAddress and
 * from channelCount, so an altered number or count changes its rows and keys.
 */
#pragma once
// Numbers of the groups, members and command codes that the SET side of the
// property model walks. Private to this folder.

#include <cstdint>

namespace vornf::set {

namespace grp {
inline constexpr uint8_t NONE = 0x00;
inline constexpr uint8_t DEVICE = 0x01;
inline constexpr uint8_t GPIO = 0x06;
// Each of the five groups with a plain MONO twin differs from it by 0x80: ZONE 0x20 and ZONEMONO
// 0xA0, INPUT_LINE 0x44 and INPUTMONO_LINE 0xC4. ZONEMONO_AEC has no such partner.
inline constexpr uint8_t ZONE = 0x20;
inline constexpr uint8_t INPUT_LINE = 0x44;
inline constexpr uint8_t INPUT_FLEX = 0x47;
inline constexpr uint8_t INPUT_DANTE = 0x48;
inline constexpr uint8_t INPUT_OS = 0x4A;
inline constexpr uint8_t INPUT_GENERATOR = 0x4D;
// The output groups are the input groups of the same suffix plus 0x20, such as 0x44 and 0x64.
inline constexpr uint8_t OUTPUT_LINE = 0x64;
inline constexpr uint8_t OUTPUT_FLEX = 0x67;
inline constexpr uint8_t OUTPUT_DANTE = 0x68;
inline constexpr uint8_t OUTPUT_OS = 0x6A;
inline constexpr uint8_t ZONEMONO = 0xA0;
inline constexpr uint8_t ZONEMONO_AEC = 0xAE;
inline constexpr uint8_t INPUTMONO_LINE = 0xC4;
inline constexpr uint8_t INPUTMONO_FLEX = 0xC7;
inline constexpr uint8_t INPUTMONO_DANTE = 0xC8;
inline constexpr uint8_t INPUTMONO_OS = 0xCA;
} // namespace grp

namespace mem {
// Written in decimal, while addresses are mostly read in hex: VOLUME 12 shows up as 0x0C in
// 0x200C0000.
inline constexpr uint8_t ARRAY = 1;
inline constexpr uint8_t SETTINGS = 2;
inline constexpr uint8_t GAIN = 10;
inline constexpr uint8_t PRE_GAIN = 11;
inline constexpr uint8_t VOLUME = 12;
inline constexpr uint8_t FILTER = 20;
inline constexpr uint8_t WAVE_TUNE = 21;
inline constexpr uint8_t WAVE_PRESET = 22;
inline constexpr uint8_t ANTI_FEEDBACK = 23;
inline constexpr uint8_t ANTI_PHASE = 24;
inline constexpr uint8_t DELAY = 25;
inline constexpr uint8_t MIXER = 32;
inline constexpr uint8_t SCENE = 33;
inline constexpr uint8_t PAGING = 34;
inline constexpr uint8_t TALKOVER = 35;
inline constexpr uint8_t SOURCE_MAP = 36;
inline constexpr uint8_t TEST = 37;
inline constexpr uint8_t PRIORITY = 38;
inline constexpr uint8_t COMPRESSOR = 39;
inline constexpr uint8_t VU = 43;
inline constexpr uint8_t LOAD = 44;
inline constexpr uint8_t VOICE_FILE = 50;
inline constexpr uint8_t GPI = 150;
inline constexpr uint8_t GPO_TRIGGER = 151;
inline constexpr uint8_t GPO_CONTACT = 152;
} // namespace mem

namespace code {
// Several names also exist in `mem` with other values, so the namespace prefix matters: mem::GAIN
// is 10, code::GAIN is 6000.
inline constexpr uint16_t VERSION = 1;
inline constexpr uint16_t MAC = 3;
inline constexpr uint16_t IP = 4;
inline constexpr uint16_t ADDRESS = 5;
inline constexpr uint16_t DEFAULT = 6;
inline constexpr uint16_t NAME = 7;
inline constexpr uint16_t DISCOVERY = 8;
inline constexpr uint16_t SERVICE_DISCOVERY = 10;
inline constexpr uint16_t LOAD = 1003;
inline constexpr uint16_t TIME = 1004;
inline constexpr uint16_t TIMESERVER = 1005;
inline constexpr uint16_t PINCODE = 1007;
inline constexpr uint16_t UPDATE_REQUEST_DIRECT = 2001;
inline constexpr uint16_t UPDATE_STATUS = 2002;
inline constexpr uint16_t GPIO_DIRECTION = 3000;
inline constexpr uint16_t GPI_VALUE = 3001;
inline constexpr uint16_t TRIGGER_VOLTAGE = 3002;
inline constexpr uint16_t GPO_TYPE = 3004;
inline constexpr uint16_t GPO_TRIGGER2 = 3005;
inline constexpr uint16_t GPO_ENABLE = 3006;
// One code can serve several members, and the address tells them apart: the link lists use ENABLE
// under FILTER, WAVE_TUNE, WAVE_PRESET and TEST.
inline constexpr uint16_t ENABLE = 4001;
inline constexpr uint16_t MIXER = 5000;
inline constexpr uint16_t ROUTE = 5001;
inline constexpr uint16_t SOURCEMAP = 5002;
inline constexpr uint16_t GAIN = 6000;
inline constexpr uint16_t VOLUME = 6001;
inline constexpr uint16_t MUTE = 6002;
inline constexpr uint16_t AGC_NG = 6005;
inline constexpr uint16_t COMPRESSOR = 6006;
inline constexpr uint16_t PAGING_VOLUME = 6007;
inline constexpr uint16_t LIMITER = 6008;
inline constexpr uint16_t FILTER = 6200;
inline constexpr uint16_t ANTI_FEEDBACK = 6201;
inline constexpr uint16_t ANTI_FEEDBACK_PROPERTIES = 6202;
inline constexpr uint16_t DELAY = 6400;
inline constexpr uint16_t ANTI_PHASE = 6401;
inline constexpr uint16_t TRIGGER_LEVEL = 6600;
inline constexpr uint16_t TALK_OVER = 6601;
inline constexpr uint16_t PRIORITY = 6602;
inline constexpr uint16_t ZONE_VOICE_FILE_SETTINGS = 6603;
inline constexpr uint16_t AEC = 6800;
inline constexpr uint16_t AEC_MODE = 6801;
inline constexpr uint16_t PHANTOM = 8100;
inline constexpr uint16_t GENERATOR = 8200;
inline constexpr uint16_t SUBSCRIPTION_SETTINGS = 10001;
inline constexpr uint16_t VU_VALUE = 10004;
inline constexpr uint16_t LINK = 10005;
inline constexpr uint16_t PAGING = 11000;
inline constexpr uint16_t PAGING_STATUS = 11007;
inline constexpr uint16_t APPLY_SNAPSHOT = 18200;
inline constexpr uint16_t LIMITS_RANGE_SIGNED = 20000;
// The highest value a 16-bit code can take.
inline constexpr uint16_t ALL = 0xFFFF;
} // namespace code

// Each part is widened to unsigned first; a group such as 0xC4 shifted by 24 as a plain int would
// not fit. Group 0x20, member 12, index 0 and channel 5 give 0x200C0005.
constexpr uint32_t makeAddress(uint8_t group, uint8_t member, uint8_t memberIndex, uint8_t channel) {
    return (uint32_t(group) << 24) | (uint32_t(member) << 16) | (uint32_t(memberIndex) << 8) | channel;
}
// The four readers undo makeAddress: the shift brings the wanted byte down and the cast drops what
// is above it. For 0x440A0300 they give 0x44, 0x0A, 3 and 0.
constexpr uint8_t groupOf(uint32_t a) {
    return uint8_t(a >> 24);
}
constexpr uint8_t memberOf(uint32_t a) {
    return uint8_t(a >> 16);
}
constexpr uint8_t memberIndexOf(uint32_t a) {
    return uint8_t(a >> 8);
}
constexpr uint8_t channelOf(uint32_t a) {
    return uint8_t(a);
}

// Channel count of a group of model F (0 for groups without channels here).
constexpr uint32_t channelCount(uint8_t group) {
    // The plain MONO groups have half the channels of their partners, for example 64 and 32 for
    // DANTE, so both cases have to change together. Channels count from 0, which makes 63 the last
    // one of INPUT_DANTE.
    switch (group) {
    case grp::GPIO:
        return 24;
    case grp::ZONE:
        return 32;
    case grp::INPUT_LINE:
    case grp::INPUT_FLEX:
    case grp::OUTPUT_LINE:
    case grp::OUTPUT_FLEX:
        return 8;
    case grp::INPUT_DANTE:
    case grp::OUTPUT_DANTE:
        return 64;
    case grp::INPUT_OS:
    case grp::OUTPUT_OS:
        return 2;
    case grp::INPUT_GENERATOR:
    case grp::INPUTMONO_OS:
        return 1;
    case grp::ZONEMONO:
        return 16;
    case grp::ZONEMONO_AEC:
    case grp::INPUTMONO_LINE:
    case grp::INPUTMONO_FLEX:
        return 4;
    case grp::INPUTMONO_DANTE:
        return 32;
    case grp::DEVICE:
        return 3;
    default:
        // A group not listed gets 0, so a loop over its channels does nothing.
        return 0;
    }
}

// The generator and the MONO inputs do not count as inputs here; the four groups are the ones that
// have input links.
constexpr bool isInputGroup(uint8_t g) {
    return g == grp::INPUT_LINE || g == grp::INPUT_FLEX || g == grp::INPUT_DANTE || g == grp::INPUT_OS;
}
constexpr bool isOutputGroup(uint8_t g) {
    return g == grp::OUTPUT_LINE || g == grp::OUTPUT_FLEX || g == grp::OUTPUT_DANTE || g == grp::OUTPUT_OS;
}

} // namespace vornf::set
