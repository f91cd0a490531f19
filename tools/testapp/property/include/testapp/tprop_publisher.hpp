#pragma once
// The level-meter publisher of the test application: subscriptions per meter
// class, the levels the DSP leaves in its level words, and one broadcast of a
// class's SUBSCRIPTION_GROUP per period while a remote subscriber lives.
//
// A remote subscriber is known by the return path of its request (the source
// address and the requester context of the IPC message): a refresh from the
// same requester renews its slot, so ten requesters fill a class, not ten
// refreshes. Registrations (IPC thread) and the publication ("Handle
// properties" thread) share the class states under the publisher's own mutex,
// taken after the image mutex when both are held.

#include "testapp/tcmd_codec.hpp"
#include "testapp/tprop_get.hpp"
#include "testapp/tprop_store.hpp"

#include <vornf/MeterRuns.hpp>

#include <array>
#include <cstdint>
#include <mutex>

struct ipc_msg_t;

/// One row of the meter table: VU address, class, position.
struct tprop_meterRow_t {
    uint32_t address;
    uint32_t meterClass;
    uint8_t position;
};

/// The meter runs of the build in table order: model F's are the device's
/// (`vornf::kMeterRuns`); model U has no Flex meters, 12 line inputs and
/// nothing in class 3 (its OS meters and generator sit in class 0).
#if TPROP_MODEL_IS_U
inline constexpr vornf::MeterRun TPROP_METER_RUNS[] = {
    {eCmd_channelType_INPUT_LINE, 0, 12, 0, 32},     {eCmd_channelType_INPUT_DANTE, 0, 32, 1, 0},
    {eCmd_channelType_INPUT_DANTE, 32, 32, 2, 0},    {eCmd_channelType_INPUT_OS, 0, 2, 0, 44},
    {eCmd_channelType_INPUT_GENERATOR, 0, 1, 0, 56}, {eCmd_channelType_ZONE, 0, 32, 0, 0},
    {eCmd_channelType_OUTPUT_LINE, 0, 8, 0, 48},     {eCmd_channelType_OUTPUT_DANTE, 0, 32, 1, 32},
    {eCmd_channelType_OUTPUT_DANTE, 32, 32, 2, 32},  {eCmd_channelType_OUTPUT_OS, 0, 2, 0, 46},
};
#else
inline constexpr const auto &TPROP_METER_RUNS = vornf::kMeterRuns;
#endif
inline constexpr unsigned TPROP_METER_ROWS = [] {
    unsigned n = 0;
    for (const vornf::MeterRun &r : TPROP_METER_RUNS)
        n += r.count;
    return n;
}();
static_assert(TPROP_METER_ROWS == (TPROP_MODEL_IS_U ? 185u : 197u), "one meter row per VU property of the image");
extern const std::array<tprop_meterRow_t, TPROP_METER_ROWS> tprop_meterTable;

/// The lowest level published (0.01 dB).
inline constexpr int32_t TPROP_LEVEL_FLOOR = -8500;
/// Remote subscriber slots per class; slot 10 is the local subscription.
inline constexpr unsigned TPROP_REMOTE_SLOTS = 10;

namespace tprop {

class MeterPublisher {
public:
    /// Where a publication goes: the SUBSCRIPTION_GROUP record of a class,
    /// broadcast as a SET_UPD from the device.
    using Broadcast = void (*)(void *arg, const tcmd_record_t &record);
    /// Word i of the DSP level area.
    using LevelWord = int32_t (*)(void *arg, uint32_t index);

    MeterPublisher();

    /// Registers or refreshes a subscription (kind 0: the local one; else a
    /// remote one, known by request when given). 0 local refreshed, 2 remote
    /// slot taken or renewed, 16 no such meter, 512 the class is full.
    uint32_t subscribe(uint32_t address, const tprop_store_t &store, uint8_t kind, const ipc_msg_t *request,
                       tprop_subscriberAnswer_t *answer, uint64_t now);

    /// Copies every meter's level from the level words (below the floor: the floor).
    void readLevels(LevelWord word, void *arg);

    /// The classes whose period has passed publish: slots past their
    /// keep-alive expire, and one broadcast goes out while a remote slot
    /// lives and the application is ready.
    void publish(uint64_t now, const tcmd_subscriptionSettings_t (&settings)[4], bool ready, Broadcast broadcast,
                 void *arg);

    /// One 10 ms pass of the "Handle properties" thread (n counts the passes):
    /// levels every 10th, the local subscriptions every 100th, publication always.
    void pass(uint64_t n, uint64_t now, const tprop_store_t &store, bool ready, LevelWord word, void *wordArg,
              Broadcast broadcast, void *broadcastArg);

    int32_t level(unsigned meterClass, unsigned position) const;
    uint16_t levelCount(unsigned meterClass) const;
    unsigned liveRemoteSlots(unsigned meterClass) const;

private:
    struct Slot {
        uint64_t refreshed = 0;
        bool active = false;
        bool known = false; ///< the requester's return path is kept
        std::array<uint8_t, 72> requester{};
    };
    struct ClassState {
        std::array<Slot, TPROP_REMOTE_SLOTS + 1> slots;
        std::array<int32_t, vornf::kMeterPositions> levels{};
        uint16_t count = 0;
        uint64_t lastPublication = 0;
    };
    mutable std::mutex mutex_;
    std::array<ClassState, vornf::kMeterClasses> classes_;
};

} // namespace tprop

/// The process's publisher.
tprop::MeterPublisher &tprop_publisher();

/// The registration of the GET of SUBSCRIBER, on the process's publisher and clock.
uint32_t tprop_subscribe(uint32_t address, tprop_store_t *pStore, uint8_t kind, const ipc_msg_t *request,
                         tprop_subscriberAnswer_t *pAnswer);

/// What the publisher thread reads and where it sends (installed by the application).
struct tprop_publisherIo_t {
    tprop::MeterPublisher::LevelWord levelWord = nullptr;
    void *levelArg = nullptr;
    tprop::MeterPublisher::Broadcast broadcast = nullptr;
    void *broadcastArg = nullptr;
};
void tprop_setPublisherIo(const tprop_publisherIo_t *io);

struct Thread;
/// The body of the "Handle properties" thread: a pass every 10 ms under the
/// image mutex until the record's stop request.
void *tprop_publishThread(Thread *thread);
