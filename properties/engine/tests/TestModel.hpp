// A small model of the engine's tests and fuzz targets: a device record with a
// text, two stereo channels with a volume, a mute, three counted level lists
// and a link flag; its field limits, access levels and settings-change mark; a
// host link that keeps every message.
#pragma once

#include "properties/PropertyModel.hpp"
#include "properties/SendContext.hpp"
#include "properties/Setter.hpp"
#include "properties/testing/RecordingHost.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// ---- the test model ----

constexpr uint8_t kDeviceGroup = 0x00, kChannelGroup = 0x20;
constexpr uint8_t kMemberVolume = 12, kMemberLevels = 30;
constexpr uint16_t kName = 7, kVolume = 6001, kMute = 6002, kLevels = 5000, kLink = 10005;

struct Device {
    char name[8];
};
struct Levels {
    int16_t values[4];
    uint16_t count;
};
struct Channel {
    int16_t volume;
    uint8_t mute;
    uint8_t linkEnabled;
    Levels levels[3]; // three instances of a counted list
};
struct Store {
    Device device;
    Channel channels[2];
};

constexpr prop::Home kDeviceHomes[] = {
    {kName, prop::kAnyMember, 0, prop::IndexRule::Whole, 0, offsetof(Device, name), 0, 8, false},
};
constexpr prop::Home kChannelHomes[] = {
    {kVolume, kMemberVolume, kMemberVolume, prop::IndexRule::Channel, 0, offsetof(Channel, volume), 0, 2, false},
    {kMute, prop::kAnyMember, kMemberVolume, prop::IndexRule::Channel, 0, offsetof(Channel, mute), 0, 1, false},
    {kLevels, kMemberLevels, kMemberLevels, prop::IndexRule::Channel, 3, offsetof(Channel, levels), sizeof(Levels),
     sizeof(Levels), false},
    {kLink, kMemberVolume, kMemberVolume, prop::IndexRule::Channel, 0, offsetof(Channel, linkEnabled), 0, 1, false},
};
constexpr prop::RecordLayout kDeviceLayout{"Device", kDeviceHomes, 1, sizeof(Device)};
constexpr prop::RecordLayout kChannelLayout{"Channel", kChannelHomes, 4, sizeof(Channel)};
constexpr prop::Group kGroups[] = {
    {kDeviceGroup, 1, offsetof(Store, device), &kDeviceLayout},
    {kChannelGroup, 2, offsetof(Store, channels), &kChannelLayout},
};

constexpr prop::Field kNameFields[] = {{1, prop::FieldKind::Text, 0, 8, 0}};
constexpr prop::Field kI16Fields[] = {{1, prop::FieldKind::I16, 0, 0, 0}};
constexpr prop::Field kU8Fields[] = {{1, prop::FieldKind::U8, 0, 0, 0}};
constexpr prop::Field kLevelFields[] = {{1, prop::FieldKind::ArrayI16, 0, 4, offsetof(Levels, count)}};
constexpr prop::ValueType kTypes[] = {
    {kName, "NAME", 8, kNameFields, 1}, {kVolume, "VOLUME", 2, kI16Fields, 1},
    {kMute, "MUTE", 1, kU8Fields, 1},   {kLevels, "LEVELS", sizeof(Levels), kLevelFields, 1},
    {kLink, "LINK", 1, kU8Fields, 1},
};

constexpr prop::ModelDescription makeModel() {
    prop::ModelDescription m{"test", kGroups, 2, kTypes, 5, sizeof(Store), {}};
    for (auto &i : m.groupIndex)
        i = -1;
    m.groupIndex[kDeviceGroup] = 0;
    m.groupIndex[kChannelGroup] = 1;
    return m;
}
constexpr prop::ModelDescription kModel = makeModel();

constexpr prop_address_t at(uint8_t member, uint8_t index, uint8_t channel) {
    return prop_addressMake(kChannelGroup, member, index, channel);
}

constexpr cmd_limitNumber_t kVolumeLimit = cmd_limitRangeSigned(-9000, 0, 100);
constexpr prop::FieldLimit kVolumeLimits[] = {
    {prop::LimitKind::Number, &kVolumeLimit, nullptr, {0, 0}, prop::kNoFallback}};
constexpr prop::FieldLimit kMuteLimits[] = {{prop::LimitKind::Bool, nullptr, nullptr, {0, 0}, prop::kNoFallback}};

prop::Limits testLimits(uint16_t code, prop_address_t) {
    if (code == kVolume)
        return {kVolumeLimits, 1};
    if (code == kMute)
        return {kMuteLimits, 1};
    return {nullptr, 0};
}
uint32_t testAccess(uint16_t code, prop_address_t) {
    return code == kMute ? 40 : 10;
}
int g_marks = 0;
void testMark() {
    ++g_marks;
}
const prop::SetModel kSetModel{&kModel, testLimits, testAccess, testMark};

// A host link that keeps every message it is given (the engine's test fixture).
using prop::testing::RecordingLink;

} // namespace
