#pragma once
// The service interface through which the queue and the player read the
// stored settings and report what they do; the implementation turns every
// report into log lines and published status properties.
#include "voicefileplayer/Properties.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace vfp {

class VoiceFileAPI {
public:
    virtual ~VoiceFileAPI() = default;
    virtual bool readyCheck() = 0;
    virtual bool aliveCheck() = 0;
    virtual int handleCommands() = 0;
    virtual int listAvailableFiles(const std::string &folder, uint32_t first, uint32_t count) = 0;
    virtual int defineEventShort() = 0;
    virtual int defineEventLong() = 0;
    virtual std::unique_ptr<ProgressStatus> getProgress() = 0;
    virtual std::unique_ptr<CurrentEventStatus> getCurrentlyPlaying() = 0;
    virtual std::unique_ptr<PlaybackStatus> getStatus() = 0;
    /// The refreshed run-time copy of event index, or null for an index outside the table.
    virtual VoiceFileEvent *getEvent(uint32_t index) = 0;
    virtual std::unique_ptr<TimeOutSettings> getTimeOutSettings() = 0;
    virtual std::unique_ptr<SlotSettings> getSlotSettings() = 0;
    virtual void setCurrentlyPlaying(uint32_t eventNumber, const std::string &eventName,
                                     const std::string &fileName) = 0;
    virtual void setPlaying(bool playing) = 0;
    virtual void setDuration(uint32_t milliseconds) = 0;
    virtual void setProgress(uint32_t milliseconds) = 0;
    virtual void eventFinished(uint32_t eventNumber) = 0;
    virtual void eventStarted(uint32_t eventNumber) = 0;
    virtual void eventRemoved(uint32_t eventNumber) = 0;
    virtual void eventAdded(uint32_t index) = 0;
    virtual void eventNotAdded(uint32_t index) = 0;
    virtual void setPartialPosition(uint32_t eventNumber, uint32_t position) = 0;
};

class QueueManager;

class VoicefileImplementation : public VoiceFileAPI {
public:
    explicit VoicefileImplementation(const TimeOutSettings *timeOut);
    /// Stops the queue manager thread and destroys the queue manager.
    ~VoicefileImplementation() override;
    /// Takes the queue manager (made for this object) and starts its thread; false when it cannot run.
    bool attach(std::unique_ptr<QueueManager> manager);
    QueueManager *queueManager() { return m_queue.get(); }
    bool readyCheck() override { return true; }
    bool aliveCheck() override { return true; }
    int handleCommands() override;
    int listAvailableFiles(const std::string &folder, uint32_t first, uint32_t count) override;
    int defineEventShort() override;
    int defineEventLong() override;
    std::unique_ptr<ProgressStatus> getProgress() override;
    std::unique_ptr<CurrentEventStatus> getCurrentlyPlaying() override;
    std::unique_ptr<PlaybackStatus> getStatus() override;
    VoiceFileEvent *getEvent(uint32_t index) override;
    std::unique_ptr<TimeOutSettings> getTimeOutSettings() override;
    std::unique_ptr<SlotSettings> getSlotSettings() override;
    void setCurrentlyPlaying(uint32_t eventNumber, const std::string &eventName, const std::string &fileName) override;
    void setPlaying(bool playing) override;
    void setDuration(uint32_t milliseconds) override;
    void setProgress(uint32_t milliseconds) override;
    void eventFinished(uint32_t eventNumber) override;
    void eventStarted(uint32_t eventNumber) override;
    void eventRemoved(uint32_t eventNumber) override;
    void eventAdded(uint32_t index) override;
    void eventNotAdded(uint32_t index) override;
    void setPartialPosition(uint32_t eventNumber, uint32_t position) override;

private:
    const TimeOutSettings *m_timeOut;
    std::unique_ptr<QueueManager> m_queue;
};

/// The process's implementation object (empty until start-up creates it).
std::shared_ptr<VoiceFileAPI> &implementation();

} // namespace vfp
