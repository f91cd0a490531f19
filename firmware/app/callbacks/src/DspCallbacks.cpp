// Callbacks of the DSP processing stages: gains, volume, dynamics, filters,
// anti-feedback, delay, level detector, generator and linked dynamics.
#include "Common.hpp"

#include "properties/Model.hpp"

#include "audioports/aumain.hpp"
#include "converters/converters.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/Accessors.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

using appcb::putWord;
using Block = sharc::AudioDsp::Block;
using Request = sharc::AudioDsp::Request;

namespace {

// These members are compared with the member field of a property address or put into it by linkOf.
// kMemberGain does double duty: it selects the gain property, and it is also where the AGC link is
// looked up.
constexpr uint8_t kMemberGain = 10, kMemberPreGain = 11, kMemberFilter = 20, kMemberWaveTune = 21,
                  kMemberWavePreset = 22, kMemberCompressor = 39;
// These are compared with the base that prop_getDspChannel reports. kBaseGenerator is also used
// directly as the channel of the generator request, which has no address to map.
constexpr uint32_t kBaseLine = 93, kBaseFlex = 101, kBaseGenerator = 181;

sharc::AudioDsp &dsp() {
    return sharc::audioDsp();
}

// The LINK value of a block (member of the link, index 0) or null.
const prop_link_t *linkOf(prop_address_t address, uint8_t member) {
    void *p = nullptr;
    // The group and the low byte of the caller's address are kept while the member is replaced, so
    // one callback can look up a link held under another member. A failed lookup gives null, which
    // prop_linkMode treats as not linked.
    const prop_address_t a = appcb::makeAddress(appcb::groupOf(address), member, 0, uint8_t(address));
    if (properties_getStructByCode(eCmd_code_LINK, a, &properties_settingsStore, &p) != 0)
        return nullptr;
    return static_cast<const prop_link_t *>(p);
}

// The DSP channel of the address (base, index, stage), handed to body; its
// result is the callback's. An address without a channel gives the mapping's
// result.
template <typename Body> uint32_t withChannel(prop_address_t address, Body body) {
    uint32_t base, index, stage;
    // A non-zero mapping result ends the callback here, so body never sees an unmapped channel and
    // nothing is stored.
    if (const uint32_t r = prop_getDspChannel(address, &base, &index, &stage))
        return r;
    return body(base, index, stage);
}

// The opening every DSP callback shares: the pointer checks, the store-only
// path while the settings are replayed, then the channel (withChannel).
template <typename T, typename Body> uint32_t onDspChannel(prop_address_t address, T *pVal, T *pNewVal, Body body) {
    APPCB_PROLOGUE(pVal, pNewVal);
    return withChannel(address, body);
}

// The closing of a callback that drove the DSP: the audio function's result,
// or 0 after the value was stored and the save armed.
template <typename T> uint32_t storeUnlessFailed(int result, T *pVal, const T *pNewVal) {
    // The property is stored only once the DSP has accepted the value, so after a failure *pVal
    // still holds the previous setting and the caller gets the audio function's own code.
    return result ? uint32_t(result) : appcb::storeAndMark(pVal, pNewVal);
}

// Maps, then runs the audio function; stores and marks on 0.
template <typename T, typename Apply> uint32_t passThrough(prop_address_t address, T *pVal, T *pNewVal, Apply apply) {
    // Capturing by reference is fine because the lambda runs before this function returns. Callers
    // dereference pNewVal inside their own lambda, which is reached only after the pointer checks.
    return onDspChannel(address, pVal, pNewVal, [&](uint32_t base, uint32_t index, uint32_t stage) {
        return storeUnlessFailed(apply(int(base), int(index), int(stage)), pVal, pNewVal);
    });
}

// Turns a filter property into the DSP's type word and the Q word that goes with it. The result is
// 0 for a disabled filter and -1 for a type that is refused, which prop_setFilter must check
// before it writes.
int filterCode(const prop_filter_t &f, int32_t &qWord) {
    // Set before the enabled test so that a disabled filter still writes its own Q. Types 10 to 12
    // and 16 to 18 replace it with a fixed value: type 11 with q1 = 7 gives code 2 and Q word 58,
    // not 70.
    qWord = f.q1 * 10;
    if (!f.enabled)
        return 0;
    switch (f.type) {
    case 8:
        return 10;
    case 9:
        return 12;
    case 10:
        qWord = 70;
        return 2;
    case 11:
        qWord = 58;
        return 2;
    case 12:
        qWord = 50;
        return 2;
    case 16:
        qWord = 70;
        return 3;
    case 17:
        qWord = 58;
        return 3;
    case 18:
        qWord = 50;
        return 3;
    // These types are refused only while the filter is enabled; a disabled one has already
    // returned 0 above.
    case 13:
    case 14:
    case 15:
    case 19:
    case 20:
    case 21:
        return -1;
    // Types without a case of their own go to the DSP under the same number, with Q taken from q1.
    default:
        return f.type;
    }
}

} // namespace

// Relies on passThrough for everything but the audio call: pointer checks, channel mapping, and
// storing the value only on a zero result.
uint32_t prop_setVolume(prop_address_t a, int16_t *pVal, int16_t *pNewVal) {
    return passThrough(a, pVal, pNewVal, [&](int b, int i, int s) { return audio_setVolume(b, i, s, *pNewVal); });
}

uint32_t prop_setVolMute(prop_address_t a, uint8_t *pVal, uint8_t *pNewVal) {
    return passThrough(a, pVal, pNewVal, [&](int b, int i, int s) { return audio_setVolMute(b, i, s, *pNewVal); });
}

uint32_t prop_setDelay(prop_address_t a, prop_delay_t *pVal, prop_delay_t *pNewVal) {
    return passThrough(a, pVal, pNewVal, [&](int b, int i, int s) {
        // The settings object lives on the stack and is passed by address, so it is valid only for
        // the duration of the audio_setDelay call.
        const sharc::DelaySettings d{pNewVal->enabled, int32_t(pNewVal->delay)};
        return audio_setDelay(b, i, s, &d);
    });
}

uint32_t prop_setAntiPhase(prop_address_t a, uint8_t *pVal, uint8_t *pNewVal) {
    return passThrough(a, pVal, pNewVal, [&](int b, int i, int s) { return audio_setAntiPhase(b, i, s, *pNewVal); });
}

uint32_t prop_setLevelDetector(prop_address_t a, int16_t *pVal, int16_t *pNewVal) {
    return passThrough(a, pVal, pNewVal, [&](int b, int i, int s) {
        // Only the third value comes from the property; the first two are fixed at 1 on each call.
        const sharc::LevelDetector ld{{1, 1, *pNewVal}};
        return audio_setNg(b, i, s, &ld);
    });
}

// The mapped stage is ignored because the request names stage 1 itself. The channel is the sum of
// base and index, while index alone decides the side of a linked pair.
uint32_t prop_setCompressor(prop_address_t a, prop_compressor_t *pVal, prop_compressor_t *pNewVal) {
    return onDspChannel(a, pVal, pNewVal, [&](uint32_t base, uint32_t index, uint32_t) -> uint32_t {
        const prop_compressor_t &c = *pNewVal;
        const Request r{"audio_setCompressor", "Zone compressor settings", base + index, 1, 6};
        const int result = dsp().setOnly(r, [&](Block &b) {
            putWord(b, 1, c.enabled);
            // The mode depends on the stored link, so this word goes stale when the link changes.
            // prop_setLinkedChannels therefore calls this function again with the stored
            // compressor value.
            putWord(b, 2, prop_linkMode(linkOf(a, kMemberCompressor), index));
            putWord(b, 3, c.threshold);
            // Ratio and knee are sent in tenths and the times in units of 100, so a ratio of 4
            // becomes 40 and an attack of 1500 becomes 15.
            putWord(b, 4, c.ratio * 10);
            putWord(b, 5, c.attack / 100);
            putWord(b, 6, c.release / 100);
            putWord(b, 7, c.knee * 10);
            putWord(b, 8, c.makeupGain);
        });
        return storeUnlessFailed(result, pVal, pNewVal);
    });
}

uint32_t prop_setOutputLimiter(prop_address_t a, prop_limiter_t *pVal, prop_limiter_t *pNewVal) {
    return onDspChannel(a, pVal, pNewVal, [&](uint32_t base, uint32_t index, uint32_t) -> uint32_t {
        const prop_limiter_t &l = *pNewVal;
        const Request r{"audio_setLimiter", "Output limiter settings", base + index, 2, 33, 100};
        const int result = dsp().setOnly(r, [&](Block &b) {
            putWord(b, 1, l.enabled);
            // The limiter has no link member of its own here: it follows the compressor link of
            // the same group and channel.
            putWord(b, 2, prop_linkMode(linkOf(a, kMemberCompressor), index));
            putWord(b, 3, l.threshold);
            // Words 4 and 5 are constants that no property controls, but they are written together
            // with the rest on each change.
            putWord(b, 4, 24900);
            putWord(b, 5, 600);
            putWord(b, 6, l.attack / 100);
            putWord(b, 7, l.release / 100);
        });
        return storeUnlessFailed(result, pVal, pNewVal);
    });
}

uint32_t prop_setGenerator(prop_generator_t *pVal, prop_generator_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    const Request r{"audio_setGenerator", "generator settings", kBaseGenerator, 0, 14};
    const float one = 1.0f;
    uint32_t oneBits;
    // Copies the bit pattern of 1.0f, since the block is filled with integer words. A plain
    // conversion would store the integer 1, which is a different float when the bits are read
    // back.
    std::memcpy(&oneBits, &one, sizeof oneBits);
    const prop_generator_t &g = *pNewVal;
    // The block is read first, so the words not set below keep what the DSP holds. The same
    // request serves for reading and writing.
    const int result = dsp().readModifyWrite(r, r, [&](Block &b) {
        putWord(b, 1, 1);
        putWord(b, 4, 0);
        // Frequency matters only for modes above 1. Mode 2 at 1000 writes 1000 here, 0 to words 8
        // and 9, and 1 to word 10; mode 0 writes 0 here, 1.0 to word 9 and 5 to word 10.
        putWord(b, 2, g.mode > 1 ? g.frequency : 0);
        putWord(b, 8, g.mode == 1 ? oneBits : 0);
        putWord(b, 9, g.mode == 0 ? oneBits : 0);
        putWord(b, 10, g.mode == 0 ? 5 : g.mode == 1 ? 4 : 1);
    });
    return storeUnlessFailed(result, pVal, pNewVal);
}

// Sets the mode of one anti-feedback filter and keeps the channel's common enable word in step
// with all twelve. Switching a filter off also clears its frequency and boost and reports the
// zeros to the peer.
uint32_t prop_setAfbFilters(prop_address_t a, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData) {
    return onDspChannel(a, pVal, pNewVal, [&](uint32_t base, uint32_t index, uint32_t) -> uint32_t {
        const unsigned f = appcb::memberIndexOf(a);
        // Each filter takes three words from word 4 on: mode, frequency and boost. Filter 11 ends
        // at word 39, so a larger index would write past the filter area.
        if (f >= 12)
            return 2;
        const uint8_t mode = *pNewVal;
        const Request r{"audio_setAntiFeedback", "AFB filters", base + index, 0, 9};
        const int result = dsp().readModifyWrite(r, r, [&](Block &b) {
            putWord(b, 3, -5400);
            putWord(b, 4 + 3 * f, mode);
            if (mode == 0) {
                putWord(b, 5 + 3 * f, 0);
                putWord(b, 6 + 3 * f, 0);
            }
            putWord(b, 2, 0);
            bool any = false;
            // The scan must follow the write of the new mode, as it reads the modes back from the
            // same block. If filter 3 was the only active one and is set to 0, word 13 is already
            // 0 here, so word 1 becomes 0 too.
            for (unsigned k = 0; k < 12; ++k)
                any = any || appcb::wordAt(b, 4 + 3 * k) != 0;
            putWord(b, 1, any ? 1 : 0);
        });
        // Leaving here on failure keeps the stored mode and sends no message, so nobody is told of
        // a change the DSP did not take.
        if (result)
            return uint32_t(result);
        appcb::storeAndMark(pVal, pNewVal);
        // A caller without a send buffer skips the report, as does a property whose access level
        // is above internal. The mode is already stored by then, and the result of building the
        // message does not affect the return value.
        if (mode == 0 && pSendData != nullptr &&
            properties_getAccessLevel(eCmd_code_ANTI_FEEDBACK_PROPERTIES, a) <= eCmd_accessLevel_internal) {
            prop_antiFeedbackProperties_t zero{};
            cmd_msgBegin(pSendData, &properties_settingsStore);
            (void)cmd_buildAntiFeedbackProperties(a, &zero, &properties_settingsStore, eCmd_accessLevel_internal,
                                                  pSendData);
            properties_sendDataEnd(pSendData);
        }
        return 0;
    });
}

// Frequency and boost reach the DSP only while the stored mode of the same filter is 2. In other
// modes, or when the mode cannot be looked up, the values are just stored and the call succeeds.
uint32_t prop_setAntiFeedbackProperties(prop_address_t a, prop_antiFeedbackProperties_t *pVal,
                                        prop_antiFeedbackProperties_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    uint8_t *mode = nullptr;
    if (properties_getStructAntiFeedback(a, &properties_settingsStore, &mode) != 0 || mode == nullptr || *mode != 2)
        return appcb::storeAndMark(pVal, pNewVal);
    return withChannel(a, [&](uint32_t base, uint32_t index, uint32_t) -> uint32_t {
        const unsigned f = appcb::memberIndexOf(a);
        if (f >= 12)
            return 2;
        log_info("audio_setAntiFeedbackProperties chan %d chanidx %d idx %d freq %d boost %d", int(base), int(index),
                 int(f), int(pNewVal->frequency), int(pNewVal->boost));
        const Request r{"audio_setAntiFeedbackProperties", "AFB set settings", base + index, 0, 9};
        // Only the two parameter words of this filter change: for filter 2 these are words 11 and
        // 12. The mode in word 10 and the common enable in word 1 belong to prop_setAfbFilters and
        // stay as read.
        const int result = dsp().readModifyWrite(r, r, [&](Block &b) {
            putWord(b, 5 + 3 * f, pNewVal->frequency);
            putWord(b, 6 + 3 * f, pNewVal->boost);
        });
        return storeUnlessFailed(result, pVal, pNewVal);
    });
}

// One callback serves three filter blocks, chosen by the member in the address. All checks come
// before the DSP is touched, so a refused value changes neither the block nor the store.
uint32_t prop_setFilter(prop_address_t a, prop_filter_t *pVal, prop_filter_t *pNewVal) {
    return onDspChannel(a, pVal, pNewVal, [&](uint32_t base, uint32_t index, uint32_t stage) -> uint32_t {
        struct Kind {
            uint8_t member;
            const char *op, *object;
            uint32_t type;
            unsigned bands, firstWord;
        };
        // Each band takes six words, so the last of the 7 EQ bands covers words 39 to 44. The SPF
        // block starts one word later than the others because its word 3 holds the band count.
        static constexpr Kind kKinds[] = {
            {kMemberFilter, "audio_setLpHpFilter", "LPHP filter", 3, 2, 3},
            {kMemberWaveTune, "audio_setWaveTune", "EQ filter", 1, 7, 3},
            {kMemberWavePreset, "audio_setWavePreset", "SPF filter", 2, 12, 4},
        };
        const Kind *kind = nullptr;
        for (const Kind &k : kKinds)
            if (k.member == appcb::memberOf(a))
                kind = &k;
        if (kind == nullptr)
            return 2;
        // For this stage the filter is accepted and saved without any DSP write.
        if (kind->member == kMemberFilter && stage == 1)
            return appcb::storeAndMark(pVal, pNewVal);
        // These combinations are errors, unlike the one above: nothing is stored and the caller
        // gets 2.
        if ((kind->member == kMemberFilter && stage == 3) || (kind->member == kMemberWavePreset && stage == 1))
            return 2;
        const unsigned band = appcb::memberIndexOf(a);
        // The band index becomes a word offset below, so it must stay under the count for this
        // kind. It has its own error code, 1024.
        if (band >= kind->bands)
            return 1024;
        int32_t qWord = 0;
        const int code = filterCode(*pNewVal, qWord);
        if (code < 0)
            return 2;
        const prop_filter_t &f = *pNewVal;
        const Request r{kind->op, kind->object, base + index, stage, kind->type};
        const int result = dsp().readModifyWrite(r, r, [&](Block &b) {
            // Band 2 of the SPF filter starts at 4 + 12 = 16 and fills words 16 to 21; the other
            // bands keep the words that were read.
            const unsigned w = kind->firstWord + 6 * band;
            putWord(b, w, code);
            putWord(b, w + 1, f.frequency1);
            putWord(b, w + 2, f.frequency2);
            putWord(b, w + 3, qWord);
            putWord(b, w + 4, f.q2 * 10);
            putWord(b, w + 5, f.gain);
            if (kind->member == kMemberWavePreset) {
                unsigned highest = 0;
                // Runs after the new code is in the block, so the band being changed counts as
                // well. A code of 0 means unused, and gaps below the highest used band are still
                // covered by the count.
                for (unsigned k = 0; k < kind->bands; ++k)
                    if (appcb::wordAt(b, kind->firstWord + 6 * k) != 0)
                        highest = k + 1;
                // Rounds the highest used band up to an even count between 2 and 12. With band 4
                // the highest in use, highest is 5 and the count 6; with no band in use the
                // expression gives 0 and the clamp lifts it to 2.
                putWord(b, 3, std::clamp((highest + 1) & ~1u, 2u, 12u));
            }
        });
        return storeUnlessFailed(result, pVal, pNewVal);
    });
}

// Sends AGC and gate as one record and stores a corrected copy of the input. While both are
// enabled, the gate threshold is kept at or below the AGC threshold.
uint32_t prop_setAgcNg(prop_address_t a, prop_agcNg_t *pVal, prop_agcNg_t *pNewVal) {
    return onDspChannel(a, pVal, pNewVal, [&](uint32_t base, uint32_t index, uint32_t stage) -> uint32_t {
        prop_agcNg_t v = *pNewVal;
        if (v.agcEnabled && v.gateEnabled) {
            int16_t t = v.agcThreshold, g = v.gateThreshold;
            // The part whose enable flag just changed gives way. Switching the AGC on at -50 with
            // the gate at -40 raises the AGC to -40; switching the gate on in the same situation
            // lowers the gate to -50. If both flags change, the AGC gives way.
            if (v.agcEnabled != pVal->agcEnabled) {
                t = std::max(t, g);
            } else if (v.gateEnabled != pVal->gateEnabled) {
                g = std::min(g, t);
            } else {
                // With both already on, a moved threshold stops at the other's old value. From AGC
                // -30 and gate -50, asking for AGC -60 yields -50, and asking for gate -20 yields
                // -30.
                t = std::max(t, pVal->gateThreshold);
                g = std::min({pVal->agcThreshold, g, t});
            }
            v.agcThreshold = t;
            v.gateThreshold = g;
        }
        int32_t gainWord = 0;
        // The record carries the channel's stored input gain, except for the line and flex bases,
        // whose gain prop_setInputGain applies through the port volume control instead. There, or
        // when the lookup fails, the word stays 0.
        if (base != kBaseLine && base != kBaseFlex) {
            void *g = nullptr;
            if (properties_getStructByCode(eCmd_code_GAIN,
                                           appcb::makeAddress(appcb::groupOf(a), kMemberGain, 0, uint8_t(index)),
                                           &properties_settingsStore, &g) == 0)
                gainWord = *static_cast<const int16_t *>(g);
        }
        // The order is the layout the DSP record expects, so entries must not be moved. The link
        // mode in word 1 comes from the link at the gain member, not the compressor's.
        const int32_t words[16] = {v.agcEnabled,
                                   int32_t(prop_linkMode(linkOf(a, kMemberGain), index)),
                                   0,
                                   v.agcRelease,
                                   v.agcAttack,
                                   v.agcHold,
                                   v.agcMaxGain,
                                   v.agcThreshold,
                                   v.agcTarget,
                                   v.gateMode ? 2 : 0,
                                   gainWord,
                                   v.gateThreshold,
                                   v.gateHold,
                                   v.gateAttack,
                                   v.gateRelease,
                                   v.gateEnabled};
        // Starts zeroed, and the copy assumes the record has room for 16 words of 32 bits.
        sharc::AgcRecord record{};
        std::memcpy(record.data(), words, sizeof words);
        if (const int r = audio_setAgcNg(int(base), int(index), int(stage), &record))
            return uint32_t(r);
        // Stores v rather than *pNewVal, so the property shows the thresholds the DSP really
        // received.
        return appcb::storeAndMark(pVal, &v);
    });
}

// Sends a gain to the device that implements it, picked by member, stage and base. Combinations
// with no device action, such as a gain on the generator base at stage 0, fall through to the
// final store and still succeed.
uint32_t prop_setInputGain(prop_address_t a, int16_t *pVal, int16_t *pNewVal) {
    return onDspChannel(a, pVal, pNewVal, [&](uint32_t base, uint32_t index, uint32_t stage) -> uint32_t {
        const int16_t value = *pNewVal;
        const bool analog = base == kBaseLine || base == kBaseFlex;
        switch (appcb::memberOf(a)) {
        case kMemberGain: {
            if (stage == 2) {
                if (const int r = audio_setOutputGain(int(base), int(index), value))
                    return uint32_t(r);
            } else if (stage == 0 && base == kBaseGenerator) {
            } else if (stage == 0 && !analog) {
                if (const int r = audio_setInputGain(int(base), int(index), value))
                    return uint32_t(r);
            } else if (stage == 0) {
                // Flex ports are numbered after the eight line ports, so flex index 2 is port 10.
                const uint32_t port = base == kBaseFlex ? index + 8 : index;
                int err = 0;
                if (port >= 24) {
                    lib_assertFailed("port < eAUMAIN_PORT_MAX", __FILE__, __LINE__);
                    err = 3;
                } else {
                    const AUMAIN_PortTable_t *t = AUMAIN_Handler.table;
                    const AUMAIN_VolEntry_t *e = nullptr;
                    // An entry counts only if its chip index is below 4 and that chip is present.
                    // The loop does not stop at a hit, so the last matching entry wins. Ports 16
                    // to 23 pass the range check but skip the search and end with error 3.
                    if (t != nullptr && port < 16)
                        for (const AUMAIN_VolEntry_t &v : t->vol)
                            if (v.port == port && v.chip < 4 && t->volPresent[v.chip])
                                e = &v;
                    // The property is in hundredths of a dB and is shifted down by 10 dB for the
                    // volume chip: 1500 becomes 5.0 dB.
                    if (e == nullptr)
                        err = 3;
                    else if (AUVOL_SetVolume_dB(&AUMAIN_Handler.vol[e->chip], e->chan, float(value / 100.0 - 10)) != 0)
                        err = 7;
                }
                // The detailed error goes only to the log; the caller sees 16 for each of them,
                // and the property is not stored.
                if (err) {
                    log_error("%s %s chan %d stage %d err %d", "audio_setInputGain", "ext volume ctrl gain", int(base),
                              0, err);
                    return 16;
                }
            }
            break;
        }
        case kMemberPreGain: {
            // Only line and flex inputs have this range switch; elsewhere the value is simply
            // stored.
            if (stage != 0 || !analog)
                break;
            struct Step {
                uint32_t (*fn)(uint32_t, uint32_t, uint32_t);
                uint32_t on;
                const char *text;
            };
            const Step micOff{audio_setMicGain, 0, "mic gain off"}, micOn{audio_setMicGain, 1, "mic gain on"};
            const Step attOn{audio_setm6dBAtt, 1, "-6dB gain"}, attOff{audio_setm6dBAtt, 0, "0dB gain"};
            Step steps[2];
            // The order keeps the level between the two steps from exceeding both the old and the
            // new range. Going from 3400 to 0 drops the mic gain first and passes through -600;
            // the reverse order would pass through 4000. Going up, the attenuator is set before
            // the mic gain comes on.
            switch (value) {
            case -600:
                steps[0] = micOff;
                steps[1] = attOn;
                break;
            case 0:
                steps[0] = micOff;
                steps[1] = attOff;
                break;
            case 3400:
                steps[0] = attOn;
                steps[1] = micOn;
                break;
            case 4000:
                steps[0] = attOff;
                steps[1] = micOn;
                break;
            // Just the four listed ranges exist; another value is refused before any switch is
            // moved.
            default:
                return 2;
            }
            // The second step runs only if the first succeeded, and the new range is stored only
            // after both.
            for (const Step &s : steps) {
                if (const uint32_t err = s.fn(base, index, s.on)) {
                    log_error("%s %s chan %d stage %d err %d", "audio_setInputGainRange", s.text, int(base), int(stage),
                              int(err));
                    return 16;
                }
            }
            break;
        }
        case kMemberWaveTune:
            if (const int r = audio_setWaveTuneGain(int(base), int(index), int(stage), value))
                return uint32_t(r);
            break;
        case kMemberWavePreset:
            if (const int r = audio_setWavePresetGain(int(base), int(index), int(stage), value))
                return uint32_t(r);
            break;
        default:
            break;
        }
        return appcb::storeAndMark(pVal, pNewVal);
    });
}

// Stores a link, then pushes the stored AGC or compressor settings of the affected channels again
// so that their link mode word matches. Failures of those pushes are ignored, and the call returns
// 0 once the pointers are accepted.
uint32_t prop_setLinkedChannels(prop_address_t a, prop_link_t *pVal, prop_link_t *pNewVal) {
    if (const uint32_t bad = appcb::checkPointers(pVal, pNewVal))
        return bad;
    // Must come before the pushes below, because prop_setAgcNg and prop_setCompressor read the
    // link from the settings store.
    appcb::copyValue(pVal, pNewVal);
    if (appcb::settingsValid()) {
        const uint8_t group = appcb::groupOf(a), member = appcb::memberOf(a);
        auto reapply = [&](prop_address_t target, uint16_t code) {
            void *v = nullptr;
            if (properties_getStructByCode(code, target, &properties_settingsStore, &v) != 0)
                return;
            // Old and new value are the same object here, so no enable flag appears changed and
            // the setting itself is kept; the purpose is the freshly computed link word.
            if (code == eCmd_code_AGC_NG)
                (void)prop_setAgcNg(target, static_cast<prop_agcNg_t *>(v), static_cast<prop_agcNg_t *>(v));
            else
                (void)prop_setCompressor(target, static_cast<prop_compressor_t *>(v),
                                         static_cast<prop_compressor_t *>(v));
        };
        const bool input = group == 0x44 || group == 0x47 || group == 0x48 || group == 0x4A;
        if ((input && member == kMemberGain) || (group == 0x20 && member == kMemberCompressor)) {
            const uint16_t code = input ? uint16_t(eCmd_code_AGC_NG) : uint16_t(eCmd_code_COMPRESSOR);
            const unsigned limit = properties_modelChannels(group);
            const bool agcPath = input;
            // Input groups refresh the listed channels even when the link is being disabled, while
            // the compressor group does so only when it is enabled.
            if (pNewVal->enabled || agcPath) {
                // Bounded by the array size as well as by count, since count comes from the
                // incoming value.
                for (unsigned i = 0; i < pNewVal->count && i < PROP_LINK_ADDRESSES; ++i) {
                    const prop_address_t t = pNewVal->addresses[i];
                    // AGC_NG sits at the GAIN member, COMPRESSOR at its own:
                    // the link's member.
                    if (appcb::groupOf(t) == group && (t & 0xFFu) < limit)
                        reapply(appcb::makeAddress(group, member, 0, uint8_t(t)), code);
                }
            }
            // The link's own channel may be absent from the list, so on disabling it is pushed
            // separately to bring its link mode back to 0.
            if (!pNewVal->enabled)
                reapply(appcb::makeAddress(group, member, 0, uint8_t(a)), code);
        }
    }
    if (prop_hwApply)
        prop_markChanged();
    return 0;
}
