// Random SET records at random addresses, strict and forced, at every level,
// against a default settings image; afterwards every property is still found,
// its texts end inside their fields and its counts stay within their arrays.

#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// An input byte picks an entry by remainder, so with these 20 entries byte 21 gives index 1, group
// 0x01.
constexpr uint8_t kGroups[] = {0x00, 0x01, 0x06, 0x08, 0x20, 0x44, 0x47, 0x48, 0x4A, 0x4D,
                               0x64, 0x67, 0x68, 0x6A, 0xA0, 0xC4, 0xC7, 0xC8, 0xCA, 0xFF};
constexpr uint8_t kMembers[] = {0,  1,  2,  10, 11, 12, 20, 21, 22, 23, 24,  25,  32,
                                33, 34, 35, 36, 37, 38, 39, 43, 44, 50, 150, 151, 152};
constexpr uint16_t kCodes[] = {1,    3,    4,    5,     6,     7,     8,     1000,  1003, 1004, 1005, 2001,
                               2002, 3000, 3001, 3002,  3003,  3004,  4001,  5000,  5001, 5002, 6000, 6001,
                               6002, 6005, 6006, 6007,  6200,  6201,  6202,  6400,  6401, 6600, 6601, 6602,
                               6603, 8100, 8200, 10001, 10004, 10005, 11000, 11007, 20000};

// Reads past the end give 0, so a record cut off by the end of the input is still built, with
// zeros for the missing bytes.
struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
};

tprop_store_t &image() {
    static auto s = std::make_unique<tprop_store_t>();
    return *s;
}

uint32_t ignore(void *, const tcmd_record_t *record, uint16_t) {
    if (record->paramListLen > eCmd_paramListMax)
        std::abort();
    return 0;
}

// Aborts on the first property that breaks a rule. The walk comes from the model, so a property
// added there is checked as well.
void checkInvariants(tprop_store_t &s) {
    prop::forEachProperty(
        tprop_model, [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
            void *p = nullptr;
            if (tprop_locate(code, address, &s, &p) != 0)
                std::abort();
            const prop::ValueType *vt = prop::findValueType(tprop_model, code);
            const auto *base = static_cast<const uint8_t *>(p);
            for (uint8_t i = 0; i < vt->fieldCount; ++i) {
                const prop::Field &f = vt->fields[i];
                if (f.kind == prop::FieldKind::Text && std::memchr(base + f.offset, 0, f.capacity) == nullptr)
                    std::abort();
                if (prop::fieldIsArray(f.kind)) {
                    uint16_t count;
                    // memcpy reads the count through a byte pointer without relying on its
                    // alignment.
                    std::memcpy(&count, base + f.countOffset, sizeof count);
                    if (count > f.capacity)
                        std::abort();
                }
            }
        });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tprop_store_t &s = image();
    tprop_fillDefaults(&s);
    tprop_setUpdateSink(ignore, nullptr);
    Input in{data, size};
    const tprop_ownAddress_t own{1, TPROP_DEVICE_TYPE};
    // The first read of a round takes a byte while in.n is above 0, so the loop always ends.
    while (in.n > 0) {
        tcmd_record_t record{};
        const uint8_t g = in.byte();
        const uint8_t m = in.byte();
        const uint8_t mi = in.byte();
        const uint8_t ch = in.byte();
        const uint8_t c = in.byte();
        // Mode bits: 0x80 raw address, 0x20 raw code, 0x10 strict, 0x08 answer wanted, 0x04 level
        // 50; the low two bits serve both the length and the level.
        const uint8_t mode = in.byte();
        // Mostly well-formed addresses and known codes, sometimes anything.
        record.address = (mode & 0x80) ? (uint32_t(g) << 24 | uint32_t(m) << 16 | uint32_t(mi) << 8 | ch)
                                       : prop_addressMake(kGroups[g % std::size(kGroups)],
                                                          kMembers[m % std::size(kMembers)], mi & 0x0F, ch & 0x7F);
        record.code = (mode & 0x20) ? uint16_t(c << 8 | in.byte()) : kCodes[c % std::size(kCodes)];
        // std::min takes in.n by reference, so the limit is read after in.byte() has used its
        // byte; a copy made earlier could be one too large.
        const size_t len = std::min<size_t>(in.byte() | (size_t(mode & 0x03) << 8), in.n);
        // The list takes at most eCmd_paramListMax bytes, yet the input moves on by the full len,
        // so surplus bytes are dropped instead of being read as the next record.
        record.paramListLen = uint16_t(std::min<size_t>(len, eCmd_paramListMax));
        std::memcpy(record.paramList, in.p, record.paramListLen);
        in.p += len;
        in.n -= len;
        const uint16_t flags = (mode & 0x10) ? 0x8000 : 0x6000;
        // Without bit 0x04 the levels are 10, 23, 36 and 49, the last just under 50.
        const uint16_t level = (mode & 0x04) ? 50 : 10 + (mode & 0x03) * 13;
        tprop_dispatchRequest(&record, &own, &s, flags, level, (mode >> 3) & 1, nullptr);
    }
    checkInvariants(s);
    tprop_setUpdateSink(nullptr, nullptr);
    return 0;
}
