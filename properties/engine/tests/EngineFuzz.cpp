// Random GET and SET records at random addresses of the test model; afterwards
// the store must still hold its invariants (counts within capacity, texts
// terminated inside their fields) and every send level must be closed.
#include "properties/FieldWalk.hpp"
#include "properties/GetDispatch.hpp"
#include "properties/SetDispatch.hpp"

#include <cstdlib>
#include <cstring>

#include "TestModel.hpp"

namespace {

constexpr cmd_limitNumber_t kLevelLimit = cmd_limitRangeSigned(-9000, 0, 100);
constexpr cmd_limitString_t kNameLimit = cmd_limitStringLength(1, 6);
const prop::FieldLimit kLevelsLimits[] = {{prop::LimitKind::Number, &kLevelLimit, nullptr, {4, 0}, prop::kNoFallback}};
const prop::FieldLimit kNameLimits[] = {{prop::LimitKind::Text, nullptr, &kNameLimit, {0, 0}, prop::kNoFallback}};

// Levels and name get limits of their own here; other codes keep those of the test model.
prop::Limits fuzzLimits(uint16_t code, prop_address_t address) {
    if (code == kLevels)
        return {kLevelsLimits, 1};
    if (code == kName)
        return {kNameLimits, 1};
    return testLimits(code, address);
}
const prop::SetModel kFuzzModel{&kModel, fuzzLimits, testAccess, testMark};

// No hooks are set, so values take the plain storeValue path with a change mark. Only the flags
// differ, which brings in both the device-only test of setStored and the own access test of
// setValue.
#define STORED_SET(code, flags)                                                                                        \
    prop::SetType {                                                                                                    \
        code, nullptr, prop::StoreMode::CopyMark, nullptr, flags, nullptr, nullptr, nullptr, nullptr, nullptr          \
    }
const prop::SetType kSetTypes[] = {STORED_SET(kName, prop::kDeviceOnly), STORED_SET(kVolume, 0),
                                   STORED_SET(kMute, prop::kOwnAccess), STORED_SET(kLevels, 0), STORED_SET(kLink, 0)};
#undef STORED_SET
const prop::SetType *fuzzTypeFor(uint16_t code) {
    for (const prop::SetType &t : kSetTypes)
        if (t.code == code)
            return &t;
    return nullptr;
}
const prop::SetDispatch kDispatch{&kFuzzModel, nullptr, 0, fuzzTypeFor};

// The code is a template argument, so each entry of kGet is a separate plain function bound to one
// code.
template <uint16_t Code> uint32_t stored(cmd_sendData_t *, cmd_record_t *record, void *store) {
    return prop::getStored(kModel, Code, record, store);
}
const prop::GetEntry kGet[] = {{kName, stored<kName>},
                               {kVolume, stored<kVolume>},
                               {kMute, stored<kMute>},
                               {kLevels, stored<kLevels>},
                               {kLink, stored<kLink>}};

// The last code has no entry of its own in kGet or kSetTypes, so requests for unlisted codes are
// tried too.
constexpr uint16_t kCodes[] = {kName, kVolume, kMute, kLevels, kLink, 4242};

struct Input {
    const uint8_t *p;
    size_t n;
    // Returns 0 once the input is used up, so a record cut short still gets all its head values.
    uint8_t byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
};

void checkInvariants(Store &s) {
    prop::forEachProperty(kModel, [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
        void *p = nullptr;
        // Each address the walk produces must resolve again through locate; a failure means the
        // walk and the resolver disagree.
        if (prop::locate(kModel, code, address, &s, &p) != 0)
            std::abort();
        const prop::ValueType *vt = prop::findValueType(kModel, code);
        const uint8_t *base = static_cast<const uint8_t *>(p);
        for (uint8_t i = 0; i < vt->fieldCount; ++i) {
            const prop::Field &f = vt->fields[i];
            // The search stops at the field's capacity, so a terminator beyond the field does not
            // count.
            if (f.kind == prop::FieldKind::Text && std::memchr(base + f.offset, 0, f.capacity) == nullptr)
                std::abort();
            if (prop::fieldIsArray(f.kind)) {
                uint16_t count;
                // Copied bytewise, so the count needs no alignment at this address.
                std::memcpy(&count, base + f.countOffset, sizeof count);
                if (count > f.capacity)
                    std::abort();
            }
        }
    });
}

} // namespace

// The store is new for each input but lasts across its records, so a later record works on what
// earlier ones left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static RecordingLink link;
    prop::setHostLink(&link);
    Store s{};
    std::strcpy(s.device.name, "dev");
    Input in{data, size};
    // A round takes up to seven head bytes and then the parameters. It uses at least one byte, so
    // the loop ends.
    while (in.n > 0) {
        link.sent.clear();
        cmd_record_t record{};
        const uint8_t g = in.byte();
        const uint8_t m = in.byte();
        const uint8_t mi = in.byte();
        const uint8_t ch = in.byte();
        const uint8_t mode = in.byte();
        // Bit 0x80 takes the address bytes as they come: 0x20, 0x0C, 0, 1 give 0x200C0001. Without
        // it the group and member come from the model and both indexes stay within 0 to 3, which
        // makes a match far more likely.
        record.address = (mode & 0x80) ? (uint32_t(g) << 24 | uint32_t(m) << 16 | uint32_t(mi) << 8 | ch)
                                       : prop_addressMake((g & 1) ? kChannelGroup : kDeviceGroup,
                                                          (m & 1) ? kMemberLevels : kMemberVolume, mi & 3, ch & 3);
        record.code = kCodes[in.byte() % std::size(kCodes)];
        // Cut to the bytes left, so the copy stays inside the input and paramListLen equals what
        // was copied.
        const size_t len = std::min<size_t>(in.byte(), in.n);
        record.paramListLen = uint16_t(len);
        if (len != 0)
            std::memcpy(record.paramList, in.p, len);
        in.p += len;
        in.n -= len;

        cmd_sendData_t sd{};
        // Each mode bit switches one thing. For example, 0x38 means updates on, applyAlways on and
        // a SET at level 40, while 0x40 turns the round into a GET.
        sd.updData.cfg.withUpdate = (mode & 0x08) != 0;
        sd.updData.cfg.applyAlways = (mode & 0x10) ? 1 : 0;
        sd.updData.cfg.reserve = 4;
        const prop::Source source{1, 1};
        prop::msgBegin(&sd, &source);
        if (mode & 0x40) {
            prop::handleGet({kGet, std::size(kGet)}, &sd, &record, &s);
        } else {
            prop::handleSet(kDispatch, &record, &s, (mode >> 2) & 1, (mode & 0x20) ? 40 : 10, &sd);
        }
        properties_sendDataEnd(&sd);
        // The level opened by msgBegin is closed again, so anything but 0 means a handler left one
        // of its own open.
        if (sd.updData.nesting != 0)
            std::abort();
        // The last four bytes of the list are reserved, so no message sent in this round may reach
        // into them.
        for (const cmd_msg_t &msg : link.sent)
            if (msg.cmdListLen > eCmd_cmdListMax - 4)
                std::abort();
    }
    checkInvariants(s);
    prop::setHostLink(nullptr);
    return 0;
}
