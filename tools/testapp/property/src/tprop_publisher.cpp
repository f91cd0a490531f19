// The level-meter publisher: the meter table from the model's runs, the level
// words of the test firmware, the subscriptions and the class publications.
#include "testapp/tprop_publisher.hpp"

#include <ipc/Message.hpp>
#include <log/Log.hpp>
#include <sharc/HwtestLevels.hpp>
#include <utilities/Thread.hpp>
#include <utilities/ThreadUtils.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The local slot sits right behind the remote ones, so the loops that stop at TPROP_REMOTE_SLOTS
// leave it out: a local subscription expires like any other, but it never causes a broadcast.
constexpr unsigned kLocalSlot = TPROP_REMOTE_SLOTS;

// Unrolls each run into rows with rising channel and position: a run with first 8, firstPosition 8
// and count 4 gives channels and positions 8 to 11. The counts of the runs must add up to
// TPROP_METER_ROWS, since a smaller sum leaves zeroed rows at the end and a larger one would run
// past the array.
constexpr std::array<tprop_meterRow_t, TPROP_METER_ROWS> buildTable() {
    std::array<tprop_meterRow_t, TPROP_METER_ROWS> table{};
    unsigned at = 0;
    for (const vornf::MeterRun &r : TPROP_METER_RUNS)
        for (unsigned i = 0; i < r.count; ++i)
            table[at++] = {vornf::meterAddress(r.group, r.first + i), r.meterClass, uint8_t(r.firstPosition + i)};
    return table;
}

// The level word of a meter row's channel: inputs and outputs count their
// groups one after the other (line, flex, Dante, OS); model U's line inputs
// 9-12 take the words of model F's first Flex inputs.
uint32_t levelWord(uint32_t address) {
    using namespace sharc::hwtest;
    const uint8_t group = prop_addressGroup(address);
    const uint32_t ch = prop_addressChannel(address);
    // The fixed offsets place the groups in one word sequence: Dante input channel 3 reads input
    // word 16 + 3 = 19. Whatever has no case of its own is taken as an OS output, so a new group
    // in the table needs a case here.
    switch (group) {
    case eCmd_channelType_INPUT_LINE:
        return inputLevelWord(ch);
    case eCmd_channelType_INPUT_FLEX:
        return inputLevelWord(8 + ch);
    case eCmd_channelType_INPUT_DANTE:
        return inputLevelWord(16 + ch);
    case eCmd_channelType_INPUT_OS:
        return inputLevelWord(80 + ch);
    case eCmd_channelType_INPUT_GENERATOR:
        return kGeneratorLevelWord;
    case eCmd_channelType_ZONE:
        return zoneLevelWord(ch);
    case eCmd_channelType_OUTPUT_LINE:
        return outputLevelWord(ch);
    case eCmd_channelType_OUTPUT_FLEX:
        return outputLevelWord(8 + ch);
    case eCmd_channelType_OUTPUT_DANTE:
        return outputLevelWord(16 + ch);
    default:
        return outputLevelWord(80 + ch);
    }
}

// The meters whose local subscription the thread keeps: the last position of
// each class, so every class publishes all of its levels.
constexpr uint32_t kLocalMeters[] = {0x672B0007, 0x682B001F, 0x682B003F, 0x4D2B0000};

// The return path of a request: its source address and its requester context.
std::array<uint8_t, 72> requesterOf(const ipc_msg_t &request) {
    // 8 bytes of source and 64 of context fill the 72 exactly, which lets subscribe() compare two
    // requesters with one array comparison.
    std::array<uint8_t, 72> id{};
    std::memcpy(id.data(), &request.source, 8);
    std::memcpy(id.data() + 8, request.context, 64);
    return id;
}

} // namespace

const std::array<tprop_meterRow_t, TPROP_METER_ROWS> tprop_meterTable = buildTable();

namespace tprop {

MeterPublisher::MeterPublisher() = default;

// Returns 0 for a local subscription, 2 for a remote one that was entered or renewed, and an error
// flag otherwise. The answer is written before a slot is looked for, so it is also filled when the
// result is eErr_flag_full.
uint32_t MeterPublisher::subscribe(uint32_t address, const tprop_store_t &store, uint8_t kind, const ipc_msg_t *request,
                                   tprop_subscriberAnswer_t *answer, uint64_t now) {
    const auto row = std::find_if(tprop_meterTable.begin(), tprop_meterTable.end(),
                                  [&](const tprop_meterRow_t &r) { return r.address == address; });
    if (row == tprop_meterTable.end())
        return eErr_flag_invalid;
    // The class indexes both the subscription settings and classes_ below, so it has to be checked
    // before either is touched.
    if (row->meterClass >= vornf::kMeterClasses)
        return eErr_flag_error;
    *answer = {uint8_t(row->meterClass), row->position, store.device.subscriptionSettings[row->meterClass].f2};
    std::lock_guard lock(mutex_);
    ClassState &c = classes_[row->meterClass];
    // The count only grows: a subscription to position 7 makes it 8, and a later one to position 3
    // leaves it at 8. publish() sends that many levels.
    c.count = std::max<uint16_t>(c.count, uint16_t(row->position + 1));
    if (kind == 0) {
        c.slots[kLocalSlot].refreshed = now;
        c.slots[kLocalSlot].active = true;
        return 0;
    }
    Slot *slot = nullptr;
    if (request != nullptr) {
        const auto id = requesterOf(*request);
        // A known requester is looked for before a free slot; otherwise each renewal would occupy
        // another slot until the old ones expired.
        for (unsigned s = 0; s < TPROP_REMOTE_SLOTS && slot == nullptr; ++s)
            if (c.slots[s].active && c.slots[s].known && c.slots[s].requester == id)
                slot = &c.slots[s];
        for (unsigned s = 0; s < TPROP_REMOTE_SLOTS && slot == nullptr; ++s)
            if (!c.slots[s].active)
                slot = &c.slots[s];
        if (slot != nullptr) {
            slot->requester = id;
            slot->known = true;
        }
    } else {
        // Without a request there is nothing to recognise the subscriber by, so each such call
        // takes a new slot, and known = false keeps the search above from matching a stale
        // requester.
        for (unsigned s = 0; s < TPROP_REMOTE_SLOTS && slot == nullptr; ++s)
            if (!c.slots[s].active) {
                slot = &c.slots[s];
                slot->known = false;
            }
    }
    if (slot == nullptr)
        return eErr_flag_full;
    slot->refreshed = now;
    slot->active = true;
    return 2;
}

// The level words are collected in a local array first, so the callback runs without the mutex and
// the lock covers only the copy. Values under TPROP_LEVEL_FLOOR are raised to it.
void MeterPublisher::readLevels(LevelWord word, void *arg) {
    std::array<std::array<int32_t, vornf::kMeterPositions>, vornf::kMeterClasses> levels{};
    for (const tprop_meterRow_t &row : tprop_meterTable)
        levels[row.meterClass][row.position] = std::max(word(arg, levelWord(row.address)), TPROP_LEVEL_FLOOR);
    std::lock_guard lock(mutex_);
    for (const tprop_meterRow_t &row : tprop_meterTable)
        classes_[row.meterClass].levels[row.position] = levels[row.meterClass][row.position];
}

// For each class that is due, builds the record, expires old slots and then decides whether to
// send. The broadcast comes after the inner block has released the mutex, so a slow callback does
// not hold up subscribe() or the readers.
void MeterPublisher::publish(uint64_t now, const tcmd_subscriptionSettings_t (&settings)[4], bool ready,
                             Broadcast broadcast, void *arg) {
    for (unsigned k = 0; k < vornf::kMeterClasses; ++k) {
        tcmd_record_t record{};
        bool send = false;
        {
            std::lock_guard lock(mutex_);
            ClassState &c = classes_[k];
            // With a period of 200 and a last publication at 1000, the class is skipped until now
            // reaches 1200. The time moves on even if nothing is sent afterwards, so missed
            // publications are not made up for.
            if (now - c.lastPublication < settings[k].periodMs)
                continue;
            c.lastPublication = now;
            record.address = k;
            record.code = eCmd_code_SUBSCRIPTION_GROUP;
            // Four bytes per level: a count of 32 gives length 128 and, with the four header
            // bytes, a paramListLen of 132.
            const uint16_t length = uint16_t(c.count * 4);
            uint8_t *p = record.paramList;
            *p++ = 0;
            *p++ = 1;
            *p++ = uint8_t(length >> 8);
            *p++ = uint8_t(length);
            for (unsigned i = 0; i < c.count; ++i) {
                // The cast keeps the bit pattern of a negative level, which then goes out high
                // byte first: -2 becomes FF FF FF FE.
                const uint32_t v = uint32_t(c.levels[i]);
                *p++ = uint8_t(v >> 24);
                *p++ = uint8_t(v >> 16);
                *p++ = uint8_t(v >> 8);
                *p++ = uint8_t(v);
            }
            record.paramListLen = uint16_t(4 + length);
            // Seconds become milliseconds in 64 bits. Expiry runs before the check for active
            // remote slots, so a subscriber that has just run out does not trigger one more
            // broadcast.
            const uint64_t keepAlive = uint64_t(settings[k].keepAliveS) * 1000;
            for (Slot &s : c.slots)
                if (s.active && now - s.refreshed >= keepAlive)
                    s.active = false;
            for (unsigned s = 0; s < TPROP_REMOTE_SLOTS; ++s)
                send = send || c.slots[s].active;
        }
        // One broadcast reaches every subscriber: one per period, whatever their number.
        if (send && ready && broadcast != nullptr)
            broadcast(arg, record);
    }
}

void MeterPublisher::pass(uint64_t n, uint64_t now, const tprop_store_t &store, bool ready, LevelWord word,
                          void *wordArg, Broadcast broadcast, void *broadcastArg) {
    // Levels are read before publish() so that a record due in this pass carries the new ones.
    // Pass 0 does both periodic jobs; at the thread's 10 ms sleep they recur roughly every 100 ms
    // and every second.
    if (n % 10 == 0 && word != nullptr)
        readLevels(word, wordArg);
    publish(now, store.device.subscriptionSettings, ready, broadcast, broadcastArg);
    if (n % 100 == 0) {
        tprop_subscriberAnswer_t answer{};
        for (uint32_t meter : kLocalMeters)
            (void)subscribe(meter, store, 0, nullptr, &answer, now);
    }
}

// at() throws on a class or position out of range instead of reading beyond the arrays.
int32_t MeterPublisher::level(unsigned meterClass, unsigned position) const {
    std::lock_guard lock(mutex_);
    return classes_.at(meterClass).levels.at(position);
}

uint16_t MeterPublisher::levelCount(unsigned meterClass) const {
    std::lock_guard lock(mutex_);
    return classes_.at(meterClass).count;
}

// Slots are switched off only by a due publication of their class, so one past its keep-alive may
// still be counted until then.
unsigned MeterPublisher::liveRemoteSlots(unsigned meterClass) const {
    std::lock_guard lock(mutex_);
    unsigned n = 0;
    for (unsigned s = 0; s < TPROP_REMOTE_SLOTS; ++s)
        n += classes_.at(meterClass).slots[s].active;
    return n;
}

} // namespace tprop

tprop::MeterPublisher &tprop_publisher() {
    static tprop::MeterPublisher publisher;
    return publisher;
}

// Uses the same monotonic clock as the publishing thread, which makes the slot ages computed in
// publish() meaningful.
uint32_t tprop_subscribe(uint32_t address, tprop_store_t *pStore, uint8_t kind, const ipc_msg_t *request,
                         tprop_subscriberAnswer_t *pAnswer) {
    return tprop_publisher().subscribe(address, *pStore, kind, request, pAnswer, thrd_getMonotonicMs());
}

namespace {
std::atomic<const tprop_publisherIo_t *> g_io{nullptr};
} // namespace

// Only the pointer is kept, so the structure must outlive its use. A pass already running may
// finish with the previous one; after null, later passes run with an empty structure.
void tprop_setPublisherIo(const tprop_publisherIo_t *io) {
    g_io.store(io);
}

void *tprop_publishThread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    for (uint64_t n = 0; thread->stopRequest == 0; ++n) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        // The handler is registered for cancellation during the pass, and the pop with argument 1
        // runs it on the normal way out too. Push and pop are a macro pair and must stay in the
        // same scope.
        pthread_cleanup_push(thrd_cleanupPublisher, thread);
        {
            const tprop_publisherIo_t *io = g_io.load();
            const tprop_publisherIo_t none{};
            const tprop_publisherIo_t &use = io != nullptr ? *io : none;
            // Held for the whole pass, broadcasts included, so the settings cannot change between
            // the steps for others who take this mutex. It is released before the sleep.
            std::lock_guard image(tprop_settings.mutex);
            tprop_publisher().pass(n, thrd_getMonotonicMs(), tprop_settings.store, tprop_settings.ready.load() != 0,
                                   use.levelWord, use.levelArg, use.broadcast, use.broadcastArg);
        }
        pthread_cleanup_pop(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread->running = 0;
    return nullptr;
}
