// The description of a property model, as data.
//
// A model is a list of groups (channel types), each an array of records in the
// store; a record layout lists its homes: where each (command code, member byte,
// member index) of a channel lives inside the record. Value types are lists of
// fields in tag order. The engine (accessors, GET handlers, default walk) walks
// these tables and knows nothing of a particular model; a second model is a
// second description, not a second copy of the code.
#pragma once

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace prop {

/// How the low 16 bits of an address select a value of one home.
enum class IndexRule : uint8_t {
    Channel,    ///< bits 7-0 channel index below the group's count; bits 15-8 member index (tested when count != 0)
    Channel16,  ///< bits 15-0 together are the channel index, below the group's count
    Instance16, ///< bits 15-0 are an instance index below the home's count (single-record group)
    Whole,      ///< the low 24 bits are not looked at (single-record group)
};

/// Member byte value of a home that answers for any member byte.
inline constexpr uint16_t kAnyMember = 0x100;

/// One place of one command code inside a record.
struct Home {
    uint16_t code;           ///< cmd_code_e
    uint16_t member;         ///< member byte that selects the home, or kAnyMember
    uint8_t canonicalMember; ///< member byte the model's own walks (defaults, settings file) use
    IndexRule rule;
    uint16_t count;  ///< member indexes (Channel) or instances (Instance16); 0: member index not looked at
    uint32_t offset; ///< byte offset inside the record, or inside the store when storeRelative
    uint32_t stride; ///< bytes from one member index / instance to the next
    uint32_t size;   ///< bytes of one value
    bool storeRelative;
};

/// The homes of one record type, in declaration order of the record.
struct RecordLayout {
    const char *name;
    const Home *homes;
    uint16_t homeCount;
    uint32_t size;
};

/// One group of the model: an array of records in the store.
struct Group {
    uint8_t type;    ///< cmd_channelType_e
    uint16_t count;  ///< channels
    uint32_t offset; ///< byte offset of the first record in the store
    const RecordLayout *layout;
};

/// Kinds of the fields of a value type.
enum class FieldKind : uint8_t {
    U8,
    I8,
    U16,
    I16,
    U32,
    I32,
    Text,    ///< characters up to the buffer size, written with one NUL
    Bytes,   ///< capacity bytes as stored (MAC)
    ArrayU8, ///< counted arrays: count elements as one parameter
    ArrayI16,
    ArrayU16,
    ArrayU32,
    ArrayI32,
    ArrayRef6, ///< references: 32-bit address and 16-bit code per element
};

/// One field of a value type; tags number the fields from 1 in this order.
struct Field {
    uint8_t tag;
    FieldKind kind;
    uint16_t offset;
    uint16_t capacity;    ///< text buffer bytes, byte count, or array elements
    uint16_t countOffset; ///< offset of the 16-bit element count of an array
};

/// The value type of one command code.
struct ValueType {
    uint16_t code; ///< cmd_code_e
    const char *name;
    uint32_t size;
    const Field *fields;
    uint8_t fieldCount;
};

/// A whole model: its groups in walk order and the codes it stores in walk order.
/// A code whose walk visits the groups in an order of its own (not the store
/// order): the group type bytes in walk order.
struct WalkOrder {
    uint16_t code;
    const uint8_t *groups;
    uint8_t groupCount;
};

struct ModelDescription {
    const char *name;
    const Group *groups;
    uint16_t groupCount;
    const ValueType *types; ///< in walk order (the order of the default walk and of the settings file)
    uint16_t typeCount;
    uint32_t storeSize;
    int8_t groupIndex[256];                ///< group type byte -> index into groups, -1 when the model lacks it
    const WalkOrder *walkOrders = nullptr; ///< codes walked in their own group order (none: store order)
    uint16_t walkOrderCount = 0;
};

/// A description whose group index is filled from its groups (every other
/// type byte: -1).
constexpr ModelDescription makeDescription(const char *name, const Group *groups, uint16_t groupCount,
                                           const ValueType *types, uint16_t typeCount, uint32_t storeSize,
                                           const WalkOrder *walkOrders = nullptr, uint16_t walkOrderCount = 0) {
    ModelDescription model{name, groups, groupCount, types, typeCount, storeSize, {}, walkOrders, walkOrderCount};
    for (auto &i : model.groupIndex)
        i = -1;
    for (uint16_t g = 0; g < groupCount; ++g)
        model.groupIndex[groups[g].type] = static_cast<int8_t>(g);
    return model;
}

/// Byte width of one element of a field kind (texts and byte strings: 1).
constexpr uint32_t fieldElementSize(FieldKind kind) {
    switch (kind) {
    case FieldKind::U16:
    case FieldKind::I16:
    case FieldKind::ArrayI16:
    case FieldKind::ArrayU16:
        return 2;
    case FieldKind::U32:
    case FieldKind::I32:
    case FieldKind::ArrayU32:
    case FieldKind::ArrayI32:
        return 4;
    case FieldKind::ArrayRef6:
        return 6;
    default:
        return 1;
    }
}

constexpr bool fieldIsArray(FieldKind kind) {
    return kind >= FieldKind::ArrayU8;
}

// ---- The engine, shared by every model ----

/// The group of a type byte, or null.
const Group *findGroup(const ModelDescription &model, uint8_t groupType);

/// The value type of a code, or null when the model does not store that code.
const ValueType *findValueType(const ModelDescription &model, uint16_t code);

/// Resolves (code, address) inside one record of the given layout, the channel
/// index already tested. Returns the home and sets *offset to the value's offset
/// inside the record (or the store, for store-relative homes); null when the
/// address names no value of that code in the record.
const Home *resolveInRecord(const RecordLayout &layout, uint16_t code, prop_address_t address, uint16_t groupCount,
                            uint32_t *offset);

/// Resolves (code, address) in a store of the model. 0 with *out set, or 1
/// (no such property) with *out unchanged.
uint32_t locate(const ModelDescription &model, uint16_t code, prop_address_t address, void *store, void **out);

/// Calls fn(code, address, home, group) for every property of the model, in
/// the model's walk order (codes in walk order, then groups in walk order,
/// channels ascending, homes in record order, member indexes ascending). The
/// addresses are the canonical ones, which the model's accessors accept.
template <typename Fn> void forEachProperty(const ModelDescription &model, Fn &&fn);

/// The number of (code, address) pairs the walk visits.
uint32_t propertyCount(const ModelDescription &model);

/// The canonical address of one home of one channel.
prop_address_t canonicalAddress(const Group &group, const Home &home, uint16_t channel, uint16_t index);

} // namespace prop

#include "properties/PropertyModelWalk.hpp"
