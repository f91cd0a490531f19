// Field lists of value types written as data, one field per line, for every
// record a value type describes (a model's stored values, a service's own
// records): a number, a text buffer, a counted array, one element of an array.
#pragma once

#include "properties/PropertyModel.hpp"

#include <cstddef>
#include <cstdint>

#define PROP_FIELD(T, tag, kind, member)                                                                               \
    ::prop::Field {                                                                                                    \
        tag, ::prop::FieldKind::kind, static_cast<uint16_t>(offsetof(T, member)), 0, 0                                 \
    }
#define PROP_TEXT(T, tag, member)                                                                                      \
    ::prop::Field {                                                                                                    \
        tag, ::prop::FieldKind::Text, static_cast<uint16_t>(offsetof(T, member)), sizeof(T::member), 0                 \
    }
#define PROP_ARRAY(T, tag, kind, member, countMember)                                                                  \
    ::prop::Field {                                                                                                    \
        tag, ::prop::FieldKind::kind, static_cast<uint16_t>(offsetof(T, member)),                                      \
            static_cast<uint16_t>(sizeof(T::member) / sizeof(T::member[0])),                                           \
            static_cast<uint16_t>(offsetof(T, countMember))                                                            \
    }
#define PROP_ELEMENT(T, tag, kind, member, i)                                                                          \
    ::prop::Field {                                                                                                    \
        tag, ::prop::FieldKind::kind, static_cast<uint16_t>(offsetof(T, member) + (i) * sizeof(T::member[0])), 0, 0    \
    }
