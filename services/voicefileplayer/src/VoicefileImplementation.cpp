// The service interface: reads of the store and the playback reports, each
// logged and published through the internal setters.
#include "voicefileplayer/QueueManager.hpp"
#include "voicefileplayer/Requests.hpp"
#include "voicefileplayer/VoiceFileAPI.hpp"

#include <log/Log.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace vfp {
namespace {

// The argument is only a reference, so the status is first read inside the lock. The caller gets a
// copy of its own, which later updates do not change.
template <typename T> std::unique_ptr<T> copyStatus(const T &value) {
    std::lock_guard lock(state().statusMutex);
    return std::make_unique<T>(value);
}

} // namespace

// Empty until main assigns it. It returns a reference so that main can both fill the pointer and
// reset it at shutdown.
std::shared_ptr<VoiceFileAPI> &implementation() {
    static std::shared_ptr<VoiceFileAPI> impl;
    return impl;
}

// Keeps the pointer, not a copy, so the settings must outlive this object. main passes the ones
// inside the store.
VoicefileImplementation::VoicefileImplementation(const TimeOutSettings *timeOut) : m_timeOut(timeOut) {}

// The queue manager was built with a reference to this object, so it is destroyed here, while the
// other members still exist.
VoicefileImplementation::~VoicefileImplementation() {
    m_queue.reset();
}

// Takes ownership before starting, so a manager that fails to start is still held and goes away
// with this object. The pointer must not be null.
bool VoicefileImplementation::attach(std::unique_ptr<QueueManager> manager) {
    m_queue = std::move(manager);
    return m_queue->start();
}

int VoicefileImplementation::handleCommands() {
    log_warning("handle commands is not implemented yet");
    return -1;
}

int VoicefileImplementation::listAvailableFiles(const std::string &folder, uint32_t first, uint32_t count) {
    std::cout << "=============== AVAILABLE FILES ===============\n\n";
    std::error_code ec;
    uint32_t i = 0;
    // With the error code, a folder that cannot be opened yields no entries instead of an
    // exception; the frame is still printed and the result is still 1. The order of the entries is
    // whatever the file system gives.
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        // Counted from zero: first 2 and count 3 print the entries 2, 3 and 4.
        if (i >= first && i < first + count)
            std::cout << entry.path().filename().string() << "\n";
        ++i;
    }
    std::cout << "\n===============================================" << std::endl;
    return 1;
}

int VoicefileImplementation::defineEventShort() {
    log_warning("defineEvent (short) is not implemented yet");
    return -1;
}

int VoicefileImplementation::defineEventLong() {
    log_warning("defineEvent (long) is not implemented yet");
    return -1;
}

std::unique_ptr<ProgressStatus> VoicefileImplementation::getProgress() {
    return copyStatus(state().status.progress);
}

std::unique_ptr<CurrentEventStatus> VoicefileImplementation::getCurrentlyPlaying() {
    return copyStatus(state().status.current);
}

std::unique_ptr<PlaybackStatus> VoicefileImplementation::getStatus() {
    return copyStatus(state().status.playback);
}

// Unlike the getters that return copies, this hands out a pointer into the shared table, so the
// caller must not delete it. An index outside the table gives null.
VoiceFileEvent *VoicefileImplementation::getEvent(uint32_t index) {
    // Numbers come from stored records: every lookup stays inside the table.
    if (index >= kEventCount)
        return nullptr;
    vfp_refreshRuntimeEvent(uint16_t(index));
    return &state().store.runtime[index];
}

std::unique_ptr<TimeOutSettings> VoicefileImplementation::getTimeOutSettings() {
    // The pointer leads into the store, so the copy needs the store's mutex and not the status
    // one.
    std::lock_guard lock(state().mutex);
    return std::make_unique<TimeOutSettings>(*m_timeOut);
}

std::unique_ptr<SlotSettings> VoicefileImplementation::getSlotSettings() {
    std::lock_guard lock(state().mutex);
    return std::make_unique<SlotSettings>(state().store.slots);
}

void VoicefileImplementation::setCurrentlyPlaying(uint32_t eventNumber, const std::string &eventName,
                                                  const std::string &fileName) {
    // Zeroed so that the bytes behind a short name are not stack leftovers.
    CurrentEventStatus value{};
    value.eventNumber = uint16_t(eventNumber);
    // Two limits apply, 50 characters and the size of the field; the smaller one wins, and the
    // text is terminated either way.
    std::snprintf(value.eventName, sizeof value.eventName, "%.50s", eventName.c_str());
    std::snprintf(value.fileName, sizeof value.fileName, "%.50s", fileName.c_str());
    // Number 0 alone does not mean idle, since it is also a valid table index. With a name or a
    // file it gets the reference kVoiceFileBase + 0; only when all three are empty does the
    // reference become 0.
    const bool idle = eventNumber == 0 && eventName.empty() && fileName.empty();
    value.eventRef = idle ? 0 : kVoiceFileBase + eventNumber;
    vfp_setCurrentEventStatus(kVoiceFileBase, value, true, false);
}

// Reports on the base address for the player as a whole, while eventStarted and eventFinished
// report on the address of the single event.
void VoicefileImplementation::setPlaying(bool playing) {
    vfp_setPlaybackStatus(kVoiceFileBase, playing ? 2 : 0, true, false);
}

// The record is set as a whole, so the current progress is read and sent along. A duration below
// that progress is ignored: with progress at 5000, a new duration of 250 has no effect until
// setProgress(0) was called.
void VoicefileImplementation::setDuration(uint32_t milliseconds) {
    log_debug("update file duration milliseonds");
    const ProgressStatus now = *getProgress();
    if (milliseconds >= now.progress)
        vfp_setProgressStatus(kVoiceFileBase, ProgressStatus{milliseconds, now.progress}, true, false);
}

// The counterpart of setDuration, keeping progress at or below duration. While the duration is 0,
// only a progress of 0 is accepted, so a new file's duration has to come first.
void VoicefileImplementation::setProgress(uint32_t milliseconds) {
    log_debug("update file progress");
    const ProgressStatus now = *getProgress();
    if (milliseconds <= now.duration)
        vfp_setProgressStatus(kVoiceFileBase, ProgressStatus{now.duration, milliseconds}, true, false);
}

void VoicefileImplementation::eventFinished(uint32_t eventNumber) {
    log_info("FINISHED PLAYING: %d ", int(eventNumber));
    vfp_setPlaybackStatus(kVoiceFileBase + eventNumber, 0, true, false);
}

void VoicefileImplementation::eventStarted(uint32_t eventNumber) {
    log_info("STARTED PLAYING: %d ", int(eventNumber));
    vfp_setPlaybackStatus(kVoiceFileBase + eventNumber, 2, true, false);
}

void VoicefileImplementation::eventRemoved(uint32_t eventNumber) {
    log_info("EVENT REMOVED: %d ", int(eventNumber));
}

void VoicefileImplementation::eventAdded(uint32_t index) {
    log_info("EVENT ADDED TO QUEUE: %d ", int(index));
}

void VoicefileImplementation::eventNotAdded(uint32_t index) {
    log_info("EVENT NOT ADDED TO QUEUE: %d ", int(index));
}

// Writes straight into the stored event under the store's mutex, without a setter, so this call
// publishes nothing. A number outside the table is ignored.
void VoicefileImplementation::setPartialPosition(uint32_t eventNumber, uint32_t position) {
    if (eventNumber >= kEventCount)
        return;
    std::lock_guard lock(state().mutex);
    state().store.events[eventNumber].partialPosition = position;
}

} // namespace vfp
