#pragma once
// What the writers share: the save they schedule after a stored change
// (installed with the writers), the mailbox step of a block routine and the
// frame of a writer that maps its address to a DSP channel.
#include "testapp/taudio_writers.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tsharc_window.hpp"

#include <cstring>

void taudio_scheduleSave();

namespace taudio {

inline constexpr unsigned kStepMs = 50;
inline constexpr uint32_t kFailed = 1024;

// One whole-block write on the stage's mailbox: 0, or 1024 when the DSP
// did not answer, answered error or the window is absent.
inline uint32_t writeBlock(uint32_t channel, uint32_t stage, uint32_t type, const tsharc::Block &block) {
    tsharc::TestMailboxes *boxes = tsharc_mailboxes();
    if (boxes == nullptr)
        return kFailed;
    return boxes->write(channel, stage, type, block.data(), kStepMs) == tsharc::kOk ? 0 : kFailed;
}

// Whether a block change may start from the block as this side last
// exchanged it: only while the settings are not ready, that is while the
// restore pushes every stored value (the bands of one filter block, the
// words of one dynamics block, one after another). The first such change
// after the settings were ready forgets what was held, so a restore never
// starts from blocks of an earlier run of the DSP.
bool reuseHeldBlocks(tsharc::TestMailboxes &boxes);

// Read, change, write back a block under one hold of its mailbox: 0 or 1024.
// With resetOnTimeout a step that times out returns the mailbox to idle.
template <class Change>
uint32_t modifyBlock(uint32_t channel, uint32_t stage, uint32_t type, Change &&change, bool resetOnTimeout = false) {
    tsharc::TestMailboxes *boxes = tsharc_mailboxes();
    if (boxes == nullptr)
        return kFailed;
    const bool reuse = reuseHeldBlocks(*boxes);
    return boxes->modify(channel, stage, type, kStepMs, change, resetOnTimeout, reuse) == tsharc::kOk ? 0 : kFailed;
}

// As modifyBlock, but always from a fresh read: for a change whose step also
// acts outside the block and must happen only once the DSP answered.
template <class Change> uint32_t modifyBlockAsRead(uint32_t channel, uint32_t stage, uint32_t type, Change &&change) {
    tsharc::TestMailboxes *boxes = tsharc_mailboxes();
    if (boxes == nullptr)
        return kFailed;
    return boxes->modify(channel, stage, type, kStepMs, change) == tsharc::kOk ? 0 : kFailed;
}

// The parts of a property address.
inline uint32_t memberOf(prop_address_t address) {
    return (address >> 16) & 0xFFu;
}
inline uint32_t subIndexOf(prop_address_t address) {
    return (address >> 8) & 0xFFu;
}
inline uint8_t groupOf(prop_address_t address) {
    return static_cast<uint8_t>(address >> 24);
}

// Puts a 32-bit word of a block (word 0 is the block's type).
inline void put(tsharc::Block &b, std::size_t word, uint32_t value) {
    sharc::setBlockWord(b.data(), 4 * word, value);
}
inline uint32_t wordOf(const tsharc::Block &b, std::size_t word) {
    return sharc::blockWord(b.data(), 4 * word);
}

// The settings-ready flag: while it is clear, changes the writers make to
// other properties are not announced.
inline int announceChanges() {
    return tprop_settings.ready.load() != 0 ? 1 : 0;
}

// Where an object sits in a linked pair, as the DSP blocks carry it: 0 when
// the LINK of the property's member is off (or there is none), 1 for an even
// and 2 for an odd object index.
inline uint32_t linkPosition(prop_address_t address) {
    const uint32_t index = address & 0xFFu;
    const prop_address_t linkAddress = address & 0xFFFF00FFu;
    tprop_link_t *link = nullptr;
    if (tprop_linkRecordPtr(linkAddress, &tprop_settings.store, &link) != 0 || link->enabled == 0)
        return 0;
    return (index % 2 == 0) ? 1 : 2;
}

// The DSP channel an address names, 0 when it names none.
inline uint32_t channelOf(uint32_t address) {
    uint32_t channel = 0, stage = 0;
    return taudio_dspChannel(address, &channel, &stage) == 0 ? channel : 0;
}

// Maps the address, hands the new value to write(channel, stage, value) and
// on success stores it and schedules the save.
template <class T, class Write>
uint32_t applyToChannel(prop_address_t address, void *stored, const void *value, Write &&write) {
    uint32_t channel = 0, stage = 0;
    if (taudio_dspChannel(address, &channel, &stage) != 0)
        return 2;
    T v;
    std::memcpy(&v, value, sizeof v);
    if (const uint32_t r = write(channel, stage, v); r != 0)
        return r;
    std::memcpy(stored, &v, sizeof v);
    taudio_scheduleSave();
    return 0;
}

} // namespace taudio
