#pragma once
// Queue entries: a triggered event as the play queue holds it. An entry knows
// which file comes next, how many plays, passes or files are left, what an
// interrupted play does and what a file that fails to start does.
//
// An entry keeps the run-time record of its event as it was when the event
// was admitted (the resolved file path included): a later refresh of the
// run-time table cannot change what a queued entry plays, and a change of
// the stored event takes the entry out of the queue first.
#include "voicefileplayer/Properties.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vfp {

class VoiceFileAPI;

/// What the player plays next: the file's full path and the event's number.
struct PlayItem {
    std::string path;
    int eventNumber = -1;
};

class QueueEntryInterface {
public:
    explicit QueueEntryInterface(const VoiceFileEvent &event);
    virtual ~QueueEntryInterface() = default;

    virtual PlayItem next() = 0;
    virtual std::string currentFile() const = 0;
    /// The entry leaves the queue or stops being the playing entry.
    virtual void release(VoiceFileAPI &api);
    /// After a play ended (interrupted: stopped by a skip): whether the entry goes back into the queue.
    virtual bool finished(bool interrupted) = 0;
    /// After its file failed to start: true when the entry is taken out of the queue.
    virtual bool failed() = 0;

    const VoiceFileEvent &event() const { return m_event; }
    int eventNumber() const { return m_event.eventNumber; }
    uint8_t priority() const { return m_event.priority; }
    int32_t remaining() const { return m_remaining; }

protected:
    /// Decreases a non-zero `remaining` (endless goes on below -1); whether it is still not 0.
    bool decrement();
    bool baseFinished() const;

    VoiceFileEvent m_event;
    int32_t m_remaining;
};

class QueueEntryFile : public QueueEntryInterface {
public:
    explicit QueueEntryFile(const VoiceFileEvent &event) : QueueEntryInterface(event) {}
    PlayItem next() override;
    std::string currentFile() const override;
    bool finished(bool interrupted) override;
    bool failed() override { return true; }
};

class QueueEntryDirectoryInterface : public QueueEntryInterface {
public:
    explicit QueueEntryDirectoryInterface(const VoiceFileEvent &event);
    std::string currentFile() const override;
    bool failed() override;

    const std::vector<std::string> &files() const { return m_files; }
    size_t cursor() const { return m_cursor; }

protected:
    /// Moves the cursor back by one file (from the first to the last).
    void stepBack();

    std::vector<std::string> m_files;
    size_t m_cursor = 0;
    int32_t m_handedOut = 0;
    int32_t m_failures = 0;
};

class QueueEntryDirectoryNormal : public QueueEntryDirectoryInterface {
public:
    explicit QueueEntryDirectoryNormal(const VoiceFileEvent &event) : QueueEntryDirectoryInterface(event) {}
    PlayItem next() override;
    bool finished(bool interrupted) override;
};

class QueueEntryDirectoryPartial : public QueueEntryDirectoryInterface {
public:
    explicit QueueEntryDirectoryPartial(const VoiceFileEvent &event);
    PlayItem next() override;
    void release(VoiceFileAPI &api) override;
    bool finished(bool interrupted) override;
    int32_t position() const { return m_position; }

private:
    int32_t m_position = 0;
};

/// The audio files of the event's folder (recursive when the event says so), in its play order.
/// A folder that cannot be read gives an empty list.
std::vector<std::string> vfp_listFolder(const VoiceFileEvent &event);
/// Whether the last path component ends in one of the played extensions (case-sensitive).
bool vfp_isAudioFile(const std::string &path);
/// Shuffles the list with the minimal-standard generator, freshly seeded.
void vfp_shuffle(std::vector<std::string> &list);
/// Replaces the seed source of the shuffle (the system random device); null restores it.
void vfp_setShuffleSeedSource(std::function<uint32_t()> source);

} // namespace vfp
