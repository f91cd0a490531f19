// The GET dispatcher: one handler per code in a model's table; stored values
// are answered from the store through the model description and the field walk.
//
// Results: 0 the record's list holds the value; 1 no handler or no such
// property; 32 no answer at all; 128 the value may never be read; other
// values are parameter-list errors of a malformed request.
#pragma once

#include "properties/PropertyModel.hpp"

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

struct cmd_sendData_t;

namespace prop {

inline constexpr uint32_t kGetNoSuchProperty = 1;
inline constexpr uint32_t kGetNoAnswer = 32;
inline constexpr uint32_t kGetNeverRead = 128;

using GetHandler = uint32_t (*)(cmd_sendData_t *sendData, cmd_record_t *record, void *store);

struct GetEntry {
    uint16_t code;
    GetHandler handler;
};

struct GetTable {
    const GetEntry *entries;
    std::size_t count;
};

/// Answers one GET record through the handler of its code.
uint32_t handleGet(const GetTable &table, cmd_sendData_t *sendData, cmd_record_t *record, void *store);

/// The same over a constant table the compiler sees (the form every GET of a
/// product model takes: the lookup is resolved at the call site).
template <std::size_t N>
inline uint32_t handleGet(const GetEntry (&table)[N], cmd_sendData_t *sendData, cmd_record_t *record, void *store) {
    if (record == nullptr) {
        return handleGet(GetTable{table, N}, sendData, record, store);
    }
    for (const GetEntry &entry : table)
        if (entry.code == record->code)
            return entry.handler(sendData, record, store);
    return kGetNoSuchProperty;
}

/// Answers a stored value: the value the record's (code, address) names in
/// the store, written in tag order; 1 when the model has no such property.
uint32_t getStored(const ModelDescription &model, uint16_t code, cmd_record_t *record, void *store);

} // namespace prop
