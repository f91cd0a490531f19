// A record of the property callbacks a test installs: each call by code and
// address, failures to inject by code or address, and the stores and
// settings-change marks made.
#pragma once

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace prop::testing {

struct CallRecord {
    uint16_t code;
    prop_address_t address;
};

struct CallRecorder {
    static inline std::vector<CallRecord> calls;
    static inline std::map<uint16_t, uint32_t> failWith;     // code -> result of its callback
    static inline std::map<prop_address_t, uint32_t> failAt; // address -> result of its callback
    static inline int marks = 0;                             // stores made by the recording callbacks
    static inline int saves = 0;                             // settings-change marks

    /// Records a call; unless a failure is injected, stores the value as a
    /// callback does once the hardware took it.
    static uint32_t call(uint16_t code, prop_address_t address, void *stored, const void *value, size_t size) {
        calls.push_back({code, address});
        auto it = failWith.find(code);
        if (it != failWith.end()) {
            return it->second;
        }
        auto at = failAt.find(address);
        if (at != failAt.end()) {
            return at->second;
        }
        std::memmove(stored, value, size);
        ++marks;
        return 0;
    }
    static int count(uint16_t code) {
        int n = 0;
        for (const CallRecord &c : calls) {
            n += c.code == code;
        }
        return n;
    }
    static bool called(uint16_t code, prop_address_t address) {
        for (const CallRecord &c : calls) {
            if (c.code == code && c.address == address) {
                return true;
            }
        }
        return false;
    }
    static void reset() {
        calls.clear();
        failWith.clear();
        failAt.clear();
        marks = 0;
        saves = 0;
    }
};

} // namespace prop::testing
