// The engine that walks a model description: address resolution shared by
// every accessor, GET handler and walk of every model.
#include "properties/PropertyModel.hpp"

namespace prop {

// The group byte indexes groupIndex directly, so no search is needed; a negative entry means the
// model has no such group and gives null. An int8_t entry reaches at most groups 0 to 127.
const Group *findGroup(const ModelDescription &model, uint8_t groupType) {
    const int8_t index = model.groupIndex[groupType];
    return index < 0 ? nullptr : &model.groups[index];
}

// Searches in table order, so the first of two types with the same code wins; an unknown code
// gives null, which callers have to test.
const ValueType *findValueType(const ModelDescription &model, uint16_t code) {
    for (uint16_t t = 0; t < model.typeCount; ++t)
        if (model.types[t].code == code)
            return &model.types[t];
    return nullptr;
}

namespace {

// Tests the index bits of the address against one home; on success gives the
// channel and the value's offset (inside the record, or the store).
bool matchIndex(const Home &home, prop_address_t address, uint16_t groupCount, uint32_t *channel, uint32_t *offset) {
    switch (home.rule) {
    case IndexRule::Channel: {
        const uint32_t ch = prop_addressChannel(address);
        if (ch >= groupCount)
            return false;
        uint32_t off = home.offset;
        // A count of 0 means one value per channel, and the member index is then ignored.
        // Otherwise the index picks an element: offset 8, count 4 and stride 2 give 8 + 3 * 2 = 14
        // for index 3, while index 4 is refused.
        if (home.count != 0) {
            const uint32_t memberIndex = prop_addressMemberIndex(address);
            if (memberIndex >= home.count)
                return false;
            off += memberIndex * home.stride;
        }
        *channel = ch;
        *offset = off;
        return true;
    }
    case IndexRule::Channel16: {
        const uint32_t ch = prop_addressIndex16(address);
        if (ch >= groupCount)
            return false;
        *channel = ch;
        *offset = home.offset;
        return true;
    }
    case IndexRule::Instance16: {
        const uint32_t instance = prop_addressIndex16(address);
        // The home's count is the bound here, not the group's, so a home with count 0 matches
        // nothing under this rule.
        if (instance >= home.count)
            return false;
        *channel = 0;
        *offset = home.offset + instance * home.stride;
        return true;
    }
    case IndexRule::Whole:
        *channel = 0;
        *offset = home.offset;
        return true;
    }
    return false;
}

// The first matching home in layout order wins. A failed index test moves on to the next home, so
// homes may share a code and member and differ in their index rule or range.
const Home *resolve(const RecordLayout &layout, uint16_t code, prop_address_t address, uint16_t groupCount,
                    uint32_t *channel, uint32_t *offset) {
    const uint8_t member = prop_addressMember(address);
    for (uint16_t h = 0; h < layout.homeCount; ++h) {
        const Home &home = layout.homes[h];
        if (home.code != code)
            continue;
        if (home.member != kAnyMember && home.member != member)
            continue;
        if (matchIndex(home, address, groupCount, channel, offset))
            return &home;
    }
    return nullptr;
}

} // namespace

const Home *resolveInRecord(const RecordLayout &layout, uint16_t code, prop_address_t address, uint16_t groupCount,
                            uint32_t *offset) {
    uint32_t channel = 0;
    return resolve(layout, code, address, groupCount, &channel, offset);
}

uint32_t locate(const ModelDescription &model, uint16_t code, prop_address_t address, void *store, void **out) {
    const Group *group = findGroup(model, prop_addressGroup(address));
    if (group == nullptr)
        return 1;
    uint32_t channel = 0;
    uint32_t offset = 0;
    const Home *home = resolve(*group->layout, code, address, group->count, &channel, &offset);
    if (home == nullptr)
        return 1;
    auto *base = static_cast<uint8_t *>(store);
    // A store-relative offset counts from the start of the store. Any other is inside one record:
    // group offset 100, record size 20, channel 2 and offset 6 give 100 + 40 + 6 = 146.
    if (home->storeRelative)
        *out = base + offset;
    else
        *out = base + group->offset + channel * group->layout->size + offset;
    return 0;
}

uint32_t propertyCount(const ModelDescription &model) {
    uint32_t count = 0;
    forEachProperty(model, [&](uint16_t, prop_address_t, const Home &, const Group &) { ++count; });
    return count;
}

// Goes the opposite way to matchIndex: each rule uses only the argument it encodes and ignores the
// other, and Whole gets zero index bits.
prop_address_t canonicalAddress(const Group &group, const Home &home, uint16_t channel, uint16_t index) {
    switch (home.rule) {
    case IndexRule::Channel:
        return prop_addressMake(group.type, home.canonicalMember, static_cast<uint8_t>(index),
                                static_cast<uint8_t>(channel));
    case IndexRule::Channel16:
        return prop_addressMakeIndexed(group.type, home.canonicalMember, channel);
    case IndexRule::Instance16:
        return prop_addressMakeIndexed(group.type, home.canonicalMember, index);
    case IndexRule::Whole:
        break;
    }
    return prop_addressMake(group.type, home.canonicalMember, 0, 0);
}

} // namespace prop
