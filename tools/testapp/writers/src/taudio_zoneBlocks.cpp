// The zone blocks of priority (20 to 23) and talk-over (17), and the signal
// generator's block (14).
#include "taudio_save.hpp"

#include <bit>
#include <cstring>

namespace {

// Turns priority, talk-over and generator settings into DSP blocks. The two zone writers check the
// address's member, then share writeZoneBlock, which fills a fresh block and sends it whole
// through taudio::applyToChannel. The generator writer differs: it changes words of an existing
// block on one fixed channel, then stores the value and schedules the save itself.
constexpr uint32_t kTalkOverBlock = 17;
constexpr uint32_t kGeneratorBlock = 14;
constexpr uint32_t kGeneratorChannel = 181;
constexpr uint32_t kZoneStage = 1;
// The group of the contact inputs a priority can be triggered by: the GPIOs
// in model F, the GPIs in model U.
constexpr uint8_t kGroupContacts = TPROP_GPI_GROUP;
constexpr uint32_t kMemberPriority = 1;
constexpr uint32_t kMemberTalkOver = 35;

// The top byte of an address is its group: 08000005 hex belongs to group 8.
bool isContact(uint32_t address) {
    return (address >> 24) == kGroupContacts;
}

// fill is a plain function pointer, so the lambdas passed in must not capture, and callers must
// name T because it can't be deduced from a lambda. Words that fill leaves alone go out as 0, not
// as their former value.
template <class T>
uint32_t writeZoneBlock(prop_address_t address, void *stored, const void *value, uint32_t type,
                        void (*fill)(const T &, tsharc::Block &)) {
    return taudio::applyToChannel<T>(address, stored, value, [type, fill](uint32_t channel, uint32_t, const T &v) {
        tsharc::Block block{};
        fill(v, block);
        return taudio::writeBlock(channel, kZoneStage, type, block);
    });
}

} // namespace

using taudio::memberOf;
using taudio::put;
using taudio::subIndexOf;

uint32_t taudio_applyPriority(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    const uint32_t sub = subIndexOf(address);
    if (memberOf(address) != kMemberPriority || sub > 3)
        return 2;
    // Slot 0 is block 23 and slot 3 is block 20. The check on sub above keeps the type from
    // running below 20.
    return writeZoneBlock<tcmd_priority_t>(address, stored, value, 23 - sub,
                                           [](const tcmd_priority_t &p, tsharc::Block &b) {
                                               // A contact trigger has no DSP channel, so words 2
                                               // and 7 both go out as 0. For another trigger word 2
                                               // is 1 and word 7 holds its channel.
                                               const bool contact = isContact(p.f2);
                                               put(b, 1, p.f1);
                                               put(b, 2, contact ? 0 : 1);
                                               put(b, 3, p.f6);
                                               put(b, 4, taudio::channelOf(p.f3));
                                               put(b, 5, p.f4);
                                               put(b, 6, p.f5);
                                               put(b, 7, contact ? 0 : taudio::channelOf(p.f2));
                                           });
}

uint32_t taudio_applyTalkOver(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    if (memberOf(address) != kMemberTalkOver)
        return 2;
    return writeZoneBlock<tcmd_talkOver_t>(address, stored, value, kTalkOverBlock,
                                           [](const tcmd_talkOver_t &t, tsharc::Block &b) {
                                               // The source channel is needed twice, in words 5 and
                                               // 8.
                                               const uint32_t source = taudio::channelOf(t.f2);
                                               put(b, 1, t.f1);
                                               put(b, 2, 1);
                                               put(b, 3, t.f6);
                                               put(b, 4, t.f5);
                                               put(b, 5, source);
                                               put(b, 6, t.f3);
                                               put(b, 7, t.f4);
                                               put(b, 8, source);
                                           });
}

uint32_t taudio_setGenerator(prop_address_t, void *stored, void *value, cmd_sendData_t *) {
    tcmd_generator_t g;
    std::memcpy(&g, value, sizeof g);
    // Block words are raw 32-bit values, so 1.0 is sent as its float bits, 3F800000 hex.
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    const uint32_t r = taudio::modifyBlock(kGeneratorChannel, 0, kGeneratorBlock, [&g, one](tsharc::Block &b) {
        // The block keeps its former words, so those that only one kind of signal uses are cleared
        // first. Otherwise a change from f1 = 0 to f1 = 1 would leave word 9 at 1.0 beside the new
        // word 8.
        put(b, 1, 1);
        put(b, 4, 0);
        put(b, 2, 0);
        put(b, 8, 0);
        put(b, 9, 0);
        if (g.f1 == 0) {
            put(b, 10, 5);
            put(b, 9, one);
        } else if (g.f1 == 1) {
            put(b, 10, 4);
            put(b, 8, one);
        } else {
            // Only this case uses f2; the other two put 1.0 in word 9 or word 8 instead.
            put(b, 10, 1);
            put(b, 2, g.f2);
        }
    });
    // A failed write returns before the copy, so the stored value stays at the last one the DSP
    // took.
    if (r != 0)
        return r;
    std::memcpy(stored, &g, sizeof g);
    taudio_scheduleSave();
    return 0;
}
