// "Audio": relays the cores' event log every 1 ms and, every 200th pass,
// publishes the anti-feedback filters the DSP has placed.
#include "audio/audio_threads.hpp"

#include "log/Log.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/Accessors.hpp"
#include "properties/Model.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/AudioDsp.hpp"
#include "sharc/Mcdata.hpp"
#include "utilities/ThreadUtils.hpp"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Bound for each loop over a channel's filters; filter indexes run from 0 to 11.
constexpr unsigned kFilters = 12;
constexpr uint32_t kPublishLevel = 50;

// The input groups whose filters the DSP adapts, with their DSP base; the
// model's channel count of each (none where it lacks the group).
struct AfbChannels {
    cmd_channelType_e type;
    uint8_t count;
    int base;
};
// A count of 0 leaves the channel loop of audio_publishAntiFeedback without a pass, so such a
// group costs neither a lookup nor a DSP read.
constexpr AfbChannels kAfbChannels[] = {
    {eCmd_channelType_INPUT_LINE, uint8_t(properties_modelChannels(eCmd_channelType_INPUT_LINE)), 93},
    {eCmd_channelType_INPUT_FLEX, uint8_t(properties_modelChannels(eCmd_channelType_INPUT_FLEX)), 101},
    {eCmd_channelType_INPUT_DANTE, uint8_t(properties_modelChannels(eCmd_channelType_INPUT_DANTE)), 109},
    {eCmd_channelType_INPUT_OS, uint8_t(properties_modelChannels(eCmd_channelType_INPUT_OS)), 173},
};

// Filter i of a channel: channel type, member ANTI_FEEDBACK, member index i, channel.
prop_address_t filterAddress(cmd_channelType_e type, unsigned channel, unsigned filter) {
    // One byte per part, with nothing masked, so filter and channel must stay below 256 or they
    // spill into the next part. Filter 3 of channel 5 ends in 0x0305.
    return static_cast<prop_address_t>(type) << 24 | static_cast<prop_address_t>(eCmd_memberType_ANTI_FEEDBACK) << 16 |
           static_cast<prop_address_t>(filter) << 8 | channel;
}

// The lock covers the lookup and the read through the pointer it yields. A filter whose lookup
// fails counts as off.
bool anyFilterOn(AudioHost &host, cmd_channelType_e type, unsigned channel) {
    std::lock_guard lock(host);
    for (unsigned i = 0; i < kFilters; ++i) {
        uint8_t *flag = nullptr;
        if (properties_getStructAntiFeedback(filterAddress(type, channel, i), &properties_settingsStore, &flag) == 0 &&
            *flag != 0)
            return true;
    }
    return false;
}

// Stores one filter as the DSP reports it when it differs from the store.
void publishFilter(AudioHost &host, prop_address_t address, uint16_t frequency, int16_t gain) {
    // Held from the comparison to the end of the message, so no other holder of this lock can
    // change the stored filter in between. The caller must not already hold it.
    std::lock_guard lock(host);
    prop_antiFeedbackProperties_t *stored = nullptr;
    if (properties_getStructAntiFeedbackProperties(address, &properties_settingsStore, &stored) != 0)
        return;
    // An unchanged filter sends no message; without this test every round would publish all twelve
    // again.
    if (stored->frequency == frequency && stored->boost == gain)
        return;
    cmd_sendData_t sendData;
    host.initSendData(&sendData);
    cmd_msgBegin(&sendData, &properties_settingsStore);
    // The access check guards just the write. The message begun above is ended below in either
    // case.
    if (properties_accessAllowed(kPublishLevel,
                                 properties_getAccessLevel(eCmd_code_ANTI_FEEDBACK_PROPERTIES, address))) {
        prop_antiFeedbackProperties_t value{frequency, gain};
        cmd_record_t record{};
        record.address = address;
        record.code = eCmd_code_ANTI_FEEDBACK_PROPERTIES;
        properties_setAntiFeedbackProperties(&value, &properties_settingsStore, &record, &sendData, 0);
    }
    properties_sendDataEnd(&sendData);
}

// Copies the bytes because a cast pointer into a byte buffer could break alignment and aliasing
// rules. The word is taken in the processor's own byte order.
int32_t word(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

void audio_publishAntiFeedback(AudioHost &host) {
    if (!host.publishAllowed())
        return;
    for (const AfbChannels &group : kAfbChannels) {
        for (unsigned channel = 0; channel < group.count; ++channel) {
            // One filter that is on is enough to fetch the whole block, and then all twelve
            // filters are compared, including those that are off.
            if (!anyFilterOn(host, group.type, channel))
                continue;
            // Block bytes 4 to 159: filter i has its frequency at block byte
            // 20 + 12 i and its gain at 24 + 12 i.
            uint8_t afb[sharc::kAfbSize];
            // The DSP read runs without the host lock, which the helpers take and release on their
            // own. On failure the channel is left until the next round.
            if (audio_getAntiFeedbackProperties(group.base, static_cast<int>(channel), afb) != 0)
                continue;
            for (unsigned i = 0; i < kFilters; ++i) {
                // The buffer starts at block byte 4, so offsets are 4 lower than in the block:
                // filter 2 has its frequency at afb + 40 and its gain at afb + 44.
                const int32_t frequency = word(afb + 16 + 12 * i);
                const int32_t gain = word(afb + 20 + 12 * i);
                publishFilter(host, filterAddress(group.type, channel, i), static_cast<uint16_t>(frequency),
                              static_cast<int16_t>(gain));
            }
        }
    }
}

void audio_threadPass(audio_threadState_t *state, AudioHost &host) {
    if (MCDATA_attached()) {
        MCDATA_relayCoreEvent(0);
        MCDATA_relayCoreEvent(1);
    }
    // Counts even while the window is not attached, since publishing depends on the host's
    // permission and not on the relay above.
    if (++state->pass >= AUDIO_AFB_PERIOD) {
        state->pass = 0;
        audio_publishAntiFeedback(host);
    }
}

void *audio_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    // The argument must be an AudioHost that outlives the thread.
    AudioHost &host = *static_cast<AudioHost *>(thread->arg);
    audio_threadState_t state;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        pthread_cleanup_push(thrd_cleanupAudio, thread);
        audio_threadPass(&state, host);
        // The argument 1 runs thrd_cleanupAudio on the normal path too, so the loop has no unlock
        // of its own. Push and pop are macros that must stay paired in the same block.
        pthread_cleanup_pop(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread->running = 0;
    return nullptr;
}
