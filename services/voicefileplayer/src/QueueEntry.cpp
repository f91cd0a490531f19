// Queue entries and the folder listing.
//
// Counting: `remaining` holds the plays (file), passes (normal folder) or
// files (partial folder) still allowed; an endless event starts at -1 and
// only moves further below 0, so it never reaches 0.
#include "voicefileplayer/QueueEntry.hpp"
#include "voicefileplayer/VoiceFileAPI.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>

namespace vfp {
namespace {

namespace fs = std::filesystem;

std::mutex g_seedMutex;
std::function<uint32_t()> g_seedSource;

uint32_t drawSeed() {
    {
        std::lock_guard lock(g_seedMutex);
        // The source runs with g_seedMutex held, so it must not shuffle or set a new source
        // itself: either would lock the mutex a second time.
        if (g_seedSource)
            return g_seedSource();
    }
    std::random_device device("default");
    return device();
}

// An event that is not persistent gets one play whatever its repeatCount. A persistent one starts
// at 3 for repeatCount 3, and at -1 for 0.
int32_t initialRemaining(const VoiceFileEvent &e) {
    if (!e.persistent)
        return 1;
    return e.repeatCount == 0 ? -1 : int32_t(e.repeatCount);
}

template <typename Iterator> void collect(Iterator it, std::vector<std::string> &out) {
    std::error_code ec;
    // increment(ec) reports a read error instead of throwing; the walk then stops and the files
    // found so far are kept.
    for (const Iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string path = it->path().string();
        if (vfp_isAudioFile(path))
            out.push_back(path);
    }
}

} // namespace

// ---- base -------------------------------------------------------------------

QueueEntryInterface::QueueEntryInterface(const VoiceFileEvent &event)
    : m_event(event), m_remaining(initialRemaining(event)) {}

// Returns whether anything is left. A count of 0 stays there, because -1 would turn a used-up
// event into an endless one.
bool QueueEntryInterface::decrement() {
    if (m_remaining != 0)
        --m_remaining;
    return m_remaining != 0;
}

// True means that the entry is to go back into the queue, which is what QueueManager::run() does
// with it. A resuming event with repeatCount 0 goes back whatever the count says.
bool QueueEntryInterface::baseFinished() const {
    if (m_event.resume && m_event.repeatCount == 0)
        return true;
    return m_remaining != 0;
}

void QueueEntryInterface::release(VoiceFileAPI &api) {
    api.eventFinished(uint32_t(eventNumber()));
    api.eventRemoved(uint32_t(eventNumber()));
}

// ---- file -----------------------------------------------------------------------

PlayItem QueueEntryFile::next() {
    decrement();
    return {m_event.filePath, eventNumber()};
}

std::string QueueEntryFile::currentFile() const {
    return m_event.filePath;
}

// next() took the play off when it handed the file out, so an interrupted play is given back: a
// count of 1 went to 0, returns to 1, and the file plays again. The test for -1 keeps an endless
// count from rising to 0.
bool QueueEntryFile::finished(bool interrupted) {
    if (interrupted && m_event.resume && m_remaining != -1) {
        ++m_remaining;
        return true;
    }
    return baseFinished();
}

// ---- folders -----------------------------------------------------------------------

QueueEntryDirectoryInterface::QueueEntryDirectoryInterface(const VoiceFileEvent &event)
    : QueueEntryInterface(event), m_files(vfp_listFolder(event)) {}

// For a folder this is the file that next() will hand out, not the one it handed out last, so it
// has to be asked before next().
std::string QueueEntryDirectoryInterface::currentFile() const {
    return m_cursor < m_files.size() ? m_files[m_cursor] : std::string();
}

// True tells the caller to drop the entry. The decision waits for the end of the list, where
// next() has set m_handedOut back to 0. With 3 files, three failures in one pass drop the entry,
// while two failures and one good file start the count again.
bool QueueEntryDirectoryInterface::failed() {
    ++m_failures;
    if (m_handedOut != 0)
        return false;
    // The failing file was the last of the list: the entry goes when every file failed.
    if (size_t(m_failures) == m_files.size())
        return true;
    m_failures = 0;
    return false;
}

// From cursor 0 it goes back over the wrap: with 3 files, cursor and m_handedOut both become 2, so
// the following next() hands out the last file and wraps again.
void QueueEntryDirectoryInterface::stepBack() {
    if (m_files.empty())
        return;
    if (m_cursor == 0) {
        m_cursor = m_files.size() - 1;
        m_handedOut = int32_t(m_files.size()) - 1;
    } else {
        --m_cursor;
        if (m_handedOut > 0)
            --m_handedOut;
    }
}

PlayItem QueueEntryDirectoryNormal::next() {
    if (m_files.empty())
        return {std::string(), eventNumber()};
    ++m_handedOut;
    PlayItem item{m_files[m_cursor], eventNumber()};
    if (++m_cursor >= m_files.size()) {
        // A pass is counted when its last file goes out. The shuffle is done only if another pass
        // follows, and after item has copied its path from the old order.
        if (decrement() && m_event.playOrder == 1)
            vfp_shuffle(m_files);
        m_cursor = 0;
        m_handedOut = 0;
    }
    return item;
}

bool QueueEntryDirectoryNormal::finished(bool interrupted) {
    if (interrupted && m_event.resume && !m_files.empty()) {
        // The pass was counted when the interrupted file was the last of the
        // list: stepping back across the wrap gives that count back.
        const bool acrossWrap = m_cursor == 0;
        // With repeatCount 2, handing out the last file took the count from 2 to 1, and this
        // restores 2.
        if (acrossWrap && m_event.repeatCount != 0 && m_remaining < int32_t(m_event.repeatCount))
            ++m_remaining;
        stepBack();
    }
    return baseFinished();
}

QueueEntryDirectoryPartial::QueueEntryDirectoryPartial(const VoiceFileEvent &event)
    : QueueEntryDirectoryInterface(event) {
    // A stored position beyond the list (the folder has fewer files now) starts at the first file.
    m_position = event.partialPosition < m_files.size() ? int32_t(event.partialPosition) : 0;
    m_cursor = size_t(m_position);
}

PlayItem QueueEntryDirectoryPartial::next() {
    if (m_files.empty())
        return {std::string(), eventNumber()};
    ++m_handedOut;
    // Here a file counts and not a pass: a persistent event with repeatCount 2 that starts at file
    // 0 of 5 plays files 0 and 1 and leaves m_position at 2 for release() to pass on.
    decrement();
    if (++m_position >= int32_t(m_files.size()))
        m_position = 0;
    PlayItem item{m_files[m_cursor], eventNumber()};
    if (++m_cursor >= m_files.size()) {
        m_cursor = 0;
        m_handedOut = 0;
    }
    return item;
}

void QueueEntryDirectoryPartial::release(VoiceFileAPI &api) {
    api.setPartialPosition(uint32_t(eventNumber()), uint32_t(m_position));
    QueueEntryInterface::release(api);
}

bool QueueEntryDirectoryPartial::finished(bool interrupted) {
    if (interrupted && m_event.resume && !m_files.empty()) {
        ++m_remaining;
        m_position = m_position == 0 ? int32_t(m_files.size()) - 1 : m_position - 1;
        stepBack();
    }
    return baseFinished();
}

// ---- listing -------------------------------------------------------------------------

std::vector<std::string> vfp_listFolder(const VoiceFileEvent &event) {
    std::vector<std::string> files;
    const fs::path folder(event.filePath);
    std::error_code ec;
    if (event.recursive) {
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (!ec)
            collect(std::move(it), files);
    } else {
        fs::directory_iterator it(folder, ec);
        if (!ec)
            collect(std::move(it), files);
    }
    // Order 2 compares paths as plain text, so "10.wav" comes before "2.wav".
    if (event.playOrder == 1)
        vfp_shuffle(files);
    else if (event.playOrder == 2)
        std::sort(files.begin(), files.end());
    return files;
}

bool vfp_isAudioFile(const std::string &path) {
    static const char *const kExtensions[] = {".wav", ".mp3", ".flac", ".ogg", ".wma", ".aac"};
    const std::string ext = fs::path(path).extension().string();
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char *e) { return ext == e; });
}

void vfp_shuffle(std::vector<std::string> &list) {
    // minstd_rand works modulo 2147483647, so the seed is brought into 1 to 2147483646. A
    // multiplicative generator with state 0 would stay at 0.
    uint32_t seed = drawSeed() % 2147483647u;
    if (seed == 0)
        seed = 1;
    std::minstd_rand generator(seed);
    // Fisher-Yates from the back, one uniform draw per position.
    for (size_t i = list.size(); i > 1; --i) {
        std::uniform_int_distribution<size_t> pick(0, i - 1);
        std::swap(list[i - 1], list[pick(generator)]);
    }
}

void vfp_setShuffleSeedSource(std::function<uint32_t()> source) {
    std::lock_guard lock(g_seedMutex);
    g_seedSource = std::move(source);
}

} // namespace vfp
