/*
 * Copies a changed value to the matching properties of the linked partners. The index turns
 * address and code into a row and an entry position, and the same position in each partner's row
 * gives the target address. g_propagating is set meanwhile, so setters that come back here copy
 * nothing further and linked blocks do not loop.
 */
#include "properties/LinkStep.hpp"
#include "properties/Setter.hpp"

#include <cstring>

namespace prop {
namespace {

constexpr uint32_t kIdle = 0xFFFFFFFFu;

// The property whose value is being copied, kIdle when none. Every caller
// holds the settings mutex.
uint32_t g_propagating = kIdle;

} // namespace

uint32_t copyToPartners(const LinkModel &model, uint16_t code, std::size_t size, prop_address_t address,
                        const void *value, void *store, uint32_t accessLevel, cmd_sendData_t *sendData) {
    if (g_propagating != kIdle || size > kMaxValueSize) {
        return 0;
    }
    const LinkIndex &index = model.index();
    prop_linkPos_t pos{};
    if (!index.findEntry(address, code, &pos)) {
        return 0;
    }
    LinkState link{};
    if (!model.state(index.row(pos.row).owner, store, &link) || !link.enabled) {
        return 0;
    }
    g_propagating = address;
    uint32_t result = 0;
    for (uint16_t i = 0; i < link.count; ++i) {
        const LinkRow *partner = index.findOwner(link.partners[i]);
        if (partner == nullptr || pos.entry >= partner->count) {
            continue;
        }
        // Each partner gets a fresh copy, so a change made to one does not reach the next.
        Work copy;
        std::memcpy(copy.bytes, value, size);
        result |=
            model.setOnPartner(code, partner->entries[pos.entry].address, copy.bytes, store, accessLevel, sendData);
    }
    g_propagating = kIdle;
    return result;
}

} // namespace prop
