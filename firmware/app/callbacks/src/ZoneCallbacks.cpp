// Callbacks of the zone routing and priorities: mixer gains and sources,
// route, output link, talk-over, priority slots and zone voice files.
#include "Common.hpp"

#include "properties/Model.hpp"

#include "properties/Accessors.hpp"
#include "properties/set/SetPath.hpp"

#include <algorithm>
#include <mutex>

using appcb::putWord;
using Block = sharc::AudioDsp::Block;
using Request = sharc::AudioDsp::Request;

// A zone's route and its mixer gains describe the same state, so prop_setZoneMixerGains updates
// the route and prop_setRoute updates the mixer. Each clears the other's flag around its nested
// call; without that the two would keep calling each other. The flags are shared by all zones, so
// the scheme relies on these setters running one at a time.
std::atomic<bool> route_applyToMixer{true};
std::atomic<bool> mixer_updateRoute{true};
// Indexed by zone and priority slot. A set entry makes prop_setZonePriority move the contact when
// the slot's output changes.
std::atomic<uint8_t> prio_zoneSlotActive[32][4];

namespace {

constexpr uint8_t kGroupZone = 0x20;
// The model's contact groups: a trigger of the GPI group is a contact, not an
// audio source; an output of the GPO group is a contact output (model F: both
// the GPIO group 0x06; model U: GPI 0x08 and GPO 0x09).
constexpr uint8_t kGroupGpi = PROP_MODEL_GPI_GROUP, kGroupGpo = PROP_MODEL_GPO_GROUP;
constexpr uint8_t kMemberArray = 1, kMemberMixer = 32, kMemberScene = 33, kMemberTalkover = 35;
// Gain of an input that is not mixed in. routeOf compares for exactly this value, so a gain of
// -8999 already counts as audible.
constexpr int16_t kSilent = -9000;

sharc::AudioDsp &dsp() {
    return sharc::audioDsp();
}

// Clears a flag for the length of one nested call.
class FlagOff {
public:
    explicit FlagOff(std::atomic<bool> &flag) : flag_(flag) { flag_ = false; }
    // Sets the flag to true instead of its former value, so two guards on the same flag must not
    // be nested. Running in the destructor, it also covers the early returns.
    ~FlagOff() { flag_ = true; }

private:
    std::atomic<bool> &flag_;
};

// Returns a pointer into the settings store, not a copy, or null if the scene cannot be located.
// Only the low byte of the address, the zone, is used.
const prop_mixer_t *sceneOf(prop_address_t zoneAddress, unsigned scene) {
    void *p = nullptr;
    const prop_address_t a = appcb::makeAddress(kGroupZone, kMemberScene, uint8_t(scene), uint8_t(zoneAddress));
    if (properties_getStructByCode(eCmd_code_MIXER, a, &properties_settingsStore, &p) != 0)
        return nullptr;
    return static_cast<const prop_mixer_t *>(p);
}

// The route that a set of 16 gains stands for.
int8_t routeOf(prop_address_t a, const int16_t gains[16]) {
    // Returns 0 if no input is audible, 1 to 16 for one input at gain 0, 17 to 24 for a matching
    // scene and -1 for anything else. With gains[4] at 0 and the rest silent, count is 1 and loud
    // is 4, which gives route 5.
    int loud = -1, count = 0;
    for (int k = 0; k < 16; ++k)
        if (gains[k] != kSilent) {
            ++count;
            loud = k;
        }
    if (count == 0)
        return 0;
    // Tested before the scenes, so a scene that holds just one input at gain 0 is reported as that
    // input. A single input at another gain can still match a scene.
    if (count == 1 && gains[loud] == 0)
        return int8_t(loud + 1);
    for (unsigned i = 0; i < 8; ++i) {
        const prop_mixer_t *s = sceneOf(a, i);
        if (s == nullptr)
            continue;
        bool same = true;
        // Inputs beyond the scene's count are taken as silent: a scene of 4 gains matches if the
        // other 12 are silent. Among equal scenes the lowest number wins.
        for (unsigned k = 0; k < 16 && same; ++k)
            same = (k < s->count ? s->gains[k] : kSilent) == gains[k];
        if (same)
            return int8_t(17 + i);
    }
    return -1;
}

} // namespace

uint32_t prop_setZoneMixerGains(prop_address_t a, prop_mixer_t *pVal, prop_mixer_t *pNewVal,
                                cmd_sendData_t *pSendData) {
    APPCB_PROLOGUE(pVal, pNewVal);
    // Other members, such as the scenes, are only stored; a scene gets into the mixer when a route
    // selects it.
    if (appcb::memberOf(a) != kMemberMixer)
        return appcb::storeAndMark(pVal, pNewVal);
    uint32_t base, index, stage;
    if (const uint32_t r = prop_getDspChannel(a, &base, &index, &stage))
        return r;
    const uint32_t channel = base + index;
    // The ZONE group starts at channel 1, so zone index 0 is channel 1 and index 31 is channel 32.
    // ZONEMONO is stage 1 as well but starts at 33 and is refused here.
    if (stage != 1 || channel < 1 || channel > 32 || pNewVal->count > 16)
        return 2;
    int16_t gains[16];
    for (unsigned k = 0; k < 16; ++k)
        gains[k] = k < pNewVal->count ? pNewVal->gains[k] : kSilent;
    const Request r{"audio_setZoneMixerGains", "Zone mixer gains", channel, 1, 11};
    // The block also holds the enable word and the sources set by prop_setZoneMixerInputs, so it
    // is read first and only the gains are replaced. Input k has its gain in word 2 + 2k and its
    // source in word 3 + 2k: words 2 and 3 for the first input, 32 and 33 for the last.
    if (const int result = dsp().readModifyWrite(r, r, [&](Block &b) {
            for (unsigned k = 0; k < 16; ++k)
                putWord(b, 2 + 2 * k, gains[k]);
        }))
        return uint32_t(result);
    if (mixer_updateRoute && appcb::settingsValid()) {
        int8_t route = routeOf(a, gains);
        int8_t *stored = nullptr;
        const prop_address_t routeAddress = appcb::makeAddress(kGroupZone, 0, 0, uint8_t(index));
        // The route is set only if it differs from the stored one. Its result is ignored, so a
        // failed route update does not fail the gain change.
        if (properties_getStructRoute(routeAddress, &properties_settingsStore, &stored) == 0 && *stored != route) {
            FlagOff guard(route_applyToMixer);
            (void)cmd_setRoute(routeAddress, &route, &properties_settingsStore, eCmd_accessLevel_internal, pSendData,
                               0);
        }
    }
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setRoute(prop_address_t a, int8_t *pVal, int8_t *pNewVal, cmd_sendData_t *pSendData) {
    APPCB_PROLOGUE(pVal, pNewVal);
    const int8_t route = *pNewVal;
    // Route -1 is a mix that no route describes, so there are no gains to derive and the value is
    // just stored. The same happens while prop_setZoneMixerGains has the flag cleared.
    if (route != -1 && route_applyToMixer) {
        prop_mixer_t mixer{};
        if (route >= 0 && route <= 16) {
            std::fill(std::begin(mixer.gains), std::end(mixer.gains), kSilent);
            // The inverse of routeOf: route 5 sets gains[4] to 0, while route 0 leaves all inputs
            // silent.
            if (route > 0)
                mixer.gains[route - 1] = 0;
            mixer.count = 16;
        } else if (route >= 17 && route <= 24) {
            // Route 17 is scene 0 and route 24 is scene 7. The scene is copied, so the nested call
            // does not work on the stored scene itself.
            const prop_mixer_t *scene = sceneOf(a, unsigned(route - 17));
            if (scene == nullptr)
                return 2;
            mixer = *scene;
        } else {
            return 2;
        }
        // The route is already known here. Without the guard, route 19 with a scene holding only
        // input 5 at gain 0 would make the mixer setter derive and set route 5 in between.
        FlagOff guard(mixer_updateRoute);
        const prop_address_t mixerAddress = appcb::makeAddress(kGroupZone, kMemberMixer, 0, uint8_t(a));
        if (const uint32_t r =
                cmd_setMixer(mixerAddress, &mixer, &properties_settingsStore, eCmd_accessLevel_internal, pSendData, 0))
            return r;
    }
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setZoneMixerInputs(prop_address_t a, prop_sourcemap_t *pVal, prop_sourcemap_t *pNewVal) {
    if (const uint32_t bad = appcb::checkPointers(pVal, pNewVal))
        return bad;
    // Works on a copy because the request may be altered: a source that appears again is zeroed
    // and its first place kept, so 7, 7, 3, 7 becomes 7, 0, 3, 0. This copy is what gets stored.
    prop_sourcemap_t v = *pNewVal;
    const unsigned count = std::min<unsigned>(v.count, PROP_SOURCEMAP_SOURCES);
    for (unsigned i = 0; i < count; ++i)
        for (unsigned j = i + 1; j < count; ++j)
            if (v.sources[i] != 0 && v.sources[j] == v.sources[i])
                v.sources[j] = 0;
    // Without hardware the copy is stored at once, before the channel and count checks.
    if (!prop_hwApply) {
        *pVal = v;
        return 0;
    }
    uint32_t base, index, stage;
    if (const uint32_t r = prop_getDspChannel(a, &base, &index, &stage))
        return r;
    const uint32_t channel = base + index;
    sharc::AudioDsp &d = dsp();
    if (stage == 1) {
        if (channel < 1 || channel > 32 || v.count > 16)
            return 2;
        for (unsigned k = v.count; k < 16; ++k)
            v.sources[k] = 0;
        // Held over the enable write, the read and the write-back, so that no other holder of this
        // mutex changes the block in between and loses its update.
        std::lock_guard lock(d.mutex());
        Block enable{};
        putWord(enable, 1, 1);
        if (const int r = d.set({"audio_setZoneMixerInputs", "Zone stage enable", channel, 1, 31}, enable))
            return uint32_t(r);
        Block b{};
        const Request r{"audio_setZoneMixerInputs", "Zone mixer enable + line", channel, 1, 11};
        // Read first so that the gains in the even words survive the write.
        if (const int e = d.get(r, b))
            return uint32_t(e);
        bool any = false;
        for (unsigned k = 0; k < 16; ++k) {
            const uint32_t c = k < v.count && v.sources[k] != 0 ? prop_dspChannelOf(v.sources[k]) : 0;
            putWord(b, 3 + 2 * k, c);
            // Goes by the DSP channel, not the address: if no source resolves to a channel, the
            // mixer's enable word becomes 0.
            any = any || c != 0;
        }
        putWord(b, 1, any ? 1 : 0);
        if (const int e = d.set(r, b))
            return uint32_t(e);
    } else if (stage == 2) {
        if (channel < 1 || channel > 185 || v.count > 1)
            return 2;
        const Request r{"audio_setOutputLinking", "output stage link", channel, 2, 30, 100};
        // An output links to at most one source; an empty list or source 0 writes channel 0.
        const uint32_t source = v.count == 0 || v.sources[0] == 0 ? 0 : prop_dspChannelOf(v.sources[0]);
        if (const int e = d.readModifyWrite(r, r, [&](Block &b) { putWord(b, 2, source); }))
            return uint32_t(e);
    } else {
        return 2;
    }
    return appcb::storeAndMark(pVal, &v);
}

uint32_t prop_setZoneTalkover(prop_address_t a, prop_talkOver_t *pVal, prop_talkOver_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    if (appcb::memberOf(a) != kMemberTalkover)
        return 2;
    uint32_t base, index, stage;
    if (const uint32_t r = prop_getDspChannel(a, &base, &index, &stage))
        return r;
    const prop_talkOver_t &t = *pNewVal;
    uint32_t first = 0, second = 0;
    prop_getStereoPair(t.source, &first, &second);
    const uint32_t source = t.source == 0 ? 0 : prop_dspChannelOf(t.source);
    const Request r{"audio_setTalkover", "Zone tal-kover settings", base + index, 1, 17};
    const int result = dsp().setOnly(r, [&](Block &b) {
        putWord(b, 1, t.enabled);
        putWord(b, 2, 1);
        putWord(b, 3, t.depth);
        putWord(b, 4, t.threshold);
        putWord(b, 5, source);
        putWord(b, 6, t.holdTime);
        putWord(b, 7, t.fadeTime);
        putWord(b, 8, first);
        putWord(b, 9, second);
    });
    return result ? uint32_t(result) : appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setZonePriority(prop_address_t a, prop_priority_t *pVal, prop_priority_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    const unsigned slot = appcb::memberIndexOf(a);
    if (appcb::memberOf(a) != kMemberArray || slot > 3)
        return 2;
    uint32_t base, index, stage;
    if (const uint32_t r = prop_getDspChannel(a, &base, &index, &stage))
        return r;
    const prop_priority_t &p = *pNewVal;
    // A contact trigger has no audio channels: the stereo lookup is skipped, words 7 and 8 stay 0
    // and word 2 is 0 instead of 1.
    const bool gpioTrigger = appcb::groupOf(p.trigger) == kGroupGpi;
    uint32_t first = 0, second = 0;
    if (!gpioTrigger)
        prop_getStereoPair(p.trigger, &first, &second);
    const uint32_t source = p.source == 0 ? 0 : prop_dspChannelOf(p.source);
    // Each slot has its own block, counted downwards: slot 0 uses 23 and slot 3 uses 20.
    const Request r{"audio_setPriority", "Zone prio settings", base + index, 1, 23 - slot};
    const int result = dsp().setOnly(r, [&](Block &b) {
        putWord(b, 1, p.enabled);
        putWord(b, 2, gpioTrigger ? 0 : 1);
        putWord(b, 3, p.level);
        putWord(b, 4, source);
        putWord(b, 5, p.holdTime);
        putWord(b, 6, p.fadeTime);
        putWord(b, 7, first);
        putWord(b, 8, second);
    });
    if (result)
        return uint32_t(result);
    const unsigned zone = index & 31u;
    // prop_setZoneContact reads the output from the store, so the order matters: switch the old
    // output off, copy the new value, then switch the new output on. Copying first would leave the
    // old contact on.
    if (index < 32 && prio_zoneSlotActive[zone][slot] && p.output != pVal->output) {
        (void)prop_setZoneContact(zone, slot, 0, 0);
        appcb::copyValue(pVal, pNewVal);
        (void)prop_setZoneContact(zone, slot, 1, 0);
    }
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setZoneVoiceFileSettings(prop_address_t a, prop_zoneVoiceFileSettings_t *pVal,
                                       prop_zoneVoiceFileSettings_t *pNewVal) {
    if (const uint32_t bad = appcb::checkPointers(pVal, pNewVal))
        return bad;
    prop_zoneVoiceFileSettings_t v = *pNewVal;
    // A wrong trigger count is repaired, not refused: 3 voice files with 2 triggers become 3
    // triggers, all 0. Wrong source or level counts are refused further down, but only when
    // hardware is applied.
    if (v.triggersCount != v.voiceFilesCount) {
        v.triggersCount = v.voiceFilesCount;
        std::fill(std::begin(v.triggers), std::end(v.triggers), 0u);
    }
    if (!prop_hwApply) {
        *pVal = v;
        return 0;
    }
    if (v.sourcesCount != v.voiceFilesCount || v.levelsCount != v.voiceFilesCount)
        return 1024;
    const unsigned zone = a & 0xFFu;
    if (zone < 32) {
        const sharc::ZoneVoiceFileState &state = sharc::audioDsp().zoneVoiceFileState(zone);
        // Only a zone that is playing a numbered file needs its table passed on now; otherwise
        // storing is enough.
        if (state.active && state.number != 0) {
            auto listed = [&](const prop_zoneVoiceFileSettings_t &s) {
                const unsigned n = std::min<unsigned>(s.voiceFilesCount, PROP_VOICE_FILE_SLOTS);
                return std::find(s.voiceFiles, s.voiceFiles + n, state.number) != s.voiceFiles + n;
            };
            if (listed(v) || listed(*pVal)) {
                const bool keep = listed(v);
                // If the new list still has the playing file, the new table goes out with its
                // number. If only the old list has it, the number is 0 and the old table is sent,
                // as that is the one with the file's entry.
                const prop_zoneVoiceFileSettings_t &rec = keep ? v : *pVal;
                sharc::VoiceFileTable table{};
                table.count = uint16_t(std::min<unsigned>(rec.voiceFilesCount, sharc::kVoiceFileEntries));
                // Entry i is built from position i of four parallel arrays, which is why their
                // counts had to agree.
                for (unsigned i = 0; i < table.count; ++i)
                    table.entries[i] = {rec.voiceFiles[i], rec.sources[i], rec.triggers[i], rec.levels[i]};
                sharc::VoiceFileHooks hooks;
                hooks.decodeChannel = [](uint32_t address, uint32_t &b, uint32_t &i, uint32_t &s) {
                    return int(prop_getDspChannel(address, &b, &i, &s));
                };
                hooks.notifyGpoEnableOff = [](uint32_t out) { return int(cmd_notifyGpoEnableOff(out)); };
                hooks.notifyGpoEnable = [](uint32_t out, bool on) { return int(cmd_notifyGpoEnable(out, on ? 1 : 0)); };
                (void)audio_setZoneVoiceFile(zone, keep ? state.number : 0, &table, &hooks);
            }
        }
    }
    return appcb::storeAndMark(pVal, &v);
}

// Returns 2 for a zone or slot out of range and 1 if the priority record cannot be located. An
// output outside the GPO group is no contact, so nothing is switched and the result is 0. With
// lock 0 the settings lock is not taken here, as prop_setZonePriority asks for.
uint32_t prop_setZoneContact(uint32_t zone, uint32_t slot, uint8_t on, int lock) {
    if (zone >= 32 || slot >= 4)
        return 2;
    prop_priority_t *p = nullptr;
    const prop_address_t a = appcb::makeAddress(kGroupZone, kMemberArray, uint8_t(slot), uint8_t(zone));
    if (properties_getStructPriority(a, &properties_settingsStore, &p) != 0 || p == nullptr)
        return 1;
    if (appcb::groupOf(p->output) != kGroupGpo)
        return 0;
    if (lock) {
        SettingsLock held;
        return on ? cmd_notifyGpoEnable(p->output, 1) : cmd_notifyGpoEnableOff(p->output);
    }
    return on ? cmd_notifyGpoEnable(p->output, 1) : cmd_notifyGpoEnableOff(p->output);
}
