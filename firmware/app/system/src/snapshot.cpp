// Snapshots: the check behind the APPLY_SNAPSHOT SET and the one-shot thread
// "Handle snapshot" that replays a file's records.
//
// A client's name becomes a path, so it is held to the public data folder:
// no absolute name, no ".." component, no control characters; folders are
// created only below the data folder and the file is opened without
// following a final symbolic link. The thread re-checks the header on the
// bytes it read, since the file may have changed since the check.
#include "app/snapshot.hpp"

#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/settings_state.hpp"

#include <command/cmd_processor.hpp>
#include <command/cmd_sendData.hpp>
#include <log/Log.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/Thread.hpp>
#include <utilities/ThreadUtils.hpp>
#include <utilities/UniqueFd.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kNameSize = 256;
constexpr size_t kHeadBytes = 16;
// A snapshot is a list of settings changes: anything beyond this is not one
// and is refused like a failed allocation rather than read into memory.
constexpr size_t kMaxFileSize = size_t(64) << 20;

std::mutex s_nameMutex;
char s_pendingName[kNameSize] = {};
std::atomic<cmd::RequestHooks *> s_hooks{nullptr};
Thread s_thread;

std::string pendingName() {
    std::lock_guard<std::mutex> lock(s_nameMutex);
    return std::string(s_pendingName, strnlen(s_pendingName, kNameSize));
}

void setPending(const char *name) {
    std::lock_guard<std::mutex> lock(s_nameMutex);
    std::memset(s_pendingName, 0, sizeof s_pendingName);
    if (name != nullptr)
        std::strncpy(s_pendingName, name, kNameSize - 1);
}

// A relative name that stays below the data folder.
bool safeName(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string dataPath(std::string_view name) {
    return orvex::devicePath(std::string(kSnapshotDataFolder) + std::string(name));
}

// Creates the missing folders of the data folder and of relFolder below it,
// one by one, each 0755. 0 or errno.
int createBelowData(std::string_view relFolder) {
    const std::string wanted = std::string(kSnapshotDataFolder) + std::string(relFolder);
    std::string path;
    size_t start = 1;
    while (start <= wanted.size()) {
        size_t end = wanted.find('/', start);
        if (end == std::string::npos)
            end = wanted.size();
        if (end > start) {
            path = orvex::devicePath(wanted.substr(0, end));
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                return errno;
        }
        start = end + 1;
    }
    return 0;
}

orvex::UniqueFd openSnapshot(const std::string &path) {
    return orvex::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

// Reads the whole file into out; false on a read error or a short read.
bool readAll(int fd, std::vector<uint8_t> &out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void applyPending(uint16_t accessLevel) {
    const std::string name = pendingName();
    if (name.empty())
        return;
    const uint64_t started = thrd_getMonotonicMs();
    log_info("Apply snapshot");
    const std::string path = dataPath(name);
    if (!safeName(name)) {
        log_error("can not open snapshot file %s", path.c_str());
        return;
    }
    orvex::UniqueFd fd = openSnapshot(path);
    if (!fd) {
        log_error("can not open snapshot file %s", path.c_str());
        return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log_error("read snapshot file %s failed", path.c_str());
        setPending("");
        return;
    }
    const size_t size = size_t(st.st_size);
    std::vector<uint8_t> buffer;
    if (size > kMaxFileSize) {
        log_error("allocating memory for snapshot failed");
        return;
    }
    try {
        buffer.assign(size + 10, 0);
    } catch (const std::bad_alloc &) {
        log_error("allocating memory for snapshot failed");
        return;
    }
    if (!readAll(fd.get(), buffer, size)) {
        setPending("");
        log_error("read snapshot file %s failed", path.c_str());
        return;
    }
    // The file may have changed since the check: its header is checked
    // again on the bytes read here.
    uint16_t headerLen = 0;
    if (snapshot_checkHeader(buffer.data(), size, size, &headerLen) != 0)
        return;
    cmd::RequestHooks *hooks = s_hooks.load();
    if (hooks == nullptr) {
        log_error("Loading snapshot failed %d", 256);
        return;
    }
    log_info("Load snapshot %s ", path.c_str());
    auto sendData = std::make_unique<cmd_sendData_t>(); // several KiB: off the thread's stack
    prop_initSendData(sendData.get());
    const uint32_t result = snapshot_applyImage(*hooks, buffer.data(), size, accessLevel, sendData.get());
    if (result != 0)
        log_error("Loading snapshot failed %d", int(result));
    log_info("Apply snapshot done. Duration %d ms", int(thrd_getMonotonicMs() - started));
}

} // namespace

void snapshot_setRequestHooks(cmd::RequestHooks *hooks) {
    s_hooks.store(hooks);
}

uint32_t snapshot_initFolder() {
    const std::string folder = orvex::devicePath(kSnapshotFolder);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    if (errno == ENOENT) {
        log_info("create dir snapshot");
        if (createBelowData("settings/snapshots") == 0)
            return 0;
    }
    log_error("check dir snapshot failed");
    return 1024;
}

uint32_t snapshot_checkHeader(const uint8_t *head, size_t headLen, size_t fileSize, uint16_t *headerLen) {
    if (head == nullptr || headLen < 6 || head[0] != 'O' || head[1] != '_' || head[2] != 'S' || head[3] != 1) {
        log_error("Snapshot not supported");
        return 2;
    }
    const uint16_t h = uint16_t((head[4] << 8) | head[5]);
    if (size_t(h) >= fileSize) {
        log_error("Snapshot has no data to work with");
        return 32;
    }
    if (headerLen != nullptr)
        *headerLen = h;
    return 0;
}

uint32_t snapshot_check(const char *name) {
    log_info("Check valid snapshot");
    const std::string_view text = name != nullptr ? std::string_view(name, strnlen(name, kNameSize - 1)) : "";
    const std::string path = dataPath(text);
    if (!safeName(text)) {
        log_error("can not open snapshot file %s", path.c_str());
        return 1;
    }
    const size_t slash = text.rfind('/');
    const std::string_view relFolder = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash);
    const std::string folder = orvex::devicePath(std::string(kSnapshotDataFolder) + std::string(relFolder));
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            log_error("check dir snapshots failed");
            return 1024;
        }
        log_info("create dir snapshots");
        if (createBelowData(relFolder) != 0) {
            log_error("check dir snapshots failed");
            return 1024;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        log_error("check dir snapshots failed");
        return 1024;
    }

    orvex::UniqueFd fd = openSnapshot(path);
    if (!fd) {
        log_error("can not open snapshot file %s", path.c_str());
        return 1;
    }
    uint8_t head[kHeadBytes] = {};
    ssize_t got = -1;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        do {
            got = ::read(fd.get(), head, sizeof head);
        } while (got < 0 && errno == EINTR);
    }
    if (got < 0) {
        setPending("");
        log_error("read snapshot file %s failed", path.c_str());
        return 1024;
    }
    const uint32_t r = snapshot_checkHeader(head, size_t(got), size_t(st.st_size), nullptr);
    if (r != 0)
        return r;
    setPending(std::string(text).c_str());
    return 0;
}

uint32_t snapshot_pendingName(char *out, size_t size) {
    if (out == nullptr || size == 0)
        return 16;
    const std::string name = pendingName();
    const size_t n = std::min(name.size(), size - 1);
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
    return 0;
}

void snapshot_setPendingName(const char *name) {
    setPending(name);
}

uint32_t snapshot_applyImage(cmd::RequestHooks &hooks, const uint8_t *data, size_t size, uint16_t accessLevel,
                             cmd_sendData_t *sendData) {
    uint16_t h = 0;
    const uint32_t check = snapshot_checkHeader(data, size, size, &h);
    if (check != 0)
        return check;
    snapshot_applying = true;
    const uint32_t result = cmd_parseSetList(hooks, data + h, size - h, sendData, accessLevel);
    // Inputs and outputs once, after the replay: every input reported, every
    // stored output driven.
    if (daibrd::IoBoard *board = app_ioBoard())
        board->doInterrupt(1, 0);
    snapshot_applying = false;
    prop_refreshGpoOutputs();
    return result;
}

bool snapshot_start(const char *threadName, uint32_t accessLevel) {
    // A previous run ends right after it releases the settings mutex; wait
    // for that end. One that has not begun yet (it waits for the mutex the
    // caller holds) would replay at its own requester's level: refuse then.
    for (int i = 0; i < 1000 && s_thread.finished.load() == 0; ++i)
        ::usleep(1000);
    if (s_thread.finished.load() == 0)
        return false;
    thrd_setName(&s_thread, threadName != nullptr ? threadName : "Handle snapshot");
    const uintptr_t level = accessLevel > 0xFFFF ? 0xFFFF : accessLevel;
    return Thread::start(s_thread, snapshot_thread, true, reinterpret_cast<void *>(level)) == 0;
}

void *snapshot_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    const auto level = uint16_t(reinterpret_cast<uintptr_t>(thread->arg));
    pthread_cleanup_push(thrd_cleanupUnlock, thread);
    thread->running = 1;
    thrd_lockRobustMutex(&thread->mutex);
    {
        SettingsLock settings;
        applyPending(level);
    }
    thread->running = 0;
    pthread_cleanup_pop(1);
    return nullptr;
}
