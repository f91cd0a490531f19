// Field layouts of the values kept by application modules outside the store.
#include "properties/ModuleValueTypes.hpp"
#include "properties/PropertyValues.hpp"

#include <iterator>

namespace {

using prop::Field;
using prop::FieldKind;

// Describes the structs of four values kept outside the settings store as tables of tagged fields,
// so that generic code can walk them without knowing the types. The field macros turn struct
// members into tag, kind and offset; the type macro then joins a finished table with its command
// code and struct size. A scalar leaves the last two entries, capacity and count offset, at 0.
#define F(T, tag, kind, field)                                                                                         \
    Field {                                                                                                            \
        tag, FieldKind::kind, offsetof(T, field), 0, 0                                                                 \
    }
// The capacity is taken from the member's declared array length, so resizing the array in the
// struct carries over here. The count offset points at the element count in the same struct.
#define ARRAY(T, tag, kind, field, countField)                                                                         \
    Field {                                                                                                            \
        tag, FieldKind::kind, offsetof(T, field), std::size(T{}.field), offsetof(T, countField)                        \
    }

// Field order matters beyond the tags: limit tables are matched to these rows by position, so a
// row inserted or moved here shifts the limit of each row after it.
constexpr Field kTimeFields[] = {F(prop_time_t, 1, U32, localTime), F(prop_time_t, 2, U8, serverReachable),
                                 F(prop_time_t, 3, U8, synchronised)};
constexpr Field kUpdateStatusFields[] = {F(prop_updateStatus_t, 1, U8, state), F(prop_updateStatus_t, 2, U32, value1),
                                         F(prop_updateStatus_t, 3, U32, value2), F(prop_updateStatus_t, 4, U32, value3),
                                         F(prop_updateStatus_t, 5, U32, value4)};
// The zones and values arrays each have a count of their own, so their lengths can differ.
constexpr Field kPagingFields[] = {F(prop_paging_t, 1, U8, mode),
                                   F(prop_paging_t, 2, U32, source),
                                   F(prop_paging_t, 3, U8, priority),
                                   F(prop_paging_t, 4, I16, gain),
                                   ARRAY(prop_paging_t, 5, ArrayU32, zones, zonesCount),
                                   ARRAY(prop_paging_t, 6, ArrayI32, values, valuesCount),
                                   F(prop_paging_t, 7, U32, ownerType),
                                   F(prop_paging_t, 8, U16, ownerIndex)};
// The first four tags match PAGING, but with no arrays in between the owner fields move up: tag 5
// is zones there and ownerType here. The two tables therefore cannot stand in for each other.
constexpr Field kPagingStatusFields[] = {
    F(prop_pagingStatus_t, 1, U8, mode),       F(prop_pagingStatus_t, 2, U32, source),
    F(prop_pagingStatus_t, 3, U8, priority),   F(prop_pagingStatus_t, 4, I16, gain),
    F(prop_pagingStatus_t, 5, U32, ownerType), F(prop_pagingStatus_t, 6, U16, ownerIndex)};
#undef F
#undef ARRAY

} // namespace

// The code argument is used twice, pasted into the enumerator and quoted as the name: TIME gives
// eCmd_code_TIME and "TIME". The field count is narrowed to eight bits, which limits a table to
// 255 rows.
#define TYPE(code, T, fields)                                                                                          \
    prop::ValueType {                                                                                                  \
        eCmd_code_##code, #code, sizeof(T), fields, static_cast<uint8_t>(std::size(fields))                            \
    }
const prop::ValueType properties_timeType = TYPE(TIME, prop_time_t, kTimeFields);
const prop::ValueType properties_updateStatusType = TYPE(UPDATE_STATUS, prop_updateStatus_t, kUpdateStatusFields);
const prop::ValueType properties_pagingType = TYPE(PAGING, prop_paging_t, kPagingFields);
const prop::ValueType properties_pagingStatusType = TYPE(PAGING_STATUS, prop_pagingStatus_t, kPagingStatusFields);
#undef TYPE
