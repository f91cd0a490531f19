/*
 * Keeps the limits and defaults of LINK values and carries out a change of one. LinkLimits
 * prepares both per owner row, each allowing a single partner. setLink limits and applies the
 * value, mirrors it on the partners, then runs the link step for each property in the owner's row,
 * so the partners take over the current values. The stored value is read again after apply,
 * because the later steps follow what was really stored.
 */
#include "properties/LinkWorker.hpp"

#include <log/Assert.hpp>

#include <cstring>

namespace prop {
namespace {

constexpr uint32_t kIdle = 0xFFFFFFFFu;

// The LINK address whose partners are being mirrored, kIdle when none. Every
// caller holds the settings mutex. The link step keeps a marker of its own.
uint32_t g_mirroring = kIdle;

} // namespace

// Flipping the lowest channel bit pairs 0 with 1 and 2 with 3, and applying it twice gives the
// first channel back.
uint32_t stereoPartner(uint32_t owner) {
    return (owner & 0xFFFF0000u) | (prop_addressChannel(owner) ^ 1u);
}

LinkLimits::LinkLimits(const LinkIndex &index, uint32_t (*partnerOf)(uint32_t owner), const LinkLayout &layout,
                       std::size_t valueSize)
    : index_(index), valueSize_(valueSize) {
    const std::size_t rows = index.rowCount();
    // Sized once: the limits point into the partners, the field limits into the limits.
    partners_.resize(rows);
    limits_.resize(rows);
    fieldLimits_.resize(2 * rows);
    defaults_.assign(rows * valueSize, 0);
    const uint16_t count = 1;
    for (std::size_t r = 0; r < rows; ++r) {
        partners_[r] = partnerOf(index.row(r).owner);
        // The address limit is a selection with one option, the partner itself, and it refers to
        // partners_[r] by pointer.
        limits_[r] = {{1, 1}, cmd_limitSelectionUnsigned(&partners_[r], 1), {1, 1}};
        // Two limits per row, the enabled flag first and the partner array second; the order must
        // match the fields of the LINK value type.
        fieldLimits_[2 * r] = FieldLimit{LimitKind::Bool, nullptr, nullptr, {0, 0}, kNoFallback};
        fieldLimits_[2 * r + 1] =
            FieldLimit{LimitKind::Number, &limits_[r].address, nullptr, limits_[r].count, kNoFallback};
        uint8_t *d = defaults_.data() + r * valueSize;
        // The default value is all zero, hence disabled, except for one partner and a count of 1.
        // These are written only where the layout places them inside the value.
        if (layout.capacity > 0 && layout.partnersOffset + sizeof(uint32_t) <= valueSize &&
            layout.countOffset + sizeof count <= valueSize) {
            std::memcpy(d + layout.partnersOffset, &partners_[r], sizeof(uint32_t));
            std::memcpy(d + layout.countOffset, &count, sizeof count);
        }
    }
}

const cmd_limitLink_t *LinkLimits::limit(prop_address_t address) const {
    const int32_t r = index_.ownerRow(address);
    return r < 0 ? nullptr : &limits_[std::size_t(r)];
}

// Hands out the row's two neighbouring limits, so row 3 uses entries 6 and 7. An unknown owner
// gets an empty table.
Limits LinkLimits::fieldLimits(prop_address_t address) const {
    const int32_t r = index_.ownerRow(address);
    return r < 0 ? Limits{nullptr, 0} : Limits{&fieldLimits_[2 * std::size_t(r)], 2};
}

const void *LinkLimits::defaultValue(prop_address_t address) const {
    const int32_t r = index_.ownerRow(address);
    return r < 0 ? nullptr : defaults_.data() + std::size_t(r) * valueSize_;
}

// The partners pointer refers into the value, so the state is usable only while that value lives
// and is unchanged. The count is capped at the capacity to keep loops inside the array.
LinkState linkStateOf(const LinkLayout &layout, const void *value) {
    const auto *bytes = static_cast<const uint8_t *>(value);
    uint16_t count = 0;
    std::memcpy(&count, bytes + layout.countOffset, sizeof count);
    return {bytes[layout.enabledOffset] != 0, reinterpret_cast<const uint32_t *>(bytes + layout.partnersOffset),
            count < layout.capacity ? count : layout.capacity};
}

uint32_t setLink(const LinkSetModel &model, void *value, void *store, cmd_record_t *record, uint32_t accessLevel,
                 cmd_sendData_t *sendData, uint32_t clampFlag) {
    const SetModel &set = *model.set;
    const prop_address_t address = record->address;
    const ValueType *vt = findValueType(*set.description, model.code);
    void *stored = nullptr;
    if (vt == nullptr || vt->size > kMaxValueSize ||
        locate(*set.description, model.code, address, store, &stored) != 0) {
        return eErr_flag_error;
    }
    const LinkIndex &index = model.links->index();
    if (index.ownerRow(address) < 0) {
        lib_assertFailed("pLimit != PNULL", __FILE__, __LINE__);
        return eErr_flag_invalid;
    }
    if (const uint32_t r = limitValue(set, *vt, address, value, clampFlag); r != 0) {
        return r;
    }
    const bool changed = std::memcmp(value, stored, vt->size) != 0;
    // An equal value is normally not applied again, unless applyAlways asks for it.
    if (changed || applyAlways(sendData)) {
        if (const uint32_t r = model.apply(address, stored, value, sendData); r != 0) {
            return r;
        }
        // A setLink that runs while partners are being built skips this block, so the mirrored
        // link is not mirrored back.
        if (g_mirroring == kIdle) {
            // Mirror the link on each partner: it names this block, same enabled flag.
            const prop_address_t own = address & 0xFFFF00FFu;
            const LinkState link = linkStateOf(model.layout, stored);
            g_mirroring = own;
            uint32_t mirrored = 0;
            for (uint16_t i = 0; i < link.count; ++i) {
                Work copy;
                std::memcpy(copy.bytes, stored, vt->size);
                // Slot i, which named this partner, now names this block: if A links to B, B's
                // copy links to A.
                std::memcpy(copy.bytes + model.layout.partnersOffset + i * sizeof(uint32_t), &own, sizeof own);
                mirrored |= model.build(link.partners[i], copy.bytes, store, accessLevel, sendData);
            }
            g_mirroring = kIdle;
            // A failed mirror returns before the values are copied and before an answer is
            // written.
            if (mirrored != 0) {
                return mirrored;
            }
            // An enabled link makes the partner follow every value that travels with it.
            const LinkRow *row = linkStateOf(model.layout, stored).enabled ? index.findOwner(own) : nullptr;
            for (uint32_t k = 0; row != nullptr && k < row->count; ++k) {
                // The same link step a setter takes after a change.
                const SetType *t = model.typeFor(row->entries[k].code);
                const LinkFn fn = t != nullptr ? t->link : nullptr;
                void *current = nullptr;
                // Codes without a set type or link step are passed over, as are properties that
                // cannot be located.
                if (fn != nullptr &&
                    locate(*set.description, row->entries[k].code, row->entries[k].address, store, &current) == 0) {
                    fn(row->entries[k].address, current, store, accessLevel, sendData);
                }
            }
        }
    }
    // A request is answered even if nothing changed. The answer is built from the stored value, so
    // it shows the limited result and not the one sent.
    if (changed || isRequestRecord(record, sendData)) {
        writeAnswer(*vt, record, address, stored);
        properties_sendDataAppend(sendData, record);
    }
    return 0;
}

} // namespace prop
