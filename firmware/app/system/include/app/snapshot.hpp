#pragma once
// Snapshots: files of settings changes below the public data folder
// "/mnt/data/public/" that a client has the device apply at once (SET of
// APPLY_SNAPSHOT). snapshot_check validates a file and makes it the pending
// snapshot; snapshot_start runs the one-shot thread "Handle snapshot", which
// replays the file's records as SET requests at the requester's level.
//
// File: "O_S", version 1, big-endian header length H (below the file size),
// the rest of the header, then command records in wire form from H on.
#include <cstddef>
#include <cstdint>

struct Thread;
struct cmd_sendData_t;
namespace cmd {
class RequestHooks;
}

// The public data folder, the default snapshot folder, and the folder the
// start-up creates.
inline constexpr const char *kSnapshotDataFolder = "/mnt/data/public/";
inline constexpr const char *kSnapshotFolder = "/mnt/data/public/settings/snapshots";

// The request processor's hooks the replay goes through (the application's
// own); null removes them. Without hooks a replay logs and applies nothing.
void snapshot_setRequestHooks(cmd::RequestHooks *hooks);

// Start-up: creates the snapshots folder when missing ("create dir
// snapshot"); any other failure logs "check dir snapshot failed". 0 or 1024.
uint32_t snapshot_initFolder();

// Validates the named file (relative to the public data folder) and makes it
// the pending snapshot: 0 usable, 1 cannot be opened (also a name that is
// absolute, holds a ".." component or control characters), 2 not a snapshot
// file, 32 header without data, 1024 folder or file unreadable.
uint32_t snapshot_check(const char *name);

// The pending name (NUL-terminated inside size bytes); 0. Setting it
// directly (the APPLY_SNAPSHOT SET of an empty name).
uint32_t snapshot_pendingName(char *out, size_t size);
void snapshot_setPendingName(const char *name);

// Starts "Handle snapshot" (detached) to apply the pending snapshot at
// accessLevel, the level of the APPLY_SNAPSHOT request. False when the
// thread cannot be started.
bool snapshot_start(const char *threadName, uint32_t accessLevel);

// Body of "Handle snapshot" (one pass); the level travels in the record's argument.
void *snapshot_thread(Thread *thread);

// Checks a snapshot header: head holds the first headLen bytes of a file of
// fileSize bytes. 0 with *headerLen set; 2 wrong magic or version (also
// fewer than 6 bytes); 32 no data behind the header.
uint32_t snapshot_checkHeader(const uint8_t *head, size_t headLen, size_t fileSize, uint16_t *headerLen);

// Re-checks the header of a whole file image and replays its records through
// hooks at accessLevel with GPO outputs held back (snapshot_applying); the
// caller holds the settings mutex. 0, the replay's result flags, or the
// header check's 2 / 32 (nothing applied then).
uint32_t snapshot_applyImage(cmd::RequestHooks &hooks, const uint8_t *data, size_t size, uint16_t accessLevel,
                             cmd_sendData_t *sendData);
