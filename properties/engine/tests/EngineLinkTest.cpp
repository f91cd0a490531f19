// The LINK worker and the link limits on a stereo pair of their own: a LINK
// value (enabled, one partner, count) in front of a volume and a mute that
// travel with it. No model of a product takes part.
#include "properties/LinkIndex.hpp"
#include "properties/LinkStep.hpp"
#include "properties/LinkWorker.hpp"
#include "properties/PropertyModel.hpp"
#include "properties/SendContext.hpp"
#include "properties/Setter.hpp"
#include "properties/testing/RecordingHost.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// kOtherMember has neither a home nor a link row; it serves the cases where nothing is found.
constexpr uint8_t kGroup = 0x20, kMember = 12, kOtherMember = 30;
constexpr uint16_t kVolume = 6001, kMute = 6002, kLink = 10005;

struct Link {
    uint8_t enabled;
    uint32_t partners[1];
    uint16_t count;
};
struct Pair {
    Link link;
    int16_t volume;
    uint8_t mute;
};
struct Store {
    Pair channels[2];
};

// The homes have count 0, so the member index is ignored and the channel alone selects the Pair.
// The offsets are inside one Pair; locate adds the channel's record.
constexpr prop::Home kHomes[] = {
    {kLink, kMember, kMember, prop::IndexRule::Channel, 0, offsetof(Pair, link), 0, sizeof(Link), false},
    {kVolume, kMember, kMember, prop::IndexRule::Channel, 0, offsetof(Pair, volume), 0, 2, false},
    {kMute, kMember, kMember, prop::IndexRule::Channel, 0, offsetof(Pair, mute), 0, 1, false},
};
constexpr prop::RecordLayout kLayout{"Pair", kHomes, 3, sizeof(Pair)};
constexpr prop::Group kGroups[] = {{kGroup, 2, offsetof(Store, channels), &kLayout}};
constexpr prop::Field kLinkFields[] = {
    {1, prop::FieldKind::U8, offsetof(Link, enabled), 0, 0},
    {2, prop::FieldKind::ArrayU32, offsetof(Link, partners), 1, offsetof(Link, count)}};
constexpr prop::Field kI16[] = {{1, prop::FieldKind::I16, 0, 0, 0}};
constexpr prop::Field kU8[] = {{1, prop::FieldKind::U8, 0, 0, 0}};
constexpr prop::ValueType kTypes[] = {
    {kVolume, "VOLUME", 2, kI16, 1}, {kMute, "MUTE", 1, kU8, 1}, {kLink, "LINK", sizeof(Link), kLinkFields, 2}};
// Every entry is set to -1 first, because a zero entry would send any group byte to group 0.
constexpr prop::ModelDescription makeModel() {
    prop::ModelDescription m{"pair", kGroups, 1, kTypes, 3, sizeof(Store), {}};
    for (auto &i : m.groupIndex)
        i = -1;
    m.groupIndex[kGroup] = 0;
    return m;
}
constexpr prop::ModelDescription kModel = makeModel();

constexpr prop_address_t at(uint8_t member, uint8_t channel) {
    return prop_addressMake(kGroup, member, 0, channel);
}

// ---- links: each channel's LINK carries its volume and mute ----

const prop::FixedLinkRow<2> kRows[] = {
    {{{at(kMember, 0), kVolume}, {at(kMember, 0), kMute}}, 2, at(kMember, 0)},
    {{{at(kMember, 1), kVolume}, {at(kMember, 1), kMute}}, 2, at(kMember, 1)},
};
// Built on first use, so it exists by the time pairLimits builds the limits from it.
const prop::LinkIndex &pairIndex() {
    static const prop::LinkIndex index(kRows, 2);
    return index;
}
constexpr prop::LinkLayout kLinkLayout{offsetof(Link, enabled), offsetof(Link, partners), offsetof(Link, count), 1};
const prop::LinkLimits &pairLimits() {
    static const prop::LinkLimits limits(pairIndex(), prop::stereoPartner, kLinkLayout, sizeof(Link));
    return limits;
}

constexpr cmd_limitNumber_t kVolumeLimit = cmd_limitRangeSigned(-9000, 0, 100);
const prop::FieldLimit kVolumeLimits[] = {{prop::LimitKind::Number, &kVolumeLimit, nullptr, {0, 0}, prop::kNoFallback}};
// The limits of a link depend on the address, since each channel must name a different partner;
// volume has one range for both channels and mute has none.
prop::Limits limitsOf(uint16_t code, prop_address_t address) {
    if (code == kLink)
        return pairLimits().fieldLimits(address);
    return code == kVolume ? prop::Limits{kVolumeLimits, 1} : prop::Limits{nullptr, 0};
}
// A required level of 0 lets every caller through accessAllowed, so access plays no part in these
// tests.
uint32_t anyLevel(uint16_t, prop_address_t) {
    return 0;
}
const prop::SetModel kSetModel{&kModel, limitsOf, anyLevel, nullptr};

uint32_t begin(cmd_sendData_t *sd) {
    const prop::Source source{1, 1};
    return prop::msgBegin(sd, &source);
}

bool linkState(uint32_t owner, void *store, prop::LinkState *out) {
    void *link = nullptr;
    if (prop::locate(kModel, kLink, owner, store, &link) != 0)
        return false;
    *out = prop::linkStateOf(kLinkLayout, link);
    return true;
}
// Declared early because the types and the partner setter need each other: a type's link step
// leads to setOnPartner, which looks up the type again.
const prop::SetType *typeFor(uint16_t code);
// The partner's value goes through the full setValue, with clamping on, so the partner's own link
// step runs too. A value that came back to its origin would equal the stored one, and with
// applyAlways off setValue would not apply it again, which ends the chain.
uint32_t setOnPartner(uint16_t code, prop_address_t address, void *value, void *store, uint32_t level,
                      cmd_sendData_t *sd) {
    return prop::buildChange(kSetModel, code, address, level, sd, begin, [&](cmd_record_t *record) {
        return prop::setValue(kSetModel, *typeFor(code), value, store, record, level, sd, 1);
    });
}
const prop::LinkModel kLinkModel{pairIndex, linkState, setOnPartner};

// The link hook gets neither code nor size, so both are fixed as template arguments. Size has to
// agree with the type's size in kTypes: 2 for volume, 1 for mute.
template <uint16_t Code, std::size_t Size>
uint32_t linkStep(prop_address_t address, const void *value, void *store, uint32_t level, cmd_sendData_t *sd) {
    return prop::copyToPartners(kLinkModel, Code, Size, address, value, store, level, sd);
}
const prop::SetType kVolumeSet{
    kVolume, nullptr, prop::StoreMode::CopyNoMark, linkStep<kVolume, 2>, 0, nullptr, nullptr, nullptr,
    nullptr, nullptr};
const prop::SetType kMuteSet{
    kMute, nullptr, prop::StoreMode::CopyNoMark, linkStep<kMute, 1>, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
// setOnPartner dereferences the result, so each code that travels in kRows needs an entry here. A
// link is absent because it is set through setLink.
const prop::SetType *typeFor(uint16_t code) {
    return code == kVolume ? &kVolumeSet : code == kMute ? &kMuteSet : nullptr;
}

// As the storing callback it must write the value itself; the whole Link is copied, count
// included.
uint32_t storeLink(prop_address_t, void *stored, void *value, cmd_sendData_t *) {
    std::memcpy(stored, value, sizeof(Link));
    return 0;
}
// Declared before kLinkSetModel, which holds a pointer to it, and defined after, because its body
// uses that model.
uint32_t buildLink(prop_address_t address, void *value, void *store, uint32_t level, cmd_sendData_t *sd);
const prop::LinkSetModel kLinkSetModel{&kSetModel, &kLinkModel, kLink, kLinkLayout, storeLink, buildLink, typeFor};
uint32_t buildLink(prop_address_t address, void *value, void *store, uint32_t level, cmd_sendData_t *sd) {
    return prop::buildChange(kSetModel, kLink, address, level, sd, begin, [&](cmd_record_t *record) {
        // The last argument is 0, so a link set this way is checked, not clamped.
        return prop::setLink(kLinkSetModel, value, store, record, level, sd, 0);
    });
}

// The store of the tests: channel 0 at -2000 and muted, channel 1 at -4000,
// both links disabled and naming their partners (their defaults).
Store pairStore() {
    Store store{};
    for (uint8_t c = 0; c < 2; ++c) {
        std::memcpy(&store.channels[c].link, pairLimits().defaultValue(at(kMember, c)), sizeof(Link));
    }
    store.channels[0].volume = -2000;
    store.channels[0].mute = 1;
    store.channels[1].volume = -4000;
    return store;
}

// Sets a link as a request would: it opens a send level, runs setLink and closes the level again.
// Level 0 is enough because anyLevel asks for nothing more.
uint32_t setLinkOf(Store &store, uint8_t channel, Link value, uint32_t clamp) {
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    begin(&sd);
    cmd_record_t record{};
    record.address = at(kMember, channel);
    record.code = kLink;
    prop::Work work;
    // setLink gets a writable copy, so the caller's value is not touched when clamping changes it.
    std::memcpy(work.bytes, &value, sizeof value);
    const uint32_t r = prop::setLink(kLinkSetModel, work.bytes, &store, &record, 0, &sd, clamp);
    properties_sendDataEnd(&sd);
    return r;
}

TEST(EngineLink, TheLimitsAndDefaultsOfARowNameThePartnerOfItsStereoPair) {
    // Channels 2 and 3 are outside the two-channel store; the partner follows from the address
    // alone.
    EXPECT_EQ(prop::stereoPartner(at(kMember, 2)), at(kMember, 3));
    EXPECT_EQ(prop::stereoPartner(at(kMember, 3)), at(kMember, 2));
    const auto *d = static_cast<const Link *>(pairLimits().defaultValue(at(kMember, 1)));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->enabled, 0);
    EXPECT_EQ(d->partners[0], at(kMember, 0));
    EXPECT_EQ(d->count, 1);
    EXPECT_EQ(pairLimits().defaultValue(at(kOtherMember, 1)), nullptr) << "no row, no default";
    EXPECT_EQ(pairLimits().limit(at(kOtherMember, 1)), nullptr);
    // Without a row the limits are an empty list, not an error.
    EXPECT_EQ(pairLimits().fieldLimits(at(kOtherMember, 1)).size, 0u);
}

TEST(EngineLink, ALinkIsCheckedOrClampedToItsOnePartner) {
    struct Case {
        const char *what;
        Link value;
        uint32_t clamp;
        uint32_t result;
        uint32_t partner; // channel 0's partner afterwards
        uint16_t count;
    };
    // Naming itself or no partner is refused when checked; when clamped, both become the one
    // partner allowed, channel 1.
    const Case cases[] = {
        {"the partner", {0, {at(kMember, 1)}, 1}, 0, 0, at(kMember, 1), 1},
        {"itself, checked", {0, {at(kMember, 0)}, 1}, 0, eErr_flag_invalid, at(kMember, 1), 1},
        {"itself, clamped", {0, {at(kMember, 0)}, 1}, 1, 0, at(kMember, 1), 1},
        {"no partner, checked", {0, {0}, 0}, 0, eErr_flag_invalid, at(kMember, 1), 1},
        {"no partner, clamped", {0, {0}, 0}, 1, 0, at(kMember, 1), 1},
    };
    for (const Case &c : cases) {
        // A new store for each case keeps one result from hiding another.
        Store store = pairStore();
        store.channels[0].link.partners[0] = 0x12345678; // shows whether the value was stored
        EXPECT_EQ(setLinkOf(store, 0, c.value, c.clamp), c.result) << c.what;
        // After a refusal the marker 0x12345678 must still be there, which shows that nothing was
        // stored.
        EXPECT_EQ(store.channels[0].link.partners[0], c.result == 0 ? c.partner : 0x12345678u) << c.what;
        // The count is 1 in every case: a refusal keeps the default, and clamping an empty list
        // fills in the partner.
        EXPECT_EQ(store.channels[0].link.count, c.count) << c.what;
    }
}

TEST(EngineLink, EnablingMirrorsOnThePartnerAndCopiesWhatTravelsDisablingCopiesNothing) {
    Store store = pairStore();
    ASSERT_EQ(setLinkOf(store, 0, Link{1, {at(kMember, 1)}, 1}, 0), 0u);
    EXPECT_EQ(store.channels[1].link.enabled, 1) << "the partner is enabled alike";
    EXPECT_EQ(store.channels[1].link.partners[0], at(kMember, 0)) << "and names this block back";
    // Channel 1 started at -4000 and unmuted, so -2000 and 1 can only have come from channel 0.
    EXPECT_EQ(store.channels[1].volume, -2000);
    EXPECT_EQ(store.channels[1].mute, 1);
    EXPECT_EQ(store.channels[0].volume, -2000);

    // A later change on the partner follows back once.
    store.channels[1].volume = -3000;
    cmd_sendData_t sd{};
    begin(&sd);
    // The step is called directly after the store was written by hand, in the place where setValue
    // would call it once the value is stored.
    const uint32_t stepped = linkStep<kVolume, 2>(at(kMember, 1), &store.channels[1].volume, &store, 0, &sd);
    properties_sendDataEnd(&sd);
    EXPECT_EQ(stepped, 0u);
    EXPECT_EQ(store.channels[0].volume, -3000);

    // Disabling one side disables the other and copies nothing.
    store.channels[1].volume = -6000;
    // Channel 1 was moved to -6000 beforehand so that a copy would show: channel 0 has to stay at
    // -3000.
    ASSERT_EQ(setLinkOf(store, 1, Link{0, {at(kMember, 0)}, 1}, 0), 0u);
    EXPECT_EQ(store.channels[0].link.enabled, 0);
    // Disabling clears only the flag; the partner stays named.
    EXPECT_EQ(store.channels[0].link.partners[0], at(kMember, 1));
    EXPECT_EQ(store.channels[0].volume, -3000);
}

} // namespace
