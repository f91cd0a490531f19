// Random SET records at random addresses against a default store; afterwards
// the store must still hold its invariants (counts within capacity, texts
// terminated inside their fields). One source, built against each model library.

#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include "StoreInvariants.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// This table and the two below are indexed by an input byte modulo their size, so any byte picks
// an entry: with 22 groups, byte 23 picks index 1, 0x01.
constexpr uint8_t kGroups[] = {0x00, 0x01, 0x06, 0x08, 0x09, 0x20, 0x44, 0x47, 0x48, 0x4A, 0x4D,
                               0x64, 0x67, 0x68, 0x6A, 0xA0, 0xAE, 0xC4, 0xC7, 0xC8, 0xCA, 0xFF};
constexpr uint8_t kMembers[] = {0,  1,  2,  10, 11, 12, 20, 21, 22, 23, 24,  25,  32,
                                33, 34, 35, 36, 37, 38, 39, 43, 44, 50, 150, 151, 152};
constexpr uint16_t kCodes[] = {1,    3,    4,    5,    6,    7,     8,     10,    1003,  1004,  1005,  1007, 2001,
                               2002, 3000, 3001, 3002, 3004, 3005,  3006,  4001,  5000,  5001,  5002,  6000, 6001,
                               6002, 6005, 6006, 6007, 6008, 6200,  6201,  6202,  6400,  6401,  6600,  6601, 6602,
                               6603, 6800, 6801, 8100, 8200, 10001, 10004, 10005, 11000, 11007, 18200, 20000};

struct Input {
    const uint8_t *p;
    size_t n;
    // Yields 0 once the input is used up, so a record begun near the end still gets all its
    // fields.
    uint8_t byte() {
        if (n == 0) {
            return 0;
        }
        --n;
        return *p++;
    }
};

// Allocated once and reused between inputs; the refill at the start of each run keeps one input
// from affecting the next.
prop_settings_t &store() {
    static auto s = std::make_unique<prop_settings_t>();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    prop_settings_t &s = store();
    properties_fillDefaults(&s);
    Input in{data, size};
    while (in.n > 0) {
        cmd_record_t record{};
        const uint8_t g = in.byte();
        const uint8_t m = in.byte();
        const uint8_t mi = in.byte();
        const uint8_t ch = in.byte();
        const uint8_t c = in.byte();
        // Its bits steer the rest of the round: 0x80 raw address, 0x40 all-ones address if the top
        // byte is 0, 0x20 raw code, 0x10 applyAlways, 0x08 withUpdate, 0x04 level 50. The low two
        // bits serve both the list length and the level.
        const uint8_t mode = in.byte();
        // Mostly well-formed addresses and known codes, sometimes anything.
        record.address = (mode & 0x80) ? (uint32_t(g) << 24 | uint32_t(m) << 16 | uint32_t(mi) << 8 | ch)
                                       : prop_addressMake(kGroups[g % std::size(kGroups)],
                                                          kMembers[m % std::size(kMembers)], mi & 0x0F, ch & 0x7F);
        if ((mode & 0x40) && (record.address >> 24) == 0) {
            record.address = 0xFFFFFFFFu;
        }
        record.code = (mode & 0x20) ? uint16_t(c << 8 | in.byte()) : kCodes[c % std::size(kCodes)];
        const size_t len = std::min<size_t>(in.byte() | (size_t(mode & 0x03) << 8), in.n);
        // Only the copy is capped; the cursor moves on by the full len, so bytes above the cap are
        // dropped instead of being read as the next record.
        record.paramListLen = uint16_t(std::min<size_t>(len, eCmd_paramListMax));
        std::memcpy(record.paramList, in.p, record.paramListLen);
        in.p += len;
        in.n -= len;

        cmd_sendData_t sd{};
        sd.updData.cfg.withUpdate = (mode & 0x08) != 0;
        sd.updData.cfg.applyAlways = (mode & 0x10) ? 1 : 0;
        sd.updData.cfg.reserve = 4;
        cmd_msgBegin(&sd, &s);
        // Gives 10, 23, 36 or 49 from the low two bits, or 50 with bit 0x04, which also sets the
        // flag passed before it.
        const uint32_t level = (mode & 0x04) ? 50 : 10 + (mode & 0x03) * 13;
        properties_handleSetRequest(&record, &s, (mode >> 2) & 1, level, &sd);
        properties_sendDataEnd(&sd);
        // The level opened by cmd_msgBegin is closed again by now, so a remainder means the SET
        // left the nesting unbalanced. Its result is ignored, as refusals are expected.
        if (sd.updData.nesting != 0) {
            std::abort();
        }
    }
    // Runs once after the last record, so the records' effects add up in one store.
    checkStoreInvariants(s);
    return 0;
}
